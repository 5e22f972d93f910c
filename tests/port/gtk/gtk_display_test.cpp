// The gtk port's entries that need a display: the message dialog and the main
// window, in real GTK windows. CTest runs this binary under xvfb-run; started
// without a display, these cases are skipped by name.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop_test_support.h"
#include "gtk_test_support.h"
#include "port/gtk/gtk_message_dialog.h"
#include "port/gtk/gtk_platform.h"

namespace lumo::port {
namespace {

class GtkDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    platform_ = testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr) << "the display cannot be opened";
  }

  // Runs the loop until `done` holds; false after about five seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      platform_->ProcessPendingEvents();
      if (done()) return true;
      g_usleep(10000);
    }
    return done();
  }

  void PumpFor(int milliseconds) {
    for (int i = 0; i < milliseconds / 10; ++i) {
      platform_->ProcessPendingEvents();
      g_usleep(10000);
    }
  }

  std::unique_ptr<Platform> platform_;
};

// ---- Message dialog ---------------------------------------------------------------------------

enum class Action { kClickSecond, kPressReturn, kPressEscape, kCloseBox };

// What a timer saw of the shown dialog, before it answered the dialog.
struct DialogProbe {
  std::string caption;
  Action action = Action::kPressEscape;
  bool found = false;
  std::vector<std::string> labels;
  std::vector<int> button_x;
  bool any_mnemonic = false;
  int focus_index = -1;
  int default_index = -1;
  std::string icon;
  std::string text;
};

GtkWidget* FindNamed(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
    found = FindNamed(GTK_WIDGET(c->data), name);
  }
  g_list_free(children);
  return found;
}

GtkWindow* FindShownWindow(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_mapped(GTK_WIDGET(window)) &&
        g_strcmp0(gtk_window_get_title(window), title.c_str()) == 0) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

// Types a key as the user would, once the window has the keyboard focus.
void PressKey(GtkWindow* window, const char* key) {
  ASSERT_TRUE(testing::FocusWindow(window)) << "the dialog never got the keyboard focus";
  EXPECT_TRUE(testing::PressKeys(key)) << "xdotool key " << key;
}

gboolean ProbeAndAnswerDialog(gpointer data) {
  auto* probe = static_cast<DialogProbe*>(data);
  GtkWindow* window = FindShownWindow(probe->caption);
  // Shown means mapped by the X server too, which then takes focus requests.
  const bool shown = window != nullptr && GTK_IS_DIALOG(window) &&
                     (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window))) &
                      GDK_WINDOW_STATE_WITHDRAWN) == 0;
  if (!shown) return G_SOURCE_CONTINUE;
  probe->found = true;
  GtkDialog* dialog = GTK_DIALOG(window);
  std::vector<GtkWidget*> buttons;
  for (int id = 0;; ++id) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, id);
    if (button == nullptr) break;
    buttons.push_back(button);
    probe->labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    probe->any_mnemonic |= gtk_button_get_use_underline(GTK_BUTTON(button)) != FALSE;
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(button, GTK_WIDGET(window), 0, 0, &x, &y);
    probe->button_x.push_back(x);
    if (gtk_widget_is_focus(button)) probe->focus_index = id;
    if (gtk_widget_has_default(button)) probe->default_index = id;
  }
  if (GtkWidget* label = FindNamed(GTK_WIDGET(window), kMessageDialogTextName)) {
    probe->text = gtk_label_get_text(GTK_LABEL(label));
  }
  if (GtkWidget* image = FindNamed(GTK_WIDGET(window), kMessageDialogIconName)) {
    const gchar* icon = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &icon, nullptr);
    probe->icon = icon != nullptr ? icon : "";
  }
  switch (probe->action) {
    case Action::kClickSecond:
      if (buttons.size() > 1) gtk_button_clicked(GTK_BUTTON(buttons[1]));
      break;
    case Action::kPressReturn:
      PressKey(window, "Return");
      break;
    case Action::kPressEscape:
      PressKey(window, "Escape");
      break;
    case Action::kCloseBox:
      gtk_window_close(window);
      break;
  }
  return G_SOURCE_REMOVE;
}

// Ends every dialog, so that a dialog that ignores the test's action fails the
// test instead of hanging it.
gboolean EndDialogs(gpointer fired) {
  *static_cast<bool*>(fired) = true;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_DIALOG(w->data)) gtk_widget_destroy(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
  return G_SOURCE_REMOVE;
}

TEST_F(GtkDisplayTest, MessageDialogShowsTheButtonsAndAnswersAsTheUserChooses) {
  const struct {
    const char* name;
    Action action;
    size_t default_button;
    ModalResult expected;
  } cases[] = {
      {"click the second button", Action::kClickSecond, 0, kMrCancel},
      {"Return presses the default button", Action::kPressReturn, 1, kMrCancel},
      {"Return presses the default button", Action::kPressReturn, 0, kMrYes},
      {"Escape answers the escape result", Action::kPressEscape, 0, kMrAbort},
      {"the close box answers the escape result", Action::kCloseBox, 1, kMrAbort},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageDialogSpec request;
    request.caption = "Confirmer " + std::to_string(++round);
    request.text = "Voulez-vous l'installer maintenant? <b>&amp;</b>";
    request.type = DialogType::kConfirmation;
    request.buttons = {{DialogButton::kYes, "J'accepte", kMrYes},
                    {DialogButton::kCancel, "_Annuler", kMrCancel}};
    request.default_button = c.default_button;
    request.escape_result = kMrAbort;  // unlike either button, so the path is visible

    DialogProbe probe;
    probe.caption = request.caption;
    probe.action = c.action;
    const guint probe_source = g_timeout_add(20, ProbeAndAnswerDialog, &probe);
    bool timed_out = false;
    const guint watchdog = g_timeout_add_seconds(10, EndDialogs, &timed_out);
    const ModalResult result = platform_->ShowMessageDialog(request);
    if (!probe.found) g_source_remove(probe_source);
    if (!timed_out) g_source_remove(watchdog);

    ASSERT_TRUE(probe.found) << "no dialog titled " << request.caption;
    ASSERT_FALSE(timed_out) << "the dialog did not answer";
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(probe.labels, (std::vector<std::string>{"J'accepte", "_Annuler"}));
    EXPECT_FALSE(probe.any_mnemonic);
    ASSERT_EQ(probe.button_x.size(), 2u);
    EXPECT_LT(probe.button_x[0], probe.button_x[1]) << "buttons out of layout order";
    EXPECT_EQ(probe.focus_index, static_cast<int>(c.default_button));
    EXPECT_EQ(probe.default_index, static_cast<int>(c.default_button));
    EXPECT_EQ(probe.text, request.text);  // literally, markup characters included
    EXPECT_EQ(probe.icon, "dialog-question");
    EXPECT_EQ(FindShownWindow(request.caption), nullptr) << "the dialog stays after answering";
  }
}

// ---- Main window ------------------------------------------------------------------------------

class RecordingDelegate : public WindowDelegate {
 public:
  bool OnCloseQuery() override {
    ++queries;
    if (throw_in_query) throw std::runtime_error("refused by throwing");
    return allow_close;
  }
  void OnClosed() override { ++closed; }
  void OnStateChanged(WindowState state) override { states.push_back(state); }
  void OnResized(int width, int height) override { sizes.emplace_back(width, height); }

  bool allow_close = false;
  bool throw_in_query = false;
  int queries = 0;
  int closed = 0;
  std::vector<WindowState> states;
  std::vector<std::pair<int, int>> sizes;
};

TEST_F(GtkDisplayTest, OnlyAGrantedCloseQueryClosesTheMainWindow) {
  RecordingDelegate delegate;
  auto window = platform_->CreateMainWindow(&delegate);
  ASSERT_NE(window, nullptr);
  window->SetTitle("Lumo close test");
  window->Show();
  auto* widget = static_cast<GtkWidget*>(window->NativeHandle());
  ASSERT_TRUE(GTK_IS_WINDOW(widget));
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(widget); }));

  window->RequestClose();
  EXPECT_EQ(delegate.queries, 1);
  EXPECT_EQ(delegate.closed, 0);
  EXPECT_EQ(window->NativeHandle(), widget);

  // The close box goes through the same question.
  gtk_window_close(GTK_WINDOW(widget));
  ASSERT_TRUE(PumpUntil([&] { return delegate.queries == 2; }));
  EXPECT_EQ(delegate.closed, 0);
  EXPECT_TRUE(gtk_widget_get_mapped(widget));

  // A delegate that throws refuses; the exception stays on our side of GTK.
  delegate.throw_in_query = true;
  gtk_window_close(GTK_WINDOW(widget));
  ASSERT_TRUE(PumpUntil([&] { return delegate.queries == 3; }));
  EXPECT_EQ(delegate.closed, 0);
  delegate.throw_in_query = false;

  delegate.allow_close = true;
  window->RequestClose();
  EXPECT_EQ(delegate.queries, 4);
  EXPECT_EQ(delegate.closed, 1);
  EXPECT_EQ(window->NativeHandle(), nullptr);
  EXPECT_EQ(FindShownWindow("Lumo close test"), nullptr);

  // The ended window's object stays usable and reports nothing more.
  window->SetTitle("after");
  window->Show();
  window->RequestClose();
  window.reset();
  EXPECT_EQ(delegate.closed, 1);

  // An owner destroying an open window hears no close report.
  RecordingDelegate second;
  auto other = platform_->CreateMainWindow(&second);
  other->Show();
  other.reset();
  platform_->ProcessPendingEvents();
  EXPECT_EQ(second.queries, 0);
  EXPECT_EQ(second.closed, 0);
}

TEST_F(GtkDisplayTest, SizeConstraintsHoldAndSizesAreReported) {
  RecordingDelegate delegate;
  auto window = platform_->CreateMainWindow(&delegate);
  ASSERT_NE(window, nullptr);
  WindowGeometry geometry;
  geometry.width = 500;
  geometry.height = 400;
  geometry.min_width = 300;
  geometry.min_height = 200;
  geometry.max_width = 800;
  geometry.max_height = 600;
  geometry.centered = true;
  window->SetGeometry(geometry);
  window->Show();
  auto* widget = static_cast<GtkWidget*>(window->NativeHandle());
  auto reported = [&](int w, int h) {
    return !delegate.sizes.empty() && delegate.sizes.back() == std::make_pair(w, h);
  };
  auto size_is = [&](int w, int h) {
    int width = 0, height = 0;
    window->GetSize(&width, &height);
    return width == w && height == h;
  };
  ASSERT_TRUE(PumpUntil([&] { return reported(500, 400); }));
  EXPECT_TRUE(size_is(500, 400));

  // Centred on the monitor's work area.
  GdkRectangle area;
  gdk_monitor_get_workarea(
      gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(widget)),
      &area);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  EXPECT_LE(std::abs(x - (area.x + (area.width - 500) / 2)), 1) << x;
  EXPECT_LE(std::abs(y - (area.y + (area.height - 400) / 2)), 1) << y;

  // A size read right after a resize is the new one (within the limits), before the window
  // system has answered; a series of resizes reads the last.
  window->SetSize(100, 100);
  EXPECT_TRUE(size_is(300, 200));
  EXPECT_TRUE(PumpUntil([&] { return reported(300, 200); }));
  EXPECT_TRUE(size_is(300, 200));
  window->SetSize(2000, 2000);
  EXPECT_TRUE(size_is(800, 600));
  EXPECT_TRUE(PumpUntil([&] { return reported(800, 600); }));
  EXPECT_TRUE(size_is(800, 600));
  window->SetSize(640, 480);
  window->SetSize(700, 500);
  EXPECT_TRUE(size_is(700, 500));
  EXPECT_TRUE(PumpUntil([&] { return reported(700, 500); }));
  EXPECT_TRUE(size_is(700, 500));
  window->SetSize(800, 600);
  EXPECT_TRUE(PumpUntil([&] { return reported(800, 600); }));

  // Fixed borders keep the size instead of shrinking to the (empty) content,
  // and the program can still resize the window the user cannot.
  int width = 800;
  for (BorderStyle style : {BorderStyle::kSingle, BorderStyle::kDialog, BorderStyle::kNone}) {
    window->SetBorderStyle(style);
    PumpFor(200);
    EXPECT_TRUE(size_is(width, 600)) << "border style " << static_cast<int>(style);
    width -= 100;
    window->SetSize(width, 600);
    EXPECT_TRUE(PumpUntil([&] { return reported(width, 600); }));
  }
}

TEST_F(GtkDisplayTest, StateChangesReachTheDelegate) {
  // No window manager runs here: GDK itself applies the state of a window not
  // yet shown, which is enough to see the report travel upward once.
  RecordingDelegate delegate;
  auto window = platform_->CreateMainWindow(&delegate);
  ASSERT_NE(window, nullptr);
  window->SetState(WindowState::kMaximized);
  EXPECT_EQ(window->State(), WindowState::kMaximized);  // the request, at once
  window->Show();
  ASSERT_TRUE(PumpUntil([&] { return !delegate.states.empty(); }));
  EXPECT_EQ(delegate.states, std::vector<WindowState>{WindowState::kMaximized});
  EXPECT_EQ(window->State(), WindowState::kMaximized);
}

}  // namespace
}  // namespace lumo::port
