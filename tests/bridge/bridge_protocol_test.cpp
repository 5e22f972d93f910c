/*
 * Checks the functions that turn bridge text into values and back, without a module, a platform or
 * a web view. They follow a message's path: whether the sender's address may use the bridge, how
 * the message splits into uuid, id and data, how a handler reads typed arguments, and how replies
 * and event scripts are written. Most tests walk a table of inputs and expected results, where an
 * empty optional stands for a refusal, a missing value or a thrown BridgeError.
 */
#include "bridge/bridge_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace lumo {
namespace {

using nlohmann::json;

TEST(IsAppOriginTest, AcceptsOnlyTheApplicationsOwnSchemes) {
  static const struct {
    const char* uri;
    bool app;
  } cases[] = {
      {"file:///C:/Apps/Example/index.html", true},
      {"FILE:///C:/Apps/Example/index.html", true},
      {"lumo:///index.html", true},
      {"Lumo:///app/page.html#x", true},
      {"file://server/share/index.html", false},  // a share on another machine
      {"lumo://host/index.html", false},
      {"https://example.com/index.html", false},
      {"http://localhost/", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"file:/index.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAppOrigin(c.uri), c.app) << c.uri;
}

// Dev mode lets one dev server's origin use the bridge: the origin must match exactly, so a
// look-alike host, another port or scheme, or a URL with user information never does.
TEST(HttpOriginTest, NamesSchemeHostAndPortOnly) {
  static const struct {
    const char* url;
    std::optional<const char*> origin;
  } cases[] = {
      {"http://localhost:5173", "http://localhost:5173"},
      {"http://localhost:5173/src/main.ts?x=1#y", "http://localhost:5173"},
      {"HTTP://LocalHost:80/", "http://localhost"},
      {"https://dev.example:443/a", "https://dev.example"},
      {"https://dev.example:8443", "https://dev.example:8443"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://user@localhost:5173/", std::nullopt},
      {"http://localhost:51x3/", std::nullopt},
      {"http://localhost:/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http:///path", std::nullopt},
      {"ftp://localhost/", std::nullopt},
      {"file:///index.html", std::nullopt},
      {"localhost:5173", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> origin = HttpOrigin(c.url);
    EXPECT_EQ(origin.has_value(), c.origin.has_value()) << c.url;
    // Reads the values only when both exist; a difference in presence has already been reported
    // above.
    if (origin && c.origin) {
      EXPECT_EQ(*origin, *c.origin) << c.url;
    }
  }

  const std::string dev = "http://localhost:5173";
  EXPECT_TRUE(IsSameOrigin("http://localhost:5173/index.html", dev));
  EXPECT_TRUE(IsSameOrigin("http://LOCALHOST:5173", dev));
  for (const char* other : {"http://localhost:5174/", "https://localhost:5173/",
                            "http://localhost.evil.example:5173/", "http://localhost/",
                            "http://evil.example/?http://localhost:5173", "lumo:///index.html"}) {
    EXPECT_FALSE(IsSameOrigin(other, dev)) << other;
  }
  // An empty dev origin matches nothing, so leaving it unset keeps http pages out.
  EXPECT_FALSE(IsSameOrigin("http://localhost:5173/", ""));  // outside dev mode
}

// What ReadEnvelope makes of a message: no uuid (nobody to answer), an error to answer, or a
// request to dispatch.
TEST(ReadEnvelopeTest, ReadsUuidFirstThenIdAndData) {
  // The uuid is read first because without it no error could be sent back; id comes next, then
  // data. The id 4294977297 is 2^32 + 10001: cut to 32 bits it would pass for function 10001, so
  // it must be refused as out of range. The id -5 fits and is passed on, since this step does not
  // look into the function table.
  static const struct {
    const char* message;
    std::optional<const char*> uuid;  // none: no readable uuid
    const char* error;
    int32_t id;
  } cases[] = {
      {R"({"id": 30001, "uuid": "u-1", "data": {"filePath": "a.txt"}})", "u-1", "", 30001},
      {R"({"id": "10001", "uuid": "u", "data": {}})", "u", "", 10001},  // id as text
      {R"({"id": -5, "uuid": "u", "data": {}})", "u", "", -5},          // the table decides later
      {R"({"uuid": 7, "id": 10001, "data": {}})", "7", "", 10001},      // uuid as a number's text
      {R"({"uuid": "u", "data": {}})", "u", "Missing request id", 0},
      {R"({"id": null, "uuid": "u", "data": {}})", "u", "Missing request id", 0},
      {R"({"id": 10001.5, "uuid": "u", "data": {}})", "u", "Unknown function ID: 10001.5", 0},
      {R"({"id": "abc", "uuid": "u", "data": {}})", "u", "Unknown function ID: abc", 0},
      {R"({"id": true, "uuid": "u", "data": {}})", "u", "Unknown function ID: true", 0},
      {R"({"id": [1], "uuid": "u", "data": {}})", "u", "Unknown function ID: [1]", 0},
      {R"({"id": 4294977297, "uuid": "u", "data": {}})", "u", "Unknown function ID: 4294977297", 0},
      {R"({"id": 30001, "uuid": "u"})", "u", "Missing request data", 0},
      {R"({"id": 30001, "uuid": "u", "data": null})", "u", "Missing request data", 0},
      {R"({"id": 30001, "uuid": "u", "data": "a.txt"})", "u", "Request data is not a JSON object",
       0},
      {R"({"id": 30001, "uuid": "u", "data": []})", "u", "Request data is not a JSON object", 0},
      // No reply can be addressed.
      {R"({"id": 10001, "data": {}})", std::nullopt, "", 0},
      {R"({"id": 10001, "uuid": null, "data": {}})", std::nullopt, "", 0},
      {R"({"id": 10001, "uuid": {"a": 1}, "data": {}})", std::nullopt, "", 0},
      {R"("lumo-webbrowser-clicked")", std::nullopt, "", 0},
      {R"([{"id": 10001, "uuid": "u", "data": {}}])", std::nullopt, "", 0},
      {"42", std::nullopt, "", 0},
      {R"({"id": 10001, "uuid": "u", "data": {})", std::nullopt, "", 0},      // truncated
      {R"({"id": 10001, "uuid": "u", "data": {}} {})", std::nullopt, "", 0},  // two values
      {R"({'id': 10001, 'uuid': 'u', 'data': {}})", std::nullopt, "", 0},     // not JSON
      {"", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const BridgeEnvelope envelope = ReadEnvelope(c.message);
    ASSERT_EQ(envelope.uuid.has_value(), c.uuid.has_value());
    // Without a uuid the other fields have no meaning for the caller, so they are not checked.
    if (!c.uuid) continue;
    EXPECT_EQ(*envelope.uuid, *c.uuid);
    EXPECT_EQ(envelope.error, c.error);
    // id and data are meaningful only when there is no error.
    if (envelope.error.empty()) {
      EXPECT_EQ(envelope.id, c.id);
      EXPECT_TRUE(envelope.data.is_object());
    }
  }
  EXPECT_EQ(ReadEnvelope(R"({"id": 1, "uuid": "u", "data": {"filePath": "a.txt"}})").data,
            json({{"filePath", "a.txt"}}));
}

TEST(ArgumentReaderTest, ReadArgStringReadsTextAndFallsBackOnlyWhenAbsent) {
  // Holds one member of each JSON type. Null counts as absent and gives the fallback, but an empty
  // string is a value and stays empty. Numbers and booleans are turned into their JSON text, so
  // 1e21 reads as 1e+21.
  const json args = json::parse(R"({"s": "text", "empty": "", "int": 12, "float": 1.5,
      "big": 1e21, "yes": true, "no": false, "nil": null, "obj": {}, "arr": [1]})");
  static const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"s", "text"},    {"empty", ""},       {"int", "12"},
      {"float", "1.5"}, {"big", "1e+21"},    {"yes", "true"},
      {"no", "false"},  {"nil", "fallback"}, {"missing", "fallback"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadArgString(args, c.name, "fallback"), c.expected) << c.name;
  }
  // Without a third argument the fallback is empty text.
  EXPECT_EQ(ReadArgString(args, "missing"), "");
  for (const char* name : {"obj", "arr"}) {
    // Caught by hand instead of with EXPECT_THROW, because the message matters too: it must name
    // the argument in quotes so that the page's developer can find it.
    try {
      ReadArgString(args, name);
      ADD_FAILURE() << name << " was read as text";
    } catch (const BridgeError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + name + "\""), std::string::npos)
          << error.what();
    }
  }
}

TEST(ArgumentReaderTest, ReadArgBooleanConvertsBooleanWordsAndNumbers) {
  // Words are taken in either case, and a number, also inside a string, is true unless it is zero.
  // Other text throws instead of counting as false: "yes", an empty string, a leading space, and
  // also "nan" and "inf", which common number parsers accept.
  static const struct {
    const char* value;             // JSON text of the member; null: absent
    std::optional<bool> expected;  // none: the reader throws
  } cases[] = {
      {nullptr, true},  // the fallback below
      {"null", true},
      {"true", true},
      {"false", false},
      {R"("TRUE")", true},
      {R"("False")", false},
      {R"("0")", false},
      {R"("1")", true},
      {R"("-2.5")", true},
      {R"("0.0")", false},
      {"0", false},
      {"3", true},
      {"0.25", true},
      {R"("yes")", std::nullopt},
      {R"("")", std::nullopt},
      {R"(" true")", std::nullopt},
      {R"("nan")", std::nullopt},
      {R"("inf")", std::nullopt},
      {"{}", std::nullopt},
      {"[true]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    json args = json::object();
    // The member is added only when the row has a value, so a null pointer tests a missing member
    // and the text "null" a member that is present but null.
    if (c.value) args["flag"] = json::parse(c.value);
    if (c.expected) {
      EXPECT_EQ(ReadArgBoolean(args, "flag", true), *c.expected);
    } else {
      EXPECT_THROW(ReadArgBoolean(args, "flag", true), BridgeError);
    }
  }
  // The rows above use true as the fallback; this one shows that the caller's value is returned
  // and not a fixed true.
  EXPECT_FALSE(ReadArgBoolean(json::object(), "flag", false));
}

TEST(ArgumentReaderTest, ReadArgIntegerTakesIntegersOnly) {
  // The fallback 99 occurs in no other row, so it cannot be mistaken for a value that was read.
  // Text must be a whole integer, which rules out "12abc". The range is that of int32_t:
  // 2147483647 passes and one more throws. 1.0 is refused although it is whole, because JSON with
  // a decimal point is read as a floating-point number.
  static const struct {
    const char* value;                // JSON text of the member; null: absent
    std::optional<int32_t> expected;  // none: the reader throws
  } cases[] = {
      {nullptr, 99},
      {"null", 99},
      {"12", 12},
      {R"("12")", 12},
      {R"("-3")", -3},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {R"("12abc")", std::nullopt},
      {R"("")", std::nullopt},
      {"1.5", std::nullopt},
      {"1.0", std::nullopt},
      {"true", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    json args = json::object();
    if (c.value) args["n"] = json::parse(c.value);
    if (c.expected) {
      EXPECT_EQ(ReadArgInteger(args, "n", 99), *c.expected);
    } else {
      EXPECT_THROW(ReadArgInteger(args, "n", 99), BridgeError);
    }
  }
}

TEST(ReplyTest, ReplyTextHasTheFixedLayoutAndIsValidJson) {
  // The second argument is JSON text already and goes in as it stands, so a plain string must
  // bring its own quotes. The uuid is plain text and is quoted here.
  EXPECT_EQ(BuildReplyJson("0f8e4b1c-2d3a-4b5c-9d6e-7f8091a2b3c4", "true", true),
            R"({"uuid": "0f8e4b1c-2d3a-4b5c-9d6e-7f8091a2b3c4", "success": true, "result": true})");
  EXPECT_EQ(BuildReplyJson("u", R"("Missing filePath")", false),
            R"({"uuid": "u", "success": false, "result": "Missing filePath"})");

  // Results are inserted unchanged; odd uuids still give JSON that reads back.
  static const struct {
    const char* uuid;
    const char* result;
  } cases[] = {
      {"u", R"({"top": 40, "left": 50, "width": 800, "height": 600})"},
      {"u", R"(["a","b"])"},
      {"say \"hi\"\n\\", "false"},
      {"\xC3\xA9t\xC3\xA9", R"("\u00E9")"},
  };
  for (const auto& c : cases) {
    const std::string reply = BuildReplyJson(c.uuid, c.result, true);
    const json parsed = json::parse(reply, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << reply;
    // The uuid with quotes, a line break and a backslash must be escaped on the way in to come
    // back equal.
    EXPECT_EQ(parsed["uuid"], c.uuid);
    EXPECT_EQ(parsed["result"], json::parse(c.result));
    EXPECT_NE(reply.find(c.result), std::string::npos) << "result not inserted as it is";
  }
}

TEST(ReplyTest, ResultBuilders) {
  EXPECT_EQ(BridgeReply::True().result(), "true");
  EXPECT_EQ(BridgeReply::Boolean(false).result(), "false");
  // The backslashes are doubled. Left single, the last one would escape the closing quote and the
  // string would never end.
  EXPECT_EQ(BridgeReply::String("C:\\Temp\\").result(), R"("C:\\Temp\\")");
  EXPECT_EQ(BridgeReply::String("\xC3\xA9\n").result(), R"("\u00E9\n")");
  EXPECT_EQ(BridgeReply::StringArray({}).result(), "[]");
  EXPECT_EQ(BridgeReply::StringArray({"a", "b c", "q\""}).result(), R"(["a","b c","q\""])");
  const BridgeReply failure = BridgeReply::Failure("Missing filePath");
  // The result of a failure is an ordinary JSON string, so only the kind tells it from a
  // successful text reply.
  EXPECT_EQ(failure.kind(), BridgeReply::Kind::kFailure);
  EXPECT_EQ(failure.result(), R"("Missing filePath")");
  EXPECT_EQ(BridgeReply::None().kind(), BridgeReply::Kind::kNone);
}

// The scripts are compared in full because the page runs them as code. Ids are passed as quoted
// text, a negative one too, and names are escaped like JSON strings, including the line separator
// U+2028, which older JavaScript treats as a line end inside a literal.
TEST(PageEventScriptTest, ScriptsCallTheEventHandlers) {
  EXPECT_EQ(kTrayIconClickScript, "lumo.events.onTrayIconClick();");
  EXPECT_EQ(MainMenuItemClickScript(12), R"(lumo.events.onMainMenuItemClick("12");)");
  EXPECT_EQ(TrayMenuItemClickScript(-1), R"(lumo.events.onTrayMenuItemClick("-1");)");
  EXPECT_EQ(NotificationClickScript("welcome"), R"(lumo.events.onNotificationClick("welcome");)");
  // A name cannot end the literal or the statement early.
  EXPECT_EQ(NotificationClickScript("a\"); alert(1); (\"\\\n\xE2\x80\xA8"),
            R"(lumo.events.onNotificationClick("a\"); alert(1); (\"\\\n\u2028");)");
  // With no arguments the page still gets an array, so its handler can loop over it without a
  // check.
  EXPECT_EQ(SecondInstanceScript({}), "lumo.events.onSecondInstance([]);");
  // Each argument becomes its own escaped element, so "a b" stays one item and a quote inside an
  // argument cannot close the array. Slashes come out as \/, which JavaScript reads as a plain
  // slash.
  EXPECT_EQ(SecondInstanceScript({"/opt/app", "a b", "x\"]); alert(1); (["}),
            R"(lumo.events.onSecondInstance(["\/opt\/app","a b","x\"]); alert(1); (["]);)");
}

}  // namespace
}  // namespace lumo
