// The clipboard functions over the headless platform's clipboard.
#include <gtest/gtest.h>

#include <string>

#include "bridge/module_fixture.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;

// Adds nothing to the shared fixture but the suite's name; the tests set and inspect the clipboard
// through platform_.
class ClipboardHandlersTest : public ModuleFixture {};

TEST_F(ClipboardHandlersTest, TextGoesThereAndComesBackWhole) {
  EXPECT_EQ(Call(15001), Success(""));  // nothing copied yet
  const struct {
    const char* name;
    json text;
    std::string stored;
  } cases[] = {
      {"plain", "hello", "hello"},
      {"lines, quotes and non-ASCII", "a\r\nb \"c\" \xC3\xA9\xF0\x9F\x98\x80",
       "a\r\nb \"c\" \xC3\xA9\xF0\x9F\x98\x80"},
      {"an empty text empties it", "", ""},
      {"a number as its text", 42, "42"},
  };
  // The cases share one clipboard, so the empty text also has to displace what the case before
  // left there. The platform's copy is checked between the write and the read, so two errors that
  // cancel out would still show.
  for (const auto& c : cases) {
    EXPECT_EQ(Call(15002, {{"text", c.text}}), Success(true)) << c.name;
    EXPECT_EQ(platform_.clipboard_text, c.stored) << c.name;
    EXPECT_EQ(Call(15001), Success(c.stored)) << c.name;
  }
}

TEST_F(ClipboardHandlersTest, AMissingTextOrABusyClipboardIsAFailureThatChangesNothing) {
  platform_.clipboard_text = "kept";
  for (const json& data : {json::object(), json{{"text", nullptr}}, json{{"txt", "typo"}}}) {
    EXPECT_EQ(Call(15002, data), Failure("Missing text")) << data;
  }
  // An array is present but has no text form; the wording of this failure is left open.
  EXPECT_FALSE(Call(15002, {{"text", json::array()}})->success);
  EXPECT_EQ(platform_.clipboard_text, "kept");

  // The status holds for the calls that follow until it is set back, and both functions pass its
  // message on unchanged.
  platform_.clipboard_status = Status::IOError("win32: cannot open the clipboard: busy");
  EXPECT_EQ(Call(15002, {{"text", "x"}}), Failure("win32: cannot open the clipboard: busy"));
  EXPECT_EQ(Call(15001), Failure("win32: cannot open the clipboard: busy"));
  EXPECT_EQ(platform_.clipboard_text, "kept");
  module_->SetExeZip(nullptr);  // not runtime-only
  platform_.clipboard_status = Status::Ok();
  EXPECT_EQ(Call(15001), Success("kept"));
}

}  // namespace
}  // namespace lumo
