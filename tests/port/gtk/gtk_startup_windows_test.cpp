// The start-up windows of the gtk port in a real display: the password prompt answers OK at the
// key release that makes its text acceptable (and Cancel when closed), and the installer window is
// an 80 x 80 borderless square that animates and refuses to close.
#include "port/gtk/gtk_startup_windows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "port/gtk/gtk_test_support.h"

namespace lumo::port {
namespace {

class GtkStartupWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    platform_ = testing::StartGtkPlatform();
    if (gdk_display_get_default() == nullptr) GTEST_SKIP() << "GTK could not open the display";
  }
  std::unique_ptr<Platform> platform_;
};

// The prompt's masked box, once the prompt is shown.
GtkEntry* FindPromptEntry(const std::string& caption) {
  GtkEntry* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* title = gtk_window_get_title(window);
    if (title == nullptr || caption != title || !GTK_IS_DIALOG(window)) continue;
    GList* children =
        gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(window))));
    for (GList* child = children; child != nullptr; child = child->next) {
      if (GTK_IS_ENTRY(child->data)) found = GTK_ENTRY(child->data);
    }
    g_list_free(children);
  }
  g_list_free(windows);
  return found;
}

struct Typing {
  std::vector<std::string> keys;  // key names, typed in order; "" closes the prompt
  std::vector<std::string> asked;  // the text at each key release
  std::string caption;
  int ticks = 0;
};

// Sends a key press and its release to `widget`, as the window system would deliver them.
void SendKey(GtkWidget* widget, guint keyval) {
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(
                                    gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

// Types the next key into the prompt each time the timer fires; closes the prompt when the keys
// run out or after a few seconds, so a failing test cannot hang.
gboolean TypeNext(gpointer data) {
  auto* typing = static_cast<Typing*>(data);
  GtkEntry* entry = FindPromptEntry(typing->caption);
  if (entry == nullptr) return ++typing->ticks < 100 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  if (typing->keys.empty() || typing->keys.front().empty() || ++typing->ticks > 100) {
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(entry))));
    return G_SOURCE_REMOVE;
  }
  const std::string key = typing->keys.front();
  typing->keys.erase(typing->keys.begin());
  SendKey(GTK_WIDGET(entry), gdk_keyval_from_name(key.c_str()));
  return G_SOURCE_CONTINUE;
}

TEST_F(GtkStartupWindowsTest, PasswordPromptClosesAtTheKeyReleaseThatMatches) {
  const struct {
    const char* what;
    std::vector<std::string> keys;
    ModalResult result;
    std::vector<std::string> asked;
  } cases[] = {
      {"exact password", {"a", "B", "c"}, kMrOk, {"a", "aB", "aBc"}},
      {"a wrong key, then corrected", {"a", "B", "x", "BackSpace", "c"}, kMrOk,
       {"a", "aB", "aBx", "aB", "aBc"}},
      {"wrong case, then closed", {"a", "b", "c", ""}, kMrCancel, {"a", "ab", "abc"}},
  };
  for (const auto& c : cases) {
    Typing typing{c.keys, {}, "Locked"};
    PasswordPromptSpec request;
    request.caption = "Locked";
    request.accepts = [&typing](const std::string& text) {
      typing.asked.push_back(text);
      return text == "aBc";
    };
    const guint source = g_timeout_add(50, TypeNext, &typing);
    EXPECT_EQ(RunPasswordPrompt(request, nullptr), c.result) << c.what;
    g_source_remove(source);
    EXPECT_EQ(typing.asked, c.asked) << c.what;
  }
}

TEST_F(GtkStartupWindowsTest, InstallerWindowIsASmallSquareThatAnimatesAndStaysOpen) {
  InstallerWindowSpec look;
  look.background_color = Color::FromBgr(0x00CC6600);
  auto window = OpenInstallerWindow(look);
  ASSERT_NE(window, nullptr);
  GtkWindow* shown = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
    if (title != nullptr && std::string(title) == "EdgeInstallerForm") shown = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  ASSERT_NE(shown, nullptr);
  for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
  int width = 0, height = 0;
  gtk_window_get_size(shown, &width, &height);
  EXPECT_EQ(width, 80);
  EXPECT_EQ(height, 80);
  EXPECT_FALSE(gtk_window_get_decorated(shown) && gtk_window_get_window_type(shown) ==
                                                     GTK_WINDOW_TOPLEVEL);

  // Two frames a moment apart differ: the indicator moves.
  const auto frame = [&] {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(GTK_WIDGET(shown), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::string pixels(reinterpret_cast<const char*>(data),
                       static_cast<size_t>(cairo_image_surface_get_stride(surface)) * 80);
    cairo_surface_destroy(surface);
    return pixels;
  };
  const std::string first = frame();
  const gint64 until = g_get_monotonic_time() + 300000;
  while (g_get_monotonic_time() < until) gtk_main_iteration_do(FALSE);
  EXPECT_NE(frame(), first);

  // A close request (the window manager's, Alt+F4) is refused.
  gtk_window_close(shown);
  for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown)));
}

}  // namespace
}  // namespace lumo::port
