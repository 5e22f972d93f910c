#include "bridge/page_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace lumo {
namespace {

// page_script.cpp is generated from the script file; the two must never drift apart. When this
// fails, run scripts/embed-page-script.sh.
TEST(PageScriptTest, EmbeddedScriptEqualsTheResourceFile) {
  const std::filesystem::path file =
      std::filesystem::path(LUMO_TEST_SOURCE_DIR) / ".." / "resources" / "lumo-bridge.js";
  ASSERT_TRUE(std::filesystem::exists(file)) << file.string();
  EXPECT_EQ(LumoBridgeScript(), testing::ReadFile(file.string()));
}

}  // namespace
}  // namespace lumo
