// The gtk port's main menu in a real GTK window: the menu bar built from MenuItemSpecs (captions
// with access keys, separators, submenus, enabled state, images), its place above the window's
// content, the activation of its items, and the access keys pressed for real with xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "gtk_test_support.h"
#include "port/gtk/gtk_main_window.h"
#include "port/gtk/gtk_menus.h"

namespace lumo::port {
namespace {

using testing::FocusWindow;
using testing::HasProgram;
using testing::MenuShown;
using testing::PressKeys;

// Each pair puts a caption using ampersands beside the GTK label expected for it. A doubled
// ampersand is literal and is consumed before a single one is considered: "&&&x" gives "&" from
// the first two, then the third marks x, hence "&_x". A literal underscore is doubled so that GTK
// doesn't take it for a mnemonic, and an ampersand with nothing after it disappears.
TEST(MnemonicLabelTest, AmpersandsBecomeGtkMnemonics) {
  const struct {
    const char* caption;
    const char* label;
  } cases[] = {
      {"&File", "_File"}, {"E&xit", "E_xit"},      {"A&&B", "A&B"},
      {"&&&x", "&_x"},    {"my_file", "my__file"}, {"end&", "end"},
      {"&", ""},          {"Plain", "Plain"},      {"&Save && &close", "_Save & _close"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MnemonicLabel(c.caption), c.label) << c.caption;
}

// Records what the menu reports.
class RecordingMenuDelegate : public MenuDelegate {
 public:
  // IDs are kept in order of arrival, so comparing the vector checks the order and the number of
  // clicks as well as their targets.
  void OnMenuItemClicked(int id) override { clicks.push_back(id); }
  std::vector<int> clicks;
};

class QuietWindowDelegate : public WindowDelegate {
 public:
  // Agreeing to every close is what lets RequestClose really end the window in the test of ended
  // windows.
  bool OnCloseQuery() override { return true; }
  void OnClosed() override {}
};

// An encoded PNG of `width` x `height` pixels of one colour.
std::string PngBytes(int width, int height, guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  // The size is passed because PNG data contains zero bytes, at which a plain C string would stop.
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

MenuItemSpec Item(int id, const std::string& caption, std::vector<MenuItemSpec> children = {},
                  bool enabled = true) {
  MenuItemSpec item;
  item.id = id;
  item.caption = caption;
  item.enabled = enabled;
  // Derived from the children, and so read before they are moved out on the next line. A parent
  // with no children can't be expressed through the arguments: the caller sets `submenu` itself.
  item.submenu = !children.empty();
  item.children = std::move(children);
  return item;
}

// Returns the widgets in the container's own order. They are borrowed: the container keeps owning
// them, so the pointers are good only while it holds the items.
std::vector<GtkWidget*> Children(GtkWidget* container) {
  std::vector<GtkWidget*> widgets;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* item = list; item != nullptr; item = item->next) {
    widgets.push_back(GTK_WIDGET(item->data));
  }
  // Frees only the list's links, which belong to the caller, not the widgets they point to.
  g_list_free(list);
  return widgets;
}

class GtkMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    platform_ = testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr) << "the display cannot be opened";
    window_ = platform_->CreateMainWindow(&window_delegate_);
    ASSERT_NE(window_, nullptr);
    // MainMenuBarOf needs the port's concrete window type, while the platform hands out the
    // NativeWindow interface.
    main_window_ = dynamic_cast<GtkMainWindow*>(window_.get());
    ASSERT_NE(main_window_, nullptr);
  }

  bool PumpUntil(const std::function<bool()>& done, double seconds = 5) {
    return testing::PumpUntil(done, seconds);
  }

  // The items of the menu bar, or of the submenu of `item`.
  std::vector<GtkWidget*> BarItems() { return Children(MainMenuBarOf(*main_window_)); }
  // The result is empty both for an item without a submenu and for one whose submenu has no items;
  // a test that must tell them apart also asks GTK for the submenu itself.
  static std::vector<GtkWidget*> SubmenuItems(GtkWidget* item) {
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    return submenu != nullptr ? Children(submenu) : std::vector<GtkWidget*>{};
  }
  // Reads the label with its underscores still in it, where gtk_label_get_text would strip the
  // mnemonic markers. An item without a label gives a text that shows up in the failure message.
  static std::string Label(GtkWidget* item) {
    GtkLabel* label = MenuItemLabel(GTK_MENU_ITEM(item));
    return label != nullptr ? gtk_label_get_label(label) : "<no label>";
  }

  // Members are destroyed in reverse order: the window goes before the platform that created it,
  // and the window's delegate outlives both.
  QuietWindowDelegate window_delegate_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<NativeWindow> window_;
  // The same object as `window_`, not owned.
  GtkMainWindow* main_window_ = nullptr;
};

TEST_F(GtkMenusTest, TheMenuBarShowsTheItemsAboveTheContent) {
  // What the window holds before the menu arrives (the web view, in the runtime).
  GtkWidget* content = gtk_label_new("content");
  // Packed before the menu exists, so the bar has to be placed ahead of a child that is already
  // there.
  gtk_box_pack_start(GTK_BOX(main_window_->ContentBox()), content, TRUE, TRUE, 0);
  EXPECT_EQ(MainMenuBarOf(*main_window_), nullptr) << "no menu bar before the first menu";

  MenuItemSpec open = Item(2, "&Open");
  open.image_bytes = PngBytes(48, 32, 0xff0000ff);
  MenuItemSpec broken = Item(3, "Bro&ken image");
  // An image that can't be decoded must not make the whole menu fail: SetMainMenu still answers
  // ok, and the item merely has no image.
  broken.image_bytes = "not an image";
  MenuItemSpec empty_parent = Item(6, "&Recent");
  empty_parent.submenu = true;
  const std::vector<MenuItemSpec> items = {
      Item(1, "&File", {open, broken, Item(0, "-"), empty_parent, Item(4, "E&xit", {}, false)}),
      Item(10, "my_&help"),
  };
  RecordingMenuDelegate delegate;
  ASSERT_TRUE(platform_->SetMainMenu(window_.get(), items, &delegate).ok());

  GtkWidget* bar = MainMenuBarOf(*main_window_);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
  const std::vector<GtkWidget*> in_box = Children(main_window_->ContentBox());
  ASSERT_EQ(in_box.size(), 2u);
  EXPECT_EQ(in_box[0], bar) << "the menu bar goes above the content";

  const std::vector<GtkWidget*> top = BarItems();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(Label(top[0]), "_File");
  EXPECT_EQ(gtk_label_get_mnemonic_keyval(MenuItemLabel(GTK_MENU_ITEM(top[0]))), GDK_KEY_f);
  // The underscore of "my_&help" is doubled and the ampersand adds a third. GTK reads the first
  // two as one literal underscore and the last as the marker for h.
  EXPECT_EQ(Label(top[1]), "my___help");
  EXPECT_EQ(gtk_label_get_mnemonic_keyval(MenuItemLabel(GTK_MENU_ITEM(top[1]))), GDK_KEY_h);
  EXPECT_EQ(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top[1])), nullptr);

  const std::vector<GtkWidget*> file = SubmenuItems(top[0]);
  ASSERT_EQ(file.size(), 5u);
  EXPECT_EQ(Label(file[0]), "_Open");
  GtkImage* image = MenuItemImage(GTK_MENU_ITEM(file[0]));
  ASSERT_NE(image, nullptr) << "the decoded image is shown";
  GdkPixbuf* shown = gtk_image_get_pixbuf(image);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shown), 16) << "drawn at the menu image size";
  // The width shrinks from 48 to 16, a third; a third of 32 is 10.67, and the fraction is dropped.
  EXPECT_EQ(gdk_pixbuf_get_height(shown), 10) << "in proportion";
  EXPECT_EQ(MenuItemImage(GTK_MENU_ITEM(file[1])), nullptr) << "bytes that do not decode";
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(file[2]));
  EXPECT_NE(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file[3])), nullptr) << "an empty submenu";
  EXPECT_TRUE(SubmenuItems(file[3]).empty());
  EXPECT_TRUE(gtk_widget_get_sensitive(file[0]));
  EXPECT_FALSE(gtk_widget_get_sensitive(file[4]));

  // Leaves report their IDs; submenu parents and separators report nothing.
  for (GtkWidget* item : {file[0], top[0], file[3], file[2], top[1]}) {
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }
  // Of the five activated, only Open (2) and the top-level item without a submenu (10) are leaves,
  // reported in the order of activation.
  EXPECT_EQ(delegate.clicks, (std::vector<int>{2, 10}));
}

TEST_F(GtkMenusTest, ASecondMenuReplacesTheItemsAndTheDelegate) {
  RecordingMenuDelegate first, second;
  ASSERT_TRUE(platform_->SetMainMenu(window_.get(), {Item(1, "A"), Item(2, "B")}, &first).ok());
  GtkWidget* bar = MainMenuBarOf(*main_window_);
  ASSERT_TRUE(platform_->SetMainMenu(window_.get(), {Item(3, "C")}, &second).ok());
  // The same widget is refilled, so a pointer to the bar stays good across menus, while its items
  // have to be fetched again.
  EXPECT_EQ(MainMenuBarOf(*main_window_), bar) << "one menu bar per window";
  std::vector<GtkWidget*> top = BarItems();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(Label(top[0]), "C");
  gtk_menu_item_activate(GTK_MENU_ITEM(top[0]));
  EXPECT_TRUE(first.clicks.empty());
  EXPECT_EQ(second.clicks, (std::vector<int>{3}));

  // An empty menu leaves the bar in place, empty.
  ASSERT_TRUE(platform_->SetMainMenu(window_.get(), {}, &second).ok());
  EXPECT_EQ(MainMenuBarOf(*main_window_), bar);
  EXPECT_TRUE(BarItems().empty());
}

TEST_F(GtkMenusTest, OnlyLiveWindowsOfThisPortTakeAMenu) {
  // A NativeWindow that isn't a GtkMainWindow, with just enough bodies to be instantiated.
  class OtherWindow : public NativeWindow {
   public:
    void SetTitle(const std::string&) override {}
    std::string Title() const override { return ""; }
    void SetGeometry(const WindowGeometry&) override {}
    void SetSize(int, int) override {}
    void GetSize(int*, int*) const override {}
    void SetBorderStyle(BorderStyle) override {}
    void SetState(WindowState) override {}
    WindowState State() const override { return WindowState::kNormal; }
    void SetStayOnTop(bool) override {}
    void GetPosition(int*, int*) const override {}
    void Show() override {}
    void Present() override {}
    void Hide() override {}
    void RequestClose() override {}
    void ShowProgressBar(bool) override {}
    void* NativeHandle() override { return nullptr; }
  } other;
  RecordingMenuDelegate delegate;
  EXPECT_FALSE(platform_->SetMainMenu(&other, {Item(1, "A")}, &delegate).ok());
  EXPECT_FALSE(platform_->SetMainMenu(nullptr, {Item(1, "A")}, &delegate).ok());

  window_->Show();
  window_->RequestClose();  // granted: the window ends
  // The NativeWindow object is still alive here, owned by the fixture; a null handle is the sign
  // that its GTK window has ended. The refusal below therefore concerns a valid pointer to an
  // ended window.
  ASSERT_TRUE(PumpUntil([&] { return window_->NativeHandle() == nullptr; }));
  EXPECT_FALSE(platform_->SetMainMenu(window_.get(), {Item(1, "A")}, &delegate).ok());
}

TEST_F(GtkMenusTest, AccessKeysOpenTheMenuAndChooseTheItem) {
  if (!HasProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  RecordingMenuDelegate delegate;
  const std::vector<MenuItemSpec> items = {
      Item(1, "&File", {Item(2, "&Open"), Item(3, "E&xit")}),
      Item(10, "&Help", {Item(11, "&About")}),
  };
  ASSERT_TRUE(platform_->SetMainMenu(window_.get(), items, &delegate).ok());
  window_->SetTitle("Lumo menu keys");
  window_->Present();
  GtkWidget* widget = static_cast<GtkWidget*>(window_->NativeHandle());
  // The window must be on screen before it can be given the keyboard focus that real key presses
  // depend on.
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(widget); }));

  // Alt+F opens File, x chooses E&xit; then Alt+H opens Help and a chooses About.
  const struct {
    const char* keys;
    // Everything recorded so far, since one delegate serves both steps: the second expects the 3
    // of the first, then 11.
    std::vector<int> clicks;
  } steps[] = {{"alt+f x", {3}}, {"alt+h a", {3, 11}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.keys);
    ASSERT_TRUE(FocusWindow(GTK_WINDOW(widget))) << "the window never got the keyboard focus";
    const std::string keys = step.keys;
    // Splits the keys at the space: in "alt+f x" it is at 5, giving "alt+f" to open the menu and
    // "x" to choose the item.
    const size_t space = keys.find(' ');
    ASSERT_TRUE(PressKeys(keys.substr(0, space)));
    // The second key waits for the open menu; sent sooner, it could reach the window instead and
    // choose nothing.
    ASSERT_TRUE(PumpUntil(MenuShown, 10)) << "the access key opened no menu";
    ASSERT_TRUE(PressKeys(keys.substr(space + 1)));
    EXPECT_TRUE(PumpUntil([&] { return delegate.clicks == step.clicks; }, 10))
        << delegate.clicks.size() << " clicks";
  }
}

}  // namespace
}  // namespace lumo::port
