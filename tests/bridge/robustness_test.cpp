// Requests no page script sends but any page can: values nested far deeper than a request or a
// menu ever needs. Each is answered like any malformed request, and the host survives it.
#include <gtest/gtest.h>

#include <string>

#include "bridge/module_fixture.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::FakeWebMessage;
using testing::ModuleFixture;

// `depth` arrays, one inside the other, as JSON text (built as text: a parsed value this deep
// is exactly what is under test).
std::string NestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A menu whose first item holds one submenu inside the other, `depth` items deep.
std::string NestedMenu(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += R"({"caption": "Level", "id": 7, "items": [)";
  text += R"({"caption": "Leaf", "id": 8})";
  for (size_t i = 0; i < depth; ++i) text += "]}";
  return "[" + text + "]";
}

class BridgeRobustnessTest : public ModuleFixture {
 protected:
  // Posts `message` as the page would and answers every reply posted for it.
  std::vector<json> Send(const std::string& message) {
    const size_t before = posted().size();
    module_->EdgeBrowserWebMessageReceived(FakeWebMessage::Json(message));
    module_->platform().ProcessPendingEvents();  // the handler runs from the UI loop
    std::vector<json> replies;
    for (size_t i = before; i < posted().size(); ++i) {
      replies.push_back(json::parse(posted()[i], nullptr, false));
    }
    return replies;
  }
};

TEST_F(BridgeRobustnessTest, DeeplyNestedRequestsAreRefusedWithOneReply) {
  constexpr size_t kDeep = 1000000;
  const std::string uuid = std::string("\"") + kUuid + "\"";
  const struct {
    const char* what;
    std::string message;
    bool answered;
  } cases[] = {
      {"nested arguments",
       R"({"id": 10001, "uuid": )" + uuid + R"(, "data": {"a": )" + NestedArrays(kDeep) + "}}",
       true},
      {"nested function id",
       R"({"id": )" + NestedArrays(kDeep) + R"(, "uuid": )" + uuid + R"(, "data": {}})", true},
      {"nested data",
       R"({"id": 10001, "uuid": )" + uuid + R"(, "data": )" + NestedArrays(kDeep) + "}", true},
      // Without a readable uuid nobody can be answered.
      {"nested uuid", R"({"id": 10001, "uuid": )" + NestedArrays(kDeep) + R"(, "data": {}})",
       false},
      {"nested message", NestedArrays(kDeep), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<json> replies = Send(c.message);
    if (!c.answered) {
      EXPECT_TRUE(replies.empty());
      continue;
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["uuid"], kUuid);
    EXPECT_EQ(replies[0]["success"], false);
    EXPECT_TRUE(replies[0]["result"].is_string());
  }
}

TEST_F(BridgeRobustnessTest, RequestsNestedAsDeepAsAPageMightStillWork) {
  const std::vector<json> replies =
      Send(R"({"id": 10001, "uuid": "u", "data": {"a": )" + NestedArrays(64) + "}}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], json({{"uuid", "u"}, {"success", true}, {"result", "2023.16"}}));
}

TEST_F(BridgeRobustnessTest, DeeplyNestedMenusAreRefusedAndShallowOnesBuilt) {
  for (const int32_t set_items : {12001, 14003}) {  // mainMenu.setItems, trayMenu.setItems
    SCOPED_TRACE(set_items);
    EXPECT_EQ(Call(set_items, {{"items", NestedMenu(200000)}}),
              testing::Failure(std::string(kWrongMenuItemJson)));
    EXPECT_EQ(Call(set_items, {{"items", NestedMenu(8)}}), testing::Success(true));
  }
  EXPECT_EQ(module_->MainMenu().Items().size(), 1u);
  EXPECT_EQ(Call(12002, {{"id", 8}, {"caption", "Found"}}), testing::Success(true));
}

}  // namespace
}  // namespace lumo
