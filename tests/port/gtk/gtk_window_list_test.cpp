// The captions of the desktop's top-level windows on the gtk port, in a real X
// display: our own windows where no window manager runs, and the window
// manager's client list (every process's windows) with openbox running.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "gtk_test_support.h"
#include "port/gtk/gtk_platform.h"
#include "port/gtk/x11_window_list.h"

// Last: Xlib's macros (Status, None) would otherwise rename our types and GoogleTest's.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status
#undef None

namespace lumo::port {
namespace {

using testing::ChildProcess;
using testing::PumpUntil;

// Lets every close query through and ignores the closed notice, so a main window can be created
// here without any behaviour of its own.
class NoDelegate : public WindowDelegate {
 public:
  bool OnCloseQuery() override { return true; }
  void OnClosed() override {}
};

// Windows of another X client than GTK's, as another program would show them.
class ForeignWindows {
 public:
  // Opens a second connection to the display named by the environment, apart from GDK's, so the X
  // server sees these windows as another client's. It is null when the display cannot be opened;
  // callers must check ok() before Show.
  ForeignWindows() : display_(XOpenDisplay(nullptr)) {}
  // The windows go before the connection they were created on. With no connection there is nothing
  // to free, and Xlib must not be called with a null display.
  ~ForeignWindows() {
    if (display_ == nullptr) return;
    for (Window window : windows_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Maps a window with WM_NAME `name` (bytes as given: Latin-1 STRING) and, when
  // given, _NET_WM_NAME `utf8_name`.
  void Show(const std::string& name, const char* utf8_name = nullptr) {
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 120, 80, 0, 0, 0);
    // XStoreName stores the bytes unconverted as type STRING, which is Latin-1, so a UTF-8 name
    // would be misread here.
    XStoreName(display_, window, name.c_str());
    if (utf8_name != nullptr) {
      // Format 8 makes the element count a count of bytes, not characters: "ü" adds two.
      XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                      XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8_name),
                      static_cast<int>(std::string(utf8_name).size()));
    }
    // Mapped only after its names are set, so a window manager finds them when it takes the window
    // over.
    XMapWindow(display_, window);
    // Waits until the server has handled the requests, so successive calls map their windows in
    // call order, which the ordering checks rely on.
    XSync(display_, False);
    windows_.push_back(window);
  }

 private:
  Display* display_;
  std::vector<Window> windows_;
};

class GtkWindowListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lumo::port::testing::HasDisplay()) {
      GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    }
    platform_ = lumo::port::testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr) << "the display cannot be opened";
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "needs an X11 display";
  }

  std::vector<std::string> Captions() {
    std::vector<std::string> captions{"stale"};
    const Status status = platform_->TopLevelWindowCaptions(&captions);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(status.ok()) << status.message();
    return captions;
  }

  static bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }

  // An absent item yields the list's size, 3 for three captions, so comparing positions means
  // something only once both items are known to be present.
  static ptrdiff_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) - list.begin();
  }

  std::unique_ptr<Platform> platform_;
};

TEST_F(GtkWindowListTest, WithoutAWindowManagerOurOwnWindowsAreListed) {
  if (X11ClientListCaptions(gdk_display_get_default())) {
    GTEST_SKIP() << "a window manager runs on this display";
  }
  // Declared before the window, so it is destroyed after it and the window never holds a dangling
  // delegate.
  NoDelegate delegate;
  auto main_window = platform_->CreateMainWindow(&delegate);
  ASSERT_NE(main_window, nullptr);
  main_window->SetTitle("Lumo list main");
  main_window->Show();
  // Never shown, yet expected in the list: without a window manager, being mapped is not a
  // condition.
  GtkWidget* hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(hidden), "Lumo list hidden");
  GtkWidget* blank = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // This window is shown, so only its blank title can keep it out.
  gtk_window_set_title(GTK_WINDOW(blank), " \t ");
  gtk_widget_show(blank);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(popup), "Lumo list popup");
  gtk_widget_show(popup);
  ForeignWindows foreign;
  ASSERT_TRUE(foreign.ok());
  foreign.Show("Lumo list foreign");
  // The condition is never true, so this pumps events for the whole time limit and lets the new
  // windows settle.
  PumpUntil([] { return false; }, 0.3);

  const std::vector<std::string> captions = Captions();
  EXPECT_TRUE(Has(captions, "Lumo list main"));
  EXPECT_TRUE(Has(captions, "Lumo list hidden"));
  EXPECT_FALSE(Has(captions, "Lumo list popup"));
  EXPECT_FALSE(Has(captions, "Lumo list foreign"));  // only a window manager knows it
  for (const std::string& caption : captions) {
    EXPECT_NE(caption.find_first_not_of(" \t"), std::string::npos) << "a blank caption";
  }
  // GTK keeps its own reference to a toplevel until it is destroyed; one left over could turn up
  // in a later test's list.
  gtk_widget_destroy(hidden);
  gtk_widget_destroy(blank);
  gtk_widget_destroy(popup);
}

TEST_F(GtkWindowListTest, WithAWindowManagerItsClientListIsListed) {
  if (!testing::HasProgram("openbox")) GTEST_SKIP() << "openbox is not installed";
  if (X11ClientListCaptions(gdk_display_get_default())) {
    GTEST_SKIP() << "another window manager runs on this display";
  }
  ChildProcess openbox;
  std::string error;
  ASSERT_TRUE(openbox.Start({"openbox", "--sm-disable"}, nullptr, nullptr, &error, true)) << error;
  // Wait for the client list before opening windows, so that they are all mapped under the running
  // window manager.
  ASSERT_TRUE(
      PumpUntil([] { return X11ClientListCaptions(gdk_display_get_default()).has_value(); }, 10))
      << "openbox did not start managing the display";

  ForeignWindows foreign;
  ASSERT_TRUE(foreign.ok());
  // With both names set, the UTF-8 one must win; the other must not appear at all.
  foreign.Show("fallback name", "Lumo ünïcode ✓");
  // The single byte E9 must come back as the two-byte UTF-8 "é" in "Lumo café".
  foreign.Show("Lumo caf\xe9");  // Latin-1
  foreign.Show("   ");
  NoDelegate delegate;
  auto main_window = platform_->CreateMainWindow(&delegate);
  ASSERT_NE(main_window, nullptr);
  main_window->SetTitle("Lumo managed main");
  main_window->Show();
  GtkWidget* hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(hidden), "Lumo managed hidden");

  std::vector<std::string> captions;
  // The window manager takes windows over in its own time, so the list is read afresh on each
  // pass; the last reading serves the checks below.
  EXPECT_TRUE(PumpUntil(
      [&] {
        captions = Captions();
        return Has(captions, "Lumo managed main") && Has(captions, "Lumo ünïcode ✓") &&
               Has(captions, "Lumo café");
      },
      10));
  // In the order the windows were first mapped, blank and unmapped ones left out.
  EXPECT_LT(IndexOf(captions, "Lumo ünïcode ✓"), IndexOf(captions, "Lumo café"));
  EXPECT_LT(IndexOf(captions, "Lumo café"), IndexOf(captions, "Lumo managed main"));
  EXPECT_FALSE(Has(captions, "fallback name"));
  EXPECT_FALSE(Has(captions, "Lumo managed hidden"));
  for (const std::string& caption : captions) {
    EXPECT_NE(caption.find_first_not_of(' '), std::string::npos) << "a blank caption";
  }
  gtk_widget_destroy(hidden);
  main_window.reset();
  openbox.Stop();
  // The list the ended window manager left behind is not read any more.
  EXPECT_TRUE(PumpUntil([] { return !X11ClientListCaptions(gdk_display_get_default()); }, 5));
}

}  // namespace
}  // namespace lumo::port
