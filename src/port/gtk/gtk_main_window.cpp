#include "port/gtk/gtk_main_window.h"

#include <algorithm>

#include "port/gtk/gtk_support.h"
#include "port/gtk/x11_window_list.h"

namespace lumo::port {
namespace {

// Marks our main windows among GTK's top-level windows.
constexpr char kMainWindowKey[] = "lumo-main-window";

// How long a requested size stands for the window's own while the window system has not
// answered: long enough for a loaded machine, short enough that a refused size is not kept.
constexpr gint64 kRequestedSizeKeptUs = 2 * G_USEC_PER_SEC;

WindowState StateOfFlags(GdkWindowState flags) {
  // A minimized window may also be maximized or full screen underneath; what
  // the user sees is the minimized one.
  if (flags & GDK_WINDOW_STATE_ICONIFIED) return WindowState::kMinimized;
  if (flags & GDK_WINDOW_STATE_FULLSCREEN) return WindowState::kFullScreen;
  if (flags & GDK_WINDOW_STATE_MAXIMIZED) return WindowState::kMaximized;
  return WindowState::kNormal;
}

}  // namespace

GtkMainWindow::GtkMainWindow(WindowDelegate* delegate) : delegate_(delegate) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_set_data(G_OBJECT(window_), kMainWindowKey, this);
  content_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), content_box_);
  gtk_widget_show(content_box_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowStateEvent), this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  // The window manager's frame is known once it maps the window, and announced in a property.
  gtk_widget_add_events(window_, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window_, "map-event", G_CALLBACK(OnFrameMayChange), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnFrameMayChange), this);
  g_signal_connect(window_, "property-notify-event", G_CALLBACK(OnFrameMayChange), this);
  ApplyGeometry();
}

GtkMainWindow::~GtkMainWindow() {
  if (pulse_source_ != 0) g_source_remove(pulse_source_);
  if (window_ == nullptr) return;
  // The owner ends the window: no reports to a delegate that may be going away.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_object_set_data(G_OBJECT(window_), kMainWindowKey, nullptr);
  gtk_widget_destroy(window_);
}

bool GtkMainWindow::IsMainWindow(GtkWindow* window) {
  return g_object_get_data(G_OBJECT(window), kMainWindowKey) != nullptr;
}

void GtkMainWindow::SetTitle(const std::string& title) {
  title_ = title;
  if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

std::string GtkMainWindow::Title() const { return title_; }

void GtkMainWindow::ApplySizeHints() {
  // The window manager takes the hints as client sizes.
  GdkGeometry hints = {};
  int mask = 0;
  if (geometry_.min_width > 0 || geometry_.min_height > 0) {
    hints.min_width = geometry_.min_width > 0 ? ClientWidthFor(geometry_.min_width) : 1;
    hints.min_height = geometry_.min_height > 0 ? ClientHeightFor(geometry_.min_height) : 1;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (geometry_.max_width > 0 || geometry_.max_height > 0) {
    // One bound alone leaves the other dimension free.
    hints.max_width = geometry_.max_width > 0 ? ClientWidthFor(geometry_.max_width) : G_MAXSHORT;
    hints.max_height =
        geometry_.max_height > 0 ? ClientHeightFor(geometry_.max_height) : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(mask));
}

void GtkMainWindow::SetGeometry(const WindowGeometry& geometry) {
  geometry_ = geometry;
  ApplyGeometry();
}

void GtkMainWindow::ApplyGeometry() {
  if (window_ == nullptr) return;
  GtkWindow* window = GTK_WINDOW(window_);
  ApplySizeHints();
  RememberRequestedSize(std::max(geometry_.width, 1), std::max(geometry_.height, 1));
  const int width = ClientWidthFor(requested_width_);
  const int height = ClientHeightFor(requested_height_);
  gtk_window_set_default_size(window, width, height);
  gtk_window_resize(window, width, height);
  gtk_window_set_position(window, geometry_.centered ? CenteredPosition(window) : GTK_WIN_POS_NONE);
  if (gtk_widget_get_visible(window_)) {
    if (geometry_.centered) {
      CenterOnMonitor();
    } else {
      gtk_window_move(window, geometry_.left, geometry_.top);
    }
  }
}

void GtkMainWindow::CenterOnMonitor() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr) return;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  GetSize(&width, &height);
  gtk_window_move(GTK_WINDOW(window_), area.x + std::max(0, (area.width - width) / 2),
                  area.y + std::max(0, (area.height - height) / 2));
}

void GtkMainWindow::SetSize(int width, int height) {
  geometry_.width = width;
  geometry_.height = height;
  if (window_ != nullptr) {
    RememberRequestedSize(std::max(width, 1), std::max(height, 1));
    gtk_window_resize(GTK_WINDOW(window_), ClientWidthFor(requested_width_),
                      ClientHeightFor(requested_height_));
  }
}

void GtkMainWindow::RememberRequestedSize(int width, int height) {
  // The size the window can take within its limits, which is what the window system grants.
  if (geometry_.min_width > 0) width = std::max(width, geometry_.min_width);
  if (geometry_.min_height > 0) height = std::max(height, geometry_.min_height);
  if (geometry_.max_width > 0) width = std::min(width, geometry_.max_width);
  if (geometry_.max_height > 0) height = std::min(height, geometry_.max_height);
  size_requested_ = true;
  requested_width_ = width;
  requested_height_ = height;
  requested_at_us_ = g_get_monotonic_time();
  // Before the window manager has framed the window the frame is not known yet.
  const bool framed = window_ != nullptr && gtk_widget_get_mapped(window_) &&
                      (frame_width_ > 0 || frame_height_ > 0);
  if (!framed) KeepOuterSize(width, height);
}

void GtkMainWindow::KeepOuterSize(int width, int height) {
  outer_size_pending_ = true;
  pending_width_ = width;
  pending_height_ = height;
  pending_at_us_ = g_get_monotonic_time();
}

void GtkMainWindow::UpdateFrame() {
  if (window_ == nullptr || !gtk_widget_get_mapped(window_)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // A Wayland client never learns its frame.
  if (gdk_window == nullptr || !IsX11Display(gtk_widget_get_display(window_))) return;
  GdkRectangle frame = {};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const int frame_width = std::max(frame.width - gdk_window_get_width(gdk_window), 0);
  const int frame_height = std::max(frame.height - gdk_window_get_height(gdk_window), 0);
  if (frame_width == frame_width_ && frame_height == frame_height_) return;
  frame_width_ = frame_width;
  frame_height_ = frame_height;
  ApplySizeHints();
  // A maximized or full-screen window's size is the window manager's; so is a frame that changes
  // with those states. A kept size waits a while only: the frame may never change.
  if (!outer_size_pending_ || state_ != WindowState::kNormal ||
      g_get_monotonic_time() - pending_at_us_ >= kRequestedSizeKeptUs) {
    return;
  }
  outer_size_pending_ = false;
  gtk_window_resize(GTK_WINDOW(window_), ClientWidthFor(pending_width_),
                    ClientHeightFor(pending_height_));
  if (geometry_.centered) CenterOnMonitor();
}

void GtkMainWindow::GetSize(int* width, int* height) const {
  if (window_ != nullptr) {
    gtk_window_get_size(GTK_WINDOW(window_), width, height);
    *width += frame_width_;
    *height += frame_height_;
    // A normal window's size asked for and not yet applied is the one the page must see.
    if (size_requested_ && state_ == WindowState::kNormal && gtk_widget_get_mapped(window_) &&
        g_get_monotonic_time() - requested_at_us_ < kRequestedSizeKeptUs &&
        (*width != requested_width_ || *height != requested_height_)) {
      *width = requested_width_;
      *height = requested_height_;
    }
  } else {
    *width = last_width_;
    *height = last_height_;
  }
}

void GtkMainWindow::SetBorderStyle(BorderStyle style) {
  if (window_ == nullptr) return;
  GtkWindow* window = GTK_WINDOW(window_);
  bool decorated = true, resizable = false;
  GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
  switch (style) {
    case BorderStyle::kNone:
      decorated = false;
      break;
    case BorderStyle::kSingle:
      break;
    case BorderStyle::kSizeable:
      resizable = true;
      break;
    case BorderStyle::kDialog:
      hint = GDK_WINDOW_TYPE_HINT_DIALOG;
      break;
    case BorderStyle::kToolWindow:
      hint = GDK_WINDOW_TYPE_HINT_UTILITY;
      break;
    case BorderStyle::kSizeToolWindow:
      hint = GDK_WINDOW_TYPE_HINT_UTILITY;
      resizable = true;
      break;
  }
  border_resizable_ = resizable;
  if (gtk_window_get_decorated(window) != decorated) {
    // The window keeps its outer size; the page gets the room the new frame leaves.
    int width = 0, height = 0;
    GetSize(&width, &height);
    KeepOuterSize(width, height);
  }
  gtk_window_set_decorated(window, decorated);
  // A maximized or full-screen window stays resizable: window managers refuse to maximize a
  // window of fixed size, while the style only fixes what the user may drag.
  gtk_window_set_resizable(window, resizable || state_ == WindowState::kMaximized ||
                                       state_ == WindowState::kFullScreen);
  // Updated on a shown window as well; window managers follow the change.
  gtk_window_set_type_hint(window, hint);
}

void GtkMainWindow::SetState(WindowState state) {
  state_ = state;
  if (state != WindowState::kNormal) outer_size_pending_ = false;
  if (window_ == nullptr) return;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_resizable(window, border_resizable_ || state == WindowState::kMaximized ||
                                       state == WindowState::kFullScreen);
  switch (state) {
    case WindowState::kNormal:
      gtk_window_unfullscreen(window);
      gtk_window_unmaximize(window);
      gtk_window_deiconify(window);
      break;
    case WindowState::kMinimized:
      gtk_window_iconify(window);
      break;
    case WindowState::kMaximized:
      gtk_window_unfullscreen(window);
      gtk_window_deiconify(window);
      gtk_window_maximize(window);
      break;
    case WindowState::kFullScreen:
      gtk_window_deiconify(window);
      gtk_window_fullscreen(window);
      break;
  }
}

WindowState GtkMainWindow::State() const { return state_; }

void GtkMainWindow::SetStayOnTop(bool on_top) {
  if (window_ != nullptr) gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
}

void GtkMainWindow::Show() {
  if (window_ != nullptr) gtk_widget_show(window_);
}

void GtkMainWindow::GetPosition(int* left, int* top) const {
  // A Wayland client never learns where its window is: what was asked is all there is.
  if (window_ != nullptr && IsX11Display(gtk_widget_get_display(window_))) {
    gtk_window_get_position(GTK_WINDOW(window_), left, top);
  } else {
    *left = geometry_.left;
    *top = geometry_.top;
  }
}

void GtkMainWindow::Present() {
  if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
}

void GtkMainWindow::Hide() {
  if (window_ != nullptr) gtk_widget_hide(window_);
}

bool GtkMainWindow::CloseQueryAllows() {
  return CallGuarded(kGtkPort, "the main window's close query", false,
                     [this] { return delegate_->OnCloseQuery(); });
}

void GtkMainWindow::RequestClose() {
  if (window_ != nullptr && CloseQueryAllows()) gtk_widget_destroy(window_);
}

void GtkMainWindow::ShowProgressBar(bool visible) {
  if (content_box_ == nullptr) return;
  if (progress_bar_ == nullptr) {
    if (!visible) return;
    progress_bar_ = gtk_progress_bar_new();
    gtk_widget_set_size_request(progress_bar_, -1, 4);
    gtk_box_pack_end(GTK_BOX(content_box_), progress_bar_, FALSE, FALSE, 0);
  }
  if (visible) {
    gtk_widget_show(progress_bar_);
    if (pulse_source_ == 0) {
      pulse_source_ = g_timeout_add(
          100,
          [](gpointer bar) -> gboolean {
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
            return G_SOURCE_CONTINUE;
          },
          progress_bar_);
    }
  } else {
    gtk_widget_hide(progress_bar_);
    if (pulse_source_ != 0) g_source_remove(pulse_source_);
    pulse_source_ = 0;
  }
}

void* GtkMainWindow::NativeHandle() { return window_; }

gboolean GtkMainWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  // FALSE lets GTK go on and destroy the window; TRUE keeps it.
  return static_cast<GtkMainWindow*>(self)->CloseQueryAllows() ? FALSE : TRUE;
}

void GtkMainWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  window->GetSize(&window->last_width_, &window->last_height_);
  window->window_ = nullptr;
  window->content_box_ = nullptr;
  window->progress_bar_ = nullptr;
  if (window->pulse_source_ != 0) g_source_remove(window->pulse_source_);
  window->pulse_source_ = 0;
  CallGuarded(kGtkPort, "the main window's close report",
              [window] { window->delegate_->OnClosed(); });
}

gboolean GtkMainWindow::OnWindowStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // Focus and tiling changes arrive here too; only these three make a state.
  constexpr int kStateFlags =
      GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
  if ((event->changed_mask & kStateFlags) == 0) return FALSE;
  auto* window = static_cast<GtkMainWindow*>(self);
  const WindowState state = StateOfFlags(event->new_window_state);
  window->state_ = state;  // the window manager's verdict overrides the request
  if (state != window->reported_state_) {
    window->reported_state_ = state;
    CallGuarded(kGtkPort, "the main window's state report",
                [window, state] { window->delegate_->OnStateChanged(state); });
  }
  return FALSE;
}

gboolean GtkMainWindow::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  CallGuarded(kGtkPort, "the main window's activation report",
              [window] { window->delegate_->OnActivated(); });
  return FALSE;
}

gboolean GtkMainWindow::OnFrameMayChange(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  // A size asked for before the window was shown waits from the moment it is mapped.
  if (event->type == GDK_MAP && window->outer_size_pending_) {
    window->pending_at_us_ = g_get_monotonic_time();
  }
  window->UpdateFrame();
  return FALSE;
}

void GtkMainWindow::OnSizeAllocate(GtkWidget* widget, GdkRectangle*, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  if (window->size_requested_ && width + window->frame_width_ == window->requested_width_ &&
      height + window->frame_height_ == window->requested_height_) {
    window->size_requested_ = false;  // granted
  }
  if (width == window->reported_width_ && height == window->reported_height_) return;
  window->reported_width_ = width;
  window->reported_height_ = height;
  CallGuarded(kGtkPort, "the main window's size report",
              [window, width, height] { window->delegate_->OnResized(width, height); });
}

}  // namespace lumo::port
