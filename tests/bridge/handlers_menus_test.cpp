// The main menu, tray menu and notification functions over the headless platform: menus built
// from the page's JSON (as the module keeps them and as the platform was given them), updates
// found depth first, images from the archive and from files, the failure texts, and the clicks
// that come back to the page as lumo.events calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/zip_fixture.h"
#include "archive/zip_reader.h"
#include "bridge/module_fixture.h"
#include "test_support.h"
#include "util/path_rules.h"
#include "util/stream.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::Failure;
using testing::ModuleFixture;
using testing::Success;

// A main form whose native window is a headless window, so that the main menu reaches it.
class WindowedMainForm : public testing::FakeMainForm {
 public:
  port::NativeWindow* NativeWindow() override { return window; }
  port::NativeWindow* window = nullptr;
};

// A menu tree in one line: caption:id, "~" when disabled, "@n" when it shows the bytes of image
// n of `images`, "{...}" around the children of a submenu parent; items separated by commas.
std::string Describe(const std::vector<port::MenuItemSpec>& items,
                     const std::vector<MenuImage>& images = {}) {
  std::string text;
  for (const port::MenuItemSpec& item : items) {
    if (!text.empty()) text += ',';
    text += item.caption + ":" + std::to_string(item.id);
    if (!item.enabled) text += '~';
    if (!item.image_bytes.empty()) {
      text += '@';
      size_t n = 0;
      while (n < images.size() && images[n].bytes != item.image_bytes) ++n;
      text += n < images.size() ? std::to_string(n) : "?";
    }
    if (item.submenu) text += "{" + Describe(item.children, images) + "}";
  }
  return text;
}

class MenusHandlersTest : public ModuleFixture {
 protected:
  MenusHandlersTest() {
    window_ = platform_.CreateMainWindow(nullptr);
    main_form_with_window_.window = window_.get();
    module_->SetMainForm(&main_form_with_window_);
  }
  // The module goes first: it borrows the window and the main form declared here.
  ~MenusHandlersTest() override { module_.reset(); }

  // The main menu as the module keeps it, after checking that the window shows the same.
  std::string MainMenu() {
    const std::string kept = Describe(module_->MainMenu().Items(), module_->MainMenu().Images());
    EXPECT_EQ(Describe(platform_.main_window()->menu(), module_->MainMenu().Images()), kept);
    return kept;
  }
  std::string TrayMenu() {
    const std::string kept = Describe(module_->TrayMenu().Items(), module_->TrayMenu().Images());
    EXPECT_EQ(Describe(platform_.tray_menu(), module_->TrayMenu().Images()), kept);
    return kept;
  }
  std::vector<std::string> ImageNames(const BridgeMenu& menu) {
    std::vector<std::string> names;
    for (const MenuImage& image : menu.Images()) names.push_back(image.name);
    return names;
  }
  const std::vector<std::string>& scripts() const { return browser_.web_view->scripts; }

  std::unique_ptr<port::NativeWindow> window_;
  WindowedMainForm main_form_with_window_;
};

TEST_F(MenusHandlersTest, SetItemsBuildsTheDescribedTree) {
  const struct {
    const char* items;
    const char* menu;
  } cases[] = {
      {R"([{"caption":"&File","id":1,"items":[{"caption":"E&xit","id":2}]}])", "&File:1{E&xit:2}"},
      {R"([{"caption":"A","id":1},{"caption":"-","id":0},{"caption":"B","id":3}])", "A:1,-:0,B:3"},
      {"[]", ""},
      // An empty items array still makes a submenu parent.
      {R"([{"caption":"P","id":1,"items":[]},{"caption":"L","id":2}])", "P:1{},L:2"},
      {R"([{"caption":"a","id":1,"items":[{"caption":"b","id":2,"items":[{"caption":"c","id":3}]}]}])",
       "a:1{b:2{c:3}}"},
      // IDs are texts converted to integers; anything else is 0.
      {R"([{"caption":"s","id":"7"},{"caption":"n","id":-3},{"caption":"x","id":"x"},)"
       R"({"caption":"f","id":2.5},{"caption":"b","id":true},{"caption":"z","id":null}])",
       "s:7,n:-3,x:0,f:0,b:0,z:0"},
      // Captions are texts too: numbers, booleans and null read as their JSON words.
      {R"([{"caption":5,"id":1},{"caption":false,"id":2},{"caption":null,"id":3}])",
       "5:1,false:2,null:3"},
      // enabled: true or false in any case, or a number.
      {R"([{"caption":"a","id":1,"enabled":false},{"caption":"b","id":2,"enabled":"FALSE"},)"
       R"({"caption":"c","id":3,"enabled":"0"},{"caption":"d","id":4,"enabled":0},)"
       R"({"caption":"e","id":5,"enabled":"True"},{"caption":"f","id":6,"enabled":"2"},)"
       R"({"caption":"g","id":7,"enabled":1.5}])",
       "a:1~,b:2~,c:3~,d:4~,e:5,f:6,g:7"},
      // Members the menu does not know are ignored.
      {R"([{"caption":"a","id":1,"shortcut":"Ctrl+A","extra":{"x":[1]}}])", "a:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(12001, {{"items", c.items}}), Success(true)) << c.items;
    EXPECT_EQ(MainMenu(), c.menu) << c.items;
    EXPECT_EQ(Call(14003, {{"items", c.items}}), Success(true)) << c.items;
    EXPECT_EQ(TrayMenu(), c.menu) << c.items;
  }
}

TEST_F(MenusHandlersTest, SetItemsFailuresAndWhatTheyLeave) {
  constexpr char kPrevious[] = "Old:9";
  const struct {
    json data;
    const char* failure;  // the exact text, or "" for an argument error with a text of its own
    const char* menu;     // the menu afterwards
  } cases[] = {
      {json::object(), "Missing menu items", kPrevious},
      {{{"items", nullptr}}, "Missing menu items", kPrevious},
      {{{"items", ""}}, "Missing menu items", kPrevious},
      // The array itself instead of its JSON text cannot be read as text.
      {{{"items", json::array({{{"caption", "A"}, {"id", 1}}})}}, "", kPrevious},
      {{{"items", R"({"caption":"A","id":1})"}}, "Wrong menu items JSON", ""},
      {{{"items", R"([{"caption":"A","id":1})"}}, "Wrong menu items JSON", ""},
      {{{"items", R"([{"caption":"A","id":1}] x)"}}, "Wrong menu items JSON", ""},
      {{{"items", 5}}, "Wrong menu items JSON", ""},
      {{{"items", R"([{"id":1}])"}}, "Wrong menu item JSON", ""},
      {{{"items", R"([{"caption":"A"}])"}}, "Wrong menu item JSON", ""},
      {{{"items", R"([{"caption":{},"id":1}])"}}, "Wrong menu item JSON", ""},
      {{{"items", R"([{"caption":"A","id":[1]}])"}}, "Wrong menu item JSON", ""},
      {{{"items", R"([{"caption":"A","id":1,"items":{}}])"}}, "Wrong menu item JSON", ""},
      {{{"items", R"([{"caption":"A","id":1,"items":null}])"}}, "Wrong menu item JSON", ""},
      // A malformed descendant empties the whole menu, the items before it included.
      {{{"items", R"([{"caption":"A","id":1},{"caption":"B","id":2,"items":[{"caption":"C"}]}])"}},
       "Wrong menu item JSON",
       ""},
      // An element that is no object, and an enabled text that is no boolean, are errors that
      // leave what was built before them.
      {{{"items", R"([{"caption":"A","id":1},5,{"caption":"B","id":2}])"}}, "", "A:1"},
      {{{"items", R"([{"caption":"A","id":1,"items":[{"caption":"B","id":2},"x"]}])"}},
       "",
       "A:1{B:2}"},
      {{{"items", R"([{"caption":"A","id":1},{"caption":"B","id":2,"enabled":"maybe"}])"}},
       "",
       "A:1,B:2"},
      {{{"items", R"([{"caption":"A","id":1,"enabled":null}])"}}, "", "A:1"},
  };
  for (const auto& c : cases) {
    for (const int32_t id : {12001, 14003}) {
      ASSERT_EQ(Call(id, {{"items", R"([{"caption":"Old","id":9}])"}}), Success(true));
      const auto reply = Call(id, c.data);
      ASSERT_TRUE(reply.has_value()) << id << " " << c.data;
      if (c.failure[0] != '\0') {
        EXPECT_EQ(reply, Failure(c.failure)) << id << " " << c.data;
      } else {
        EXPECT_FALSE(reply->success) << id << " " << c.data;
        ASSERT_TRUE(reply->result.is_string()) << id << " " << c.data;
        EXPECT_FALSE(reply->result.get<std::string>().empty()) << id << " " << c.data;
      }
      EXPECT_EQ(id == 12001 ? MainMenu() : TrayMenu(), c.menu) << id << " " << c.data;
    }
  }
}

TEST_F(MenusHandlersTest, UpdateItemChangesTheFirstItemFoundDepthFirst) {
  // IDs 2 and 4 occur twice: nested first, then at the top level.
  const char* items =
      R"([{"caption":"File","id":1,"items":[{"caption":"Exit","id":2},)"
      R"({"caption":"Sub","id":3,"items":[{"caption":"Deep","id":4}]}]},)"
      R"({"caption":"Two","id":2},{"caption":"Four","id":4},{"caption":"Zero","id":"z"}])";
  const struct {
    json data;
    const char* menu;
  } cases[] = {
      {{{"id", 2}, {"caption", "Quit"}}, "File:1{Quit:2,Sub:3{Deep:4}},Two:2,Four:4,Zero:0"},
      {{{"id", "4"}, {"caption", "X"}}, "File:1{Exit:2,Sub:3{X:4}},Two:2,Four:4,Zero:0"},
      {{{"id", 1}, {"caption", "Data"}}, "Data:1{Exit:2,Sub:3{Deep:4}},Two:2,Four:4,Zero:0"},
      {{{"id", 0}, {"caption", "Nil"}}, "File:1{Exit:2,Sub:3{Deep:4}},Two:2,Four:4,Nil:0"},
      {{{"id", 99}, {"caption", "Q"}}, "File:1{Exit:2,Sub:3{Deep:4}},Two:2,Four:4,Zero:0"},
      {{{"id", 2}, {"enabled", "false"}}, "File:1{Exit:2~,Sub:3{Deep:4}},Two:2,Four:4,Zero:0"},
      {{{"id", 3}, {"enabled", 0}}, "File:1{Exit:2,Sub:3~{Deep:4}},Two:2,Four:4,Zero:0"},
      // Empty members change nothing.
      {{{"id", 2}, {"caption", ""}, {"enabled", ""}, {"image", ""}},
       "File:1{Exit:2,Sub:3{Deep:4}},Two:2,Four:4,Zero:0"},
      // An enabled text that is no boolean fails after the caption was set.
      {{{"id", 2}, {"caption", "Q"}, {"enabled", "maybe"}},
       "File:1{Q:2,Sub:3{Deep:4}},Two:2,Four:4,Zero:0"},
  };
  for (const int32_t set : {12001, 14003}) {
    const int32_t update = set + 1;
    for (const auto& c : cases) {
      ASSERT_EQ(Call(set, {{"items", items}}), Success(true));
      const auto reply = Call(update, c.data);
      const bool fails = c.data.contains("enabled") && c.data["enabled"] == "maybe";
      ASSERT_TRUE(reply.has_value()) << update << " " << c.data;
      EXPECT_EQ(reply->success, !fails) << update << " " << c.data << " " << reply;
      EXPECT_EQ(set == 12001 ? MainMenu() : TrayMenu(), c.menu) << update << " " << c.data;
    }
  }
}

TEST_F(MenusHandlersTest, UpdateItemFailures) {
  for (const int32_t update : {12002, 14004}) {
    // Before any setItems, and after one that left the menu empty.
    EXPECT_EQ(Call(update, {{"id", 2}}), Failure("No menu items")) << update;
    ASSERT_EQ(Call(update - 1, {{"items", "[]"}}), Success(true));
    EXPECT_EQ(Call(update, {{"id", 2}, {"caption", "x"}}), Failure("No menu items")) << update;
    ASSERT_EQ(Call(update - 1, {{"items", R"([{"caption":"A","id":1}])"}}), Success(true));

    const struct {
      json data;
      const char* failure;
    } cases[] = {
        {json::object(), "Missing item ID"}, {{{"id", nullptr}}, "Missing item ID"},
        {{{"id", ""}}, "Missing item ID"},   {{{"id", -1}}, "Wrong item ID"},
        {{{"id", "-1"}}, "Wrong item ID"},   {{{"id", "abc"}}, "Wrong item ID"},
        {{{"id", 1.5}}, "Wrong item ID"},    {{{"id", "1 "}}, "Wrong item ID"},
        {{{"id", true}}, "Wrong item ID"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(Call(update, c.data), Failure(c.failure)) << update << " " << c.data;
    }
    // Arguments of the wrong kind are answered as failures with their own text.
    EXPECT_FALSE(Call(update, {{"id", json::array({1})}})->success) << update;
    EXPECT_FALSE(Call(update, {{"id", 1}, {"caption", json::object()}})->success) << update;
    EXPECT_EQ(update == 12002 ? MainMenu() : TrayMenu(), "A:1");
  }
}

TEST_F(MenusHandlersTest, ImagesComeFromTheArchiveTheExecutablesFolderOrAPath) {
  testing::TempDir dir;
  browser_.app_dir = dir.path().string() + kPathDelimiter;
  MemoryStream zip;
  const std::string bytes = testing::BuildZip(
      {{"www/img/open.png", "archived-open"}, {"open.png", "archived-root"}, {"www/", ""}}, "");
  zip.bytes().assign(bytes.begin(), bytes.end());
  ASSERT_TRUE(archive_.SetStream(&zip).ok());
  testing::WriteFile(dir.File("beside.png"), "beside-exe");
  testing::WriteFile(dir.File("www/img/open.png"), "beside-exe-open");
  testing::TempDir elsewhere;
  const std::string absolute = elsewhere.File("abs.png");
  testing::WriteFile(absolute, "absolute");

  const struct {
    std::string image;
    const char* bytes;  // "" for no image
  } cases[] = {
      {"www/img/open.png", "archived-open"},  // the archive wins over a file of the same name
      {"WWW/IMG/OPEN.PNG", "archived-open"},  // archive names match without regard to case
      {"open.png", "archived-root"},
      {"beside.png", "beside-exe"},
      {absolute, "absolute"},
      {"img/open.png", ""},  // entry names are full names, not below the application's folder
      {"missing.png", ""},
      {"www/", ""},  // a folder entry has no bytes
  };
  for (const auto& c : cases) {
    const json items = json::array({{{"caption", "I"}, {"id", 1}, {"image", c.image}}});
    ASSERT_EQ(Call(12001, {{"items", items.dump()}}), Success(true)) << c.image;
    const auto& item = module_->MainMenu().Items().at(0);
    EXPECT_EQ(item.image_bytes, c.bytes) << c.image;
    EXPECT_EQ(platform_.main_window()->menu().at(0).image_bytes, c.bytes) << c.image;
    EXPECT_EQ(module_->MainMenu().Images().size(), c.bytes[0] != '\0' ? 1u : 0u) << c.image;
  }
}

TEST_F(MenusHandlersTest, ImageCollectionsAreNumberedAndEmptiedBySetItems) {
  testing::TempDir dir;
  browser_.app_dir = dir.path().string() + kPathDelimiter;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
    testing::WriteFile(dir.File(name), std::string("bytes of ") + name);
  }
  const char* two =
      R"([{"caption":"A","id":1,"image":"a.png","items":[)"
      R"({"caption":"B","id":2,"image":"b.png"},{"caption":"N","id":3,"image":"no.png"}]}])";
  ASSERT_EQ(Call(12001, {{"items", two}}), Success(true));
  EXPECT_EQ(ImageNames(module_->MainMenu()),
            (std::vector<std::string>{"MainMenuImg0", "MainMenuImg1"}));
  EXPECT_EQ(MainMenu(), "A:1@0{B:2@1,N:3}");

  // An update adds its image; the one it replaces stays in the collection.
  ASSERT_EQ(Call(12002, {{"id", 2}, {"image", "c.png"}}), Success(true));
  EXPECT_EQ(ImageNames(module_->MainMenu()),
            (std::vector<std::string>{"MainMenuImg0", "MainMenuImg1", "MainMenuImg2"}));
  EXPECT_EQ(MainMenu(), "A:1@0{B:2@2,N:3}");

  // The next setItems starts the collection again.
  ASSERT_EQ(Call(12001, {{"items", R"([{"caption":"D","id":4,"image":"d.png"}])"}}), Success(true));
  EXPECT_EQ(ImageNames(module_->MainMenu()), (std::vector<std::string>{"MainMenuImg0"}));
  EXPECT_EQ(module_->MainMenu().Images().at(0).bytes, "bytes of d.png");

  // The tray menu has a collection of its own.
  ASSERT_EQ(Call(14003, {{"items", R"([{"caption":"T","id":1,"image":"a.png"}])"}}), Success(true));
  EXPECT_EQ(ImageNames(module_->TrayMenu()), (std::vector<std::string>{"TrayMenuImg0"}));
  EXPECT_EQ(ImageNames(module_->MainMenu()), (std::vector<std::string>{"MainMenuImg0"}));
}

TEST_F(MenusHandlersTest, ClicksReachThePageAsEventCalls) {
  ASSERT_EQ(
      Call(12001, {{"items", R"([{"caption":"File","id":1,"items":[{"caption":"Exit","id":2}]},)"
                             R"({"caption":"Off","id":5,"enabled":false}])"}}),
      Success(true));
  EXPECT_TRUE(platform_.ClickMenuItem(2));
  EXPECT_FALSE(platform_.ClickMenuItem(1));  // a submenu parent reports nothing
  EXPECT_FALSE(platform_.ClickMenuItem(5));  // nor does a disabled item
  ASSERT_EQ(Call(12002, {{"id", 2}, {"caption", "Quit"}}), Success(true));
  EXPECT_TRUE(platform_.ClickMenuItem(2));

  ASSERT_EQ(Call(14003, {{"items", R"([{"caption":"Show","id":12}])"}}), Success(true));
  ASSERT_EQ(Call(14001), Success(true));
  EXPECT_TRUE(platform_.ClickTrayMenuItem(12));
  EXPECT_TRUE(platform_.ClickTrayIcon());

  ASSERT_EQ(Call(11004, {{"name", "we\"lcome\n"}, {"title", "Hi"}, {"body", "There"}}),
            Success(true));
  ASSERT_EQ(platform_.shown_notifications.size(), 1u);
  EXPECT_EQ(platform_.shown_notifications[0].title, "Hi");
  EXPECT_EQ(platform_.shown_notifications[0].body, "There");
  EXPECT_TRUE(platform_.ClickNotification("we\"lcome\n"));

  EXPECT_EQ(scripts(), (std::vector<std::string>{
                           R"(lumo.events.onMainMenuItemClick("2");)",
                           R"(lumo.events.onMainMenuItemClick("2");)",
                           R"(lumo.events.onTrayMenuItemClick("12");)",
                           "lumo.events.onTrayIconClick();",
                           R"(lumo.events.onNotificationClick("we\"lcome\n");)",
                       }));
}

TEST_F(MenusHandlersTest, NotificationsAnswerFalseWithoutAServiceAndReadTheirArguments) {
  EXPECT_EQ(Call(11004), Success(true));  // every argument may be absent
  ASSERT_EQ(platform_.shown_notifications.size(), 1u);
  EXPECT_EQ(platform_.shown_notifications[0].name, "");
  EXPECT_EQ(Call(11004, {{"name", 7}, {"title", true}, {"body", nullptr}}), Success(true));
  ASSERT_EQ(platform_.shown_notifications.size(), 2u);
  EXPECT_EQ(platform_.shown_notifications[1].name, "7");
  EXPECT_EQ(platform_.shown_notifications[1].title, "true");
  EXPECT_FALSE(Call(11004, {{"title", json::object()}})->success);

  platform_.notification_service_available = false;
  EXPECT_EQ(Call(11004, {{"name", "n"}}), Success(false));
  // The notification function is not runtime-only.
  platform_.notification_service_available = true;
  module_->SetExeZip(nullptr);
  EXPECT_EQ(Call(11004, {{"name", "n"}}), Success(true));
}

TEST_F(MenusHandlersTest, TrayIconShowsWithTheApplicationsTitleAndLeavesWithTheModule) {
  platform_.SetExecutablePath(std::string("/opt/apps/Note Pad.bin"));
  module_ = std::make_unique<BridgeModule>(platform_);
  module_->SetBrowserForm(&browser_);
  module_->SetMainForm(&main_form_with_window_);
  module_->SetExeZip(&archive_);
  main_form_with_window_.caption = "Set later by the window";

  EXPECT_FALSE(platform_.TrayIconVisible());
  EXPECT_EQ(Call(14001), Success(true));
  EXPECT_TRUE(platform_.TrayIconVisible());
  EXPECT_EQ(platform_.tray_tooltip(), "Note Pad");
  EXPECT_EQ(Call(14001), Success(true));  // showing it again changes nothing
  EXPECT_EQ(Call(14002), Success(true));
  EXPECT_FALSE(platform_.TrayIconVisible());
  EXPECT_EQ(Call(14002), Success(true));

  // A platform without a tray says why.
  platform_.tray_available = false;
  EXPECT_EQ(Call(14001), Failure("headless: the tray icon is not supported"));
  platform_.tray_available = true;

  ASSERT_EQ(Call(14003, {{"items", R"([{"caption":"T","id":3}])"}}), Success(true));
  ASSERT_EQ(Call(14001), Success(true));
  ASSERT_EQ(Call(12001, {{"items", R"([{"caption":"M","id":4}])"}}), Success(true));
  ASSERT_EQ(Call(11004, {{"name", "late"}}), Success(true));
  const size_t scripts_before = scripts().size();

  // The module goes: the icon leaves the notification area, and the menu still on the window and
  // the notification still on screen report to nobody.
  module_.reset();
  EXPECT_FALSE(platform_.TrayIconVisible());
  EXPECT_TRUE(platform_.tray_menu().empty());
  platform_.ClickMenuItem(4);
  platform_.ClickNotification("late");
  EXPECT_EQ(scripts().size(), scripts_before);
}

TEST_F(MenusHandlersTest, MenuFunctionsAreRuntimeOnly) {
  module_->SetExeZip(nullptr);
  const struct {
    int32_t id;
    json data;
    const char* page_name;
  } cases[] = {
      {12001, {{"items", "[]"}}, "mainMenu.setItems"}, {12002, {{"id", 1}}, "mainMenu.updateItem"},
      {14001, json::object(), "trayMenu.showIcon"},    {14002, json::object(), "trayMenu.hideIcon"},
      {14003, {{"items", "[]"}}, "trayMenu.setItems"}, {14004, {{"id", 1}}, "trayMenu.updateItem"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.id, c.data),
              Failure(std::string("Calls to lumo.") + c.page_name + "() works only at runtime."))
        << c.id;
  }
  EXPECT_FALSE(platform_.TrayIconVisible());
  EXPECT_TRUE(module_->MainMenu().Items().empty());
}

TEST_F(MenusHandlersTest, AMainMenuWithoutAWindowIsKeptAndAnswered) {
  module_->SetMainForm(nullptr);
  EXPECT_EQ(Call(12001, {{"items", R"([{"caption":"A","id":1}])"}}), Success(true));
  EXPECT_EQ(Describe(module_->MainMenu().Items()), "A:1");
  EXPECT_EQ(Call(12002, {{"id", 1}, {"caption", "B"}}), Success(true));
  EXPECT_EQ(Describe(module_->MainMenu().Items()), "B:1");
  // Given a window later, the next change shows the menu there.
  module_->SetMainForm(&main_form_with_window_);
  EXPECT_EQ(Call(12002, {{"id", 1}, {"caption", "C"}}), Success(true));
  EXPECT_EQ(MainMenu(), "C:1");
}

}  // namespace
}  // namespace lumo
