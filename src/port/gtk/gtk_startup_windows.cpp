/*
 * Builds and drives two small windows with GTK 3 and cairo. The password prompt blocks in
 * gtk_dialog_run and is ended from the entry's key handler, which reaches the dialog through a
 * record on the caller's stack. The installer window is an object that owns its widget and a
 * timer: each tick advances a phase and queues a redraw, and the draw handler paints the indicator
 * from that phase. The handlers get raw pointers to their state, so it must outlive the widget or
 * timer that calls them.
 */
#include "port/gtk/gtk_startup_windows.h"

#include <cmath>
#include <string>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

// ---- Password prompt -------------------------------------------------------------------------

struct PasswordPrompt {
  // Both pointers are borrowed and stay valid while RunPasswordPrompt is inside gtk_dialog_run.
  const PasswordPromptSpec* request;
  GtkWidget* dialog;
};

// Tests the text on release, not on press, because by then the entry has taken the key in.
gboolean OnPasswordKeyRelease(GtkWidget* entry, GdkEventKey*, gpointer data) {
  auto* prompt = static_cast<PasswordPrompt*>(data);
  CallGuarded(kGtkPort, "the password prompt", [prompt, entry] {
    const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (prompt->request->accepts && prompt->request->accepts(text)) {
      // This only makes gtk_dialog_run return; RunPasswordPrompt destroys the dialog afterwards,
      // so the prompt is still valid here.
      gtk_dialog_response(GTK_DIALOG(prompt->dialog), GTK_RESPONSE_OK);
    }
  });
  // FALSE lets the entry go on with its own handling of the key.
  return FALSE;
}

// ---- Installer window ------------------------------------------------------------------------

constexpr int kInstallerSize = 80;
constexpr int kIndicatorSize = 64;
constexpr int kCornerRadius = 4;

class GtkInstallerWindow : public InstallerWindow {
 public:
  explicit GtkInstallerWindow(const InstallerWindowSpec& request) : look_(request) {
    window_ = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_title(GTK_WINDOW(window_), "EdgeInstallerForm");
    gtk_widget_set_size_request(window_, kInstallerSize, kInstallerSize);
    gtk_window_resize(GTK_WINDOW(window_), kInstallerSize, kInstallerSize);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), CenteredPosition(GTK_WINDOW(window_)));
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    // GTK then leaves the theme's background out, and Paint decides every pixel.
    gtk_widget_set_app_paintable(window_, TRUE);
    // Rounded corners need an alpha channel where the screen composites; elsewhere the square
    // is clipped to its rounded shape once it exists.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // The visual has to be chosen before the window is realized, so this comes before
    // gtk_widget_show.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        visual != nullptr && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(window_, visual);
    }
    // Connected before the window is shown, because showing it realizes it and OnRealize would
    // otherwise miss its one chance to set the shape.
    g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "realize", G_CALLBACK(OnRealize), this);
    gtk_widget_show(window_);
    timer_ = g_timeout_add(40, OnTick, this);
  }
  // The timer goes first, so that no tick can reach a destroyed widget or a freed object.
  // gtk_widget_destroy sends no delete-event, so OnDelete does not stand in its way.
  ~GtkInstallerWindow() override {
    if (timer_ != 0) g_source_remove(timer_);
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  // The handlers hold this object's address, and a copy would destroy the same widget and timer
  // again.
  GtkInstallerWindow(const GtkInstallerWindow&) = delete;
  GtkInstallerWindow& operator=(const GtkInstallerWindow&) = delete;

 private:
  // Cairo joins each arc to the one before with a straight line, which gives the sides. With size
  // 80 and radius 4 the corner centres lie at 4 and 76.
  static void RoundedRectangle(cairo_t* cr, double size, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, size - radius, radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, size - radius, size - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, radius, size - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  }

  static void OnRealize(GtkWidget* widget, gpointer) {
    // Without compositing, clip the window itself to the rounded square.
    if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) return;
    // A new surface starts cleared, so only the filled shape ends up in the region.
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A1, kInstallerSize, kInstallerSize);
    cairo_t* cr = cairo_create(mask);
    RoundedRectangle(cr, kInstallerSize, kCornerRadius);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(widget, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
  }

  // TRUE stops GTK's default handling, which would destroy the window and leave window_ dangling.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }  // never closes

  static gboolean OnTick(gpointer data) {
    auto* self = static_cast<GtkInstallerWindow*>(data);
    // A step of 0.04 every 40 ms makes a turn of 25 ticks, about one second. Subtracting 1.0 keeps
    // the phase below 1 without losing a remainder.
    self->phase_ += 0.04;
    if (self->phase_ >= 1.0) self->phase_ -= 1.0;
    gtk_widget_queue_draw(self->window_);
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkInstallerWindow*>(data);
    CallGuarded(kGtkPort, "the installer window", [self, cr] { self->Paint(cr); });
    return TRUE;
  }

  void Paint(cairo_t* cr) const {
    // SOURCE replaces pixels, so this clears the corners to transparent; with OVER, a colour of
    // alpha 0 would change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const Color background = look_.background_color;
    cairo_set_source_rgb(cr, background.red() / 255.0, background.green() / 255.0,
                         background.blue() / 255.0);
    RoundedRectangle(cr, kInstallerSize, kCornerRadius);
    cairo_fill(cr);

    const double shade = look_.indicator_color == 0 ? 0.0 : 1.0;
    const double cx = kInstallerSize / 2.0, cy = kInstallerSize / 2.0;
    // 64 / 2 - 4 = 28 pixels, which leaves room for the dots' own radius of 3.5.
    const double radius = kIndicatorSize / 2.0 - 4;
    // Phase 0 points straight up and angles grow clockwise: phase 0.25 gives 0, three o'clock.
    const double angle = phase_ * 2 * M_PI - M_PI / 2;
    switch (look_.indicator_type) {
      case 1:  // a rotating sector
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, radius, angle, angle + M_PI / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
      case 2:  // a ring with a moving sector
        cairo_set_line_width(cr, 6);
        cairo_set_source_rgba(cr, shade, shade, shade, 0.3);
        // The 6 pixel line is centred on 28 - 3 = 25, so it covers 22 to 28 and ends flush with
        // the radius.
        cairo_arc(cr, cx, cy, radius - 3, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_arc(cr, cx, cy, radius - 3, angle, angle + M_PI / 2);
        cairo_stroke(cr);
        break;
      default:  // dots moving round the circle, the leader fastest
        for (int i = 0; i < 5; ++i) {
          const double lag = i * 0.045;
          const double t = phase_ - lag;
          // The easing stands still at t = 0 and is fastest at t = 0.5, yet still gains exactly
          // one turn per cycle, so the wrap of the phase does not show. At phase 0 the second dot
          // has t = -0.045, eased to about -0.001: the dots bunch at the top. At phase 0.5 the
          // leader is at 0.5 and the second at about 0.41, so they spread out.
          const double eased = t - std::sin(2 * M_PI * t) / (2 * M_PI);
          const double a = eased * 2 * M_PI - M_PI / 2;
          cairo_set_source_rgba(cr, shade, shade, shade, 1.0 - i * 0.15);
          cairo_arc(cr, cx + radius * std::cos(a), cy + radius * std::sin(a), 3.5, 0, 2 * M_PI);
          cairo_fill(cr);
        }
        break;
    }
  }

  InstallerWindowSpec look_;
  GtkWidget* window_ = nullptr;
  // Zero means no timer, which the destructor relies on.
  guint timer_ = 0;
  double phase_ = 0;
};

}  // namespace

ModalResult RunPasswordPrompt(const PasswordPromptSpec& request, GtkWindow* parent) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), request.caption.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), parent != nullptr
                                                  ? GTK_WIN_POS_CENTER_ON_PARENT
                                                  : CenteredPosition(GTK_WINDOW(dialog)));
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 308, 71);

  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_invisible_char(GTK_ENTRY(entry), '*');
  gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_PRIMARY,
                                    "dialog-password-symbolic");
  gtk_widget_set_size_request(entry, 257, -1);
  gtk_widget_set_margin_start(entry, 24);
  gtk_widget_set_margin_end(entry, 24);
  gtk_widget_set_margin_top(entry, 24);
  gtk_widget_set_margin_bottom(entry, 24);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry);

  // Lives on this stack frame, which is enough because the dialog is destroyed before the function
  // returns.
  PasswordPrompt prompt{&request, dialog};
  g_signal_connect(entry, "key-release-event", G_CALLBACK(OnPasswordKeyRelease), &prompt);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entry);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The dialog has no buttons, so OK comes from the key handler alone; closing the window gives
  // another response and counts as Cancel.
  return response == GTK_RESPONSE_OK ? kMrOk : kMrCancel;
}

// The window is already shown on return, but it paints and moves only while the GTK main loop
// runs.
std::unique_ptr<InstallerWindow> OpenInstallerWindow(const InstallerWindowSpec& request) {
  return std::make_unique<GtkInstallerWindow>(request);
}

}  // namespace lumo::port
