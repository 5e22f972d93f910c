// The main window of the gtk port: a top-level GtkWindow behind the portable
// NativeWindow interface. It reports upward only: a close request (the close
// box, the window manager or RequestClose) asks the delegate's OnCloseQuery
// and closes only on true; the end of the window, state changes and size
// changes are reported to the delegate. It decides nothing itself.
//
// The object owns the GtkWindow: destroying it destroys the window without
// reports (the owner is going away). The window may also end first (a granted
// close); the object then stays usable and its entries do nothing. The
// delegate must outlive the object. GTK must be started. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "port/port.h"

namespace lumo::port {

class GtkMainWindow : public NativeWindow {
 public:
  explicit GtkMainWindow(WindowDelegate* delegate);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  // Whether `window` is the GtkWindow of a live main window (dialogs stay above it).
  static bool IsMainWindow(GtkWindow* window);

  void SetTitle(const std::string& title) override;
  std::string Title() const override;
  // Sizes and constraints are the outer window's, the window manager's frame included, like
  // the position. Until the window manager has framed the window (and on Wayland, where a
  // client never learns its frame) the frame counts as none.
  //
  // Size and constraints at once. `centered` centres the window on its
  // monitor; otherwise the window manager places a window not shown yet, and a
  // shown window moves to left and top.
  void SetGeometry(const WindowGeometry& geometry) override;
  void SetSize(int width, int height) override;
  void GetSize(int* width, int* height) const override;
  void SetBorderStyle(BorderStyle style) override;
  // Asks the window manager; State() answers the request at once and the
  // window manager's verdict once it arrives.
  void SetState(WindowState state) override;
  WindowState State() const override;
  void SetStayOnTop(bool on_top) override;
  // Where the window manager put the frame; the last position asked for once the window ended.
  void GetPosition(int* left, int* top) const override;
  void Show() override;
  void Present() override;
  void Hide() override;
  void RequestClose() override;
  // A marquee bar 4 pixels high at the bottom of the content box.
  void ShowProgressBar(bool visible) override;
  // The GtkWindow (a GtkWidget*); null once the window has ended.
  void* NativeHandle() override;

  // The window's only child: a vertical box where a menu bar and the web view go.
  GtkWidget* ContentBox() const { return content_box_; }

 private:
  static gboolean OnDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnDestroy(GtkWidget* widget, gpointer self);
  static gboolean OnWindowStateEvent(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean OnFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static void OnSizeAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static gboolean OnFrameMayChange(GtkWidget* widget, GdkEvent* event, gpointer self);

  bool CloseQueryAllows();
  void ApplyGeometry();
  void CenterOnMonitor();
  void ApplySizeHints();
  // The client size that makes an outer size of width × height with the frame known now.
  int ClientWidthFor(int width) const { return std::max(width - frame_width_, 1); }
  int ClientHeightFor(int height) const { return std::max(height - frame_height_, 1); }
  // Reads the window manager's frame; when it changed while an outer size waits for it, resizes
  // the client area so the outer size is the one asked for.
  void UpdateFrame();
  // The outer size to give the window once its frame is known or changes, for a short while.
  void KeepOuterSize(int width, int height);

  WindowDelegate* delegate_;
  GtkWidget* window_ = nullptr;       // null once destroyed
  GtkWidget* content_box_ = nullptr;  // owned by window_
  GtkWidget* progress_bar_ = nullptr;  // owned by content_box_, made on first use
  guint pulse_source_ = 0;             // the timer that animates the bar
  std::string title_;
  WindowGeometry geometry_;
  WindowState state_ = WindowState::kNormal;           // requested, then reported
  bool border_resizable_ = true;                       // whether the border style lets users resize
  WindowState reported_state_ = WindowState::kNormal;  // what the delegate last heard
  int reported_width_ = -1, reported_height_ = -1;
  int last_width_ = 0, last_height_ = 0;  // the outer size, answered once the window has ended
  // What the window manager's frame adds around the client area.
  int frame_width_ = 0, frame_height_ = 0;
  // An outer size asked for (or kept over a border change) that the frame still has to be taken
  // from: the frame is only known once the window manager has framed the window.
  bool outer_size_pending_ = false;
  int pending_width_ = 0, pending_height_ = 0;
  gint64 pending_at_us_ = 0;
  // The size last asked for, until the window system applies it: GTK answers the old size until
  // the server's configure notice arrives, so a read right after a resize would go back in time.
  // Kept for kRequestedSizeKeptUs at most, in case the window manager never grants it.
  bool size_requested_ = false;
  int requested_width_ = 0, requested_height_ = 0;
  gint64 requested_at_us_ = 0;
  void RememberRequestedSize(int width, int height);
};

}  // namespace lumo::port
