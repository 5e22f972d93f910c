#include "settings/app_id.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(CheckAppIdTest, OnlyPlainFolderNamesPass) {
  static const struct {
    std::string id;
    const char* refusal;  // a part of the refusal's text; null: accepted
  } cases[] = {
      {"demo", nullptr},
      {"com.example.Notes-2_beta", nullptr},
      {std::string(64, 'a'), nullptr},
      {"CONSOLE", nullptr},  // starts like a device name, is none
      {"COM0", nullptr},
      {".hidden", nullptr},
      {"", "is empty"},
      {std::string(65, 'a'), "longer than 64"},
      {".", "names no folder"},
      {"..", "names no folder"},
      {"x/../..", "'/'"},
      {"a/b", "'/'"},
      {"a\\b", "'\\'"},
      {"C:", "':'"},
      {"a b", "' '"},
      {"a*", "'*'"},
      {"tab\there", "a control character"},
      {std::string("nul\0byte", 8), "a control character"},
      {"caf\xC3\xA9", "outside ASCII"},
      {"app.", "ends with '.'"},
      {"con", "device name"},
      {"NUL.txt", "device name"},
      {"Com1", "device name"},
      {"lpt9.log", "device name"},
  };
  for (const auto& c : cases) {
    const Status st = CheckAppId(c.id);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(st.ok()) << c.id << ": " << st.message();
    } else {
      EXPECT_EQ(st.code(), Status::Code::kInvalidArgument) << c.id;
      EXPECT_NE(st.message().find(c.refusal), std::string::npos) << c.id << ": " << st.message();
    }
  }
}

}  // namespace
}  // namespace lumo
