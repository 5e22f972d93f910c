// The application and window functions over a fake main window and page form.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <optional>
#include <string>

#include "bridge/module_fixture.h"

namespace lumo {
namespace {

using nlohmann::json;
using port::BorderStyle;
using port::WindowState;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;

class WindowHandlersTest : public ModuleFixture {};

TEST_F(WindowHandlersTest, FullScreenIsEnteredOnceAndLeftToTheSettingsBorder) {
  // Border 1 is kSingle. It differs from the kDialog set next, so the test can tell a return to
  // the settings' border from a return to the border the window had before.
  settings_.Load("[App]\nWindowBorder=1\n");
  main_form_.border = BorderStyle::kDialog;  // the page changed it since start-up

  EXPECT_EQ(Call(50003), Success(true));
  EXPECT_EQ(main_form_.border, BorderStyle::kNone);
  EXPECT_EQ(main_form_.state, WindowState::kFullScreen);
  // The state is changed by hand to leave a trace: entering again would turn it back to
  // kFullScreen. The query below still answers true, so being in full screen is not read from the
  // window's state.
  main_form_.state = WindowState::kNormal;  // a second enter changes nothing
  EXPECT_EQ(Call(50003), Success(true));
  EXPECT_EQ(main_form_.state, WindowState::kNormal);
  EXPECT_EQ(Call(50002), Success(true));

  EXPECT_EQ(Call(50004), Success(true));
  EXPECT_EQ(main_form_.state, WindowState::kNormal);
  EXPECT_EQ(main_form_.border, BorderStyle::kSingle);
  EXPECT_EQ(Call(50002), Success(false));

  // Again a marker: a second leave that did any work would replace kToolWindow with the settings'
  // border.
  main_form_.border = BorderStyle::kToolWindow;  // leaving again changes nothing
  EXPECT_EQ(Call(50004), Success(true));
  EXPECT_EQ(main_form_.border, BorderStyle::kToolWindow);
}

TEST_F(WindowHandlersTest, FullScreenReturnsToSizeableWhenTheSettingsBorderIsOutOfRange) {
  // The border values run from 0 to 5, as the border names test shows, so 9 matches none of them.
  settings_.Load("[App]\nWindowBorder=9\n");
  Call(50003);
  Call(50004);
  EXPECT_EQ(main_form_.border, BorderStyle::kSizeable);
}

// The settings' Version first, then the executable's version information, then nothing; the
// function works outside runtime mode too.
TEST_F(WindowHandlersTest, VersionComesFromTheSettingsElseTheExecutable) {
  const struct {
    const char* name;
    const char* ini;
    std::optional<std::string> product_version;  // none: the system has no such information
    const char* expected;
  } cases[] = {
      {"the settings win", "[App]\nVersion=2.1.0-beta\n", "1.0.0.0", "2.1.0-beta"},
      {"an empty key is no version", "[App]\nVersion=\n", "1.0.0.0", "1.0.0.0"},
      {"the executable's", "[App]\n", "3.0.0.1", "3.0.0.1"},
      {"neither", "[App]\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    settings_.Load(c.ini);
    platform_.product_version = c.product_version;
    EXPECT_EQ(Call(50006), Success(c.expected)) << c.name;
  }
  // The product version is still unset from the last case, so with the settings gone too there is
  // no source left and the answer is an empty text, not a failure.
  module_->SetExeZip(nullptr);
  module_->SetProjectINI(nullptr);
  EXPECT_EQ(Call(50006), Success(""));
}

TEST_F(WindowHandlersTest, ArgumentsStartWithTheExecutable) {
  const char* argv[] = {"/opt/app/run", "a", "b c"};
  // The arguments are given to the platform's constructor, so this test needs a platform and a
  // module of its own. The const_cast only matches the char** that main also receives.
  port::HeadlessPlatform platform(3, const_cast<char**>(argv));
  BridgeModule module(platform);
  // The local module shares the fixture's browser form, which is why its reply can be read through
  // posted().
  module.SetBrowserForm(&browser_);
  module.SetExeZip(&archive_);
  module.EdgeBrowserWebMessageReceived(testing::FakeWebMessage::Json(
      json{{"id", 50005}, {"uuid", kUuid}, {"data", json::object()}}.dump()));
  platform.ProcessPendingEvents();  // the handler runs from the UI loop
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(json::parse(posted()[0])["result"], json::array({"/opt/app/run", "a", "b c"}));
  // Elements separated by a comma without spaces.
  EXPECT_NE(posted()[0].find(R"(","a","b c"])"), std::string::npos) << posted()[0];
}

TEST_F(WindowHandlersTest, StyleIsOnTopOnlyForTheExactWord) {
  const struct {
    json data;
    bool on_top;
  } cases[] = {{{{"style", "ontop"}}, true},
               {{{"style", "ONTOP"}}, false},
               {json::object(), false},
               {{{"style", "normal"}}, false}};
  for (const auto& c : cases) {
    // Starts from the opposite value, so a handler that did nothing would fail in each case.
    main_form_.on_top = !c.on_top;
    EXPECT_EQ(Call(60002, c.data), Success(true)) << c.data;
    EXPECT_EQ(main_form_.on_top, c.on_top) << c.data;
    EXPECT_EQ(Call(60001), Success(c.on_top ? "ontop" : "normal")) << c.data;
  }
}

TEST_F(WindowHandlersTest, StateFollowsTheTrayRule) {
  // With a tray icon, minimizing also hides the window, and normal or maximized shows it and
  // raises it once. Without one only the state changes, and neither visibility nor raises are
  // touched.
  const struct {
    bool tray;
    const char* state;
    bool start_visible;
    WindowState expected;
    bool visible;
    int raises;
  } cases[] = {
      {false, "minimized", true, WindowState::kMinimized, true, 0},
      {true, "minimized", true, WindowState::kMinimized, false, 0},
      {true, "normal", false, WindowState::kNormal, true, 1},
      {true, "maximized", false, WindowState::kMaximized, true, 1},
      {false, "maximized", true, WindowState::kMaximized, true, 0},
      {true, "Maximized", true, WindowState::kMinimized, true, 0},  // unknown: unchanged
  };
  for (const auto& c : cases) {
    if (c.tray) {
      ASSERT_TRUE(platform_.ShowTrayIcon("tip", "", nullptr).ok());
    } else {
      ASSERT_TRUE(platform_.HideTrayIcon().ok());
    }
    // Starting from minimized lets the last row show that "Maximized" with a capital letter is not
    // recognised: the state stays where it was, though the reply is still a success.
    main_form_.state = WindowState::kMinimized;
    main_form_.visible = c.start_visible;
    main_form_.raises = 0;
    EXPECT_EQ(Call(60004, {{"state", c.state}}), Success(true)) << c.state;
    EXPECT_EQ(main_form_.state, c.expected) << c.state;
    EXPECT_EQ(main_form_.visible, c.visible) << c.tray << " " << c.state;
    EXPECT_EQ(main_form_.raises, c.raises) << c.tray << " " << c.state;
  }
  main_form_.state = WindowState::kMaximized;
  EXPECT_EQ(Call(60003), Success("maximized"));
}

TEST_F(WindowHandlersTest, TitleIsReadAndSet) {
  EXPECT_EQ(Call(60006, {{"title", "Ünïcode \"title\""}}), Success(true));
  EXPECT_EQ(Call(60005), Success("Ünïcode \"title\""));
  // A missing title counts as an empty one and clears the caption.
  EXPECT_EQ(Call(60006), Success(true));
  EXPECT_EQ(main_form_.caption, "");
}

TEST_F(WindowHandlersTest, ZoomParsesWithAPointAndResetsOnAnythingElse) {
  const struct {
    json factor;
    bool accepted;
    double zoom;
  } cases[] = {{"1.5", true, 1.5}, {1.25, true, 1.25}, {"2", true, 2},   {"abc", false, 1},
               {"1,5", false, 1},  {"", false, 1},     {"-1", false, 1}, {"inf", false, 1},
               {"1.5x", false, 1}, {nullptr, false, 1}};
  for (const auto& c : cases) {
    // Three is none of the expected values, so both an accepted factor and the reset to 1 are
    // visible as changes. Strings and numbers are both accepted, but the whole text must parse:
    // "1.5x" is refused, not cut to 1.5.
    browser_.zoom = 3;
    EXPECT_EQ(Call(60008, {{"factor", c.factor}}), Success(c.accepted)) << c.factor;
    EXPECT_EQ(browser_.zoom, c.zoom) << c.factor;
  }
  browser_.zoom = 1.25;
  // The expected text is built with the current locale's separator, so the check holds whichever
  // locale the test runs in.
  EXPECT_EQ(Call(60007), Success(FormatZoomFactor(1.25, std::localeconv()->decimal_point[0])));
}

TEST(ZoomFactorTextTest, GeneralFormatWithTheGivenSeparator) {
  EXPECT_EQ(FormatZoomFactor(1, '.'), "1");
  EXPECT_EQ(FormatZoomFactor(1.25, '.'), "1.25");
  EXPECT_EQ(FormatZoomFactor(1.25, ','), "1,25");
  // The sum is 0.30000000000000004 when written with 17 digits; rounding to 15 removes the tail.
  EXPECT_EQ(FormatZoomFactor(0.1 + 0.2, '.'), "0.3");  // 15 significant digits
}

TEST_F(WindowHandlersTest, SizeIsAnsweredInTheFixedLayoutAndSetMemberByMember) {
  // All four numbers differ, so swapped members would be noticed in the reply.
  main_form_.bounds = {50, 40, 800, 600};  // left, top, width, height
  ASSERT_EQ(posted().size(), 0u);
  Call(60009);
  ASSERT_EQ(posted().size(), 1u);
  // The raw text is searched because parsing would lose what is being tested: the order top, left,
  // width, height and the blanks after colons and commas.
  EXPECT_NE(posted()[0].find(R"("result": {"top": 40, "left": 50, "width": 800, "height": 600})"),
            std::string::npos)
      << posted()[0];

  // Members that are not given keep their value. Text is read up to the first character that is
  // not part of a number, so "12abc" gives 12 and "abc" gives 0; 7.9 loses its fraction, and a
  // number too large for 32 bits stops at 2147483647.
  const struct {
    json data;
    WindowBounds expected;
  } cases[] = {
      {{{"width", "1024"}}, {50, 40, 1024, 600}},
      {{{"width", 1024}}, {50, 40, 1024, 600}},
      {{{"height", "12abc"}}, {50, 40, 800, 12}},
      {{{"left", "abc"}}, {0, 40, 800, 600}},
      {{{"top", "-20"}, {"left", "-30"}}, {-30, -20, 800, 600}},
      {{{"top", 7.9}}, {50, 7, 800, 600}},
      {{{"width", "99999999999"}}, {50, 40, 2147483647, 600}},
  };
  for (const auto& c : cases) {
    main_form_.bounds = {50, 40, 800, 600};
    EXPECT_EQ(Call(60010, c.data), Success(true)) << c.data;
    const WindowBounds& b = main_form_.bounds;
    // Comparing arrays lets a failure print all four numbers together.
    EXPECT_EQ((std::array{b.left, b.top, b.width, b.height}),
              (std::array{c.expected.left, c.expected.top, c.expected.width, c.expected.height}))
        << c.data;
  }
}

TEST_F(WindowHandlersTest, BorderNamesAreExactAndUnknownOnesChangeNothing) {
  // The order matters: each name's index must equal the numeric value of its BorderStyle, since
  // the loop casts the index.
  const char* names[] = {"none", "single", "sizeable", "dialog", "toolwindow", "sizetoolwindow"};
  for (int value = 0; value < 6; ++value) {
    EXPECT_EQ(Call(60012, {{"border", names[value]}}), Success(true));
    EXPECT_EQ(main_form_.border, static_cast<BorderStyle>(value));
    EXPECT_EQ(Call(60011), Success(names[value]));
  }
  // The loop ended on "sizetoolwindow", so that border must survive both unknown names. "None"
  // differs from a valid name only in its capital letter.
  EXPECT_EQ(Call(60012, {{"border", "thick"}}), Success(true));
  EXPECT_EQ(Call(60012, {{"border", "None"}}), Success(true));
  EXPECT_EQ(main_form_.border, BorderStyle::kSizeToolWindow);
  EXPECT_EQ(Call(60012), Success(true));  // the default is sizeable
  EXPECT_EQ(main_form_.border, BorderStyle::kSizeable);
}

TEST_F(WindowHandlersTest, ArgumentsOfTheWrongKindAreAnsweredAsFailures) {
  for (const int32_t id : {60002, 60004, 60006, 60008, 60010, 60012}) {
    // One name at a time, and most of them are not read by the function called, so success or
    // failure is left open; what counts is that a reply arrives.
    for (const char* name : {"style", "state", "title", "factor", "width", "border"}) {
      const auto reply = Call(id, {{name, json::array({1})}});
      ASSERT_TRUE(reply) << id << " " << name;
    }
    // Passing all six names at once makes sure each function meets its own argument as an object,
    // and that must be a failure reply.
    const auto reply = Call(id, {{"style", json::object()},
                                 {"state", json::object()},
                                 {"title", json::object()},
                                 {"factor", json::object()},
                                 {"width", json::object()},
                                 {"border", json::object()}});
    ASSERT_TRUE(reply) << id;
    EXPECT_FALSE(reply->success) << id;
  }
}

}  // namespace
}  // namespace lumo
