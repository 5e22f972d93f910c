// What the bridge asks of the windows it serves, as two small interfaces so that the dispatcher
// and its handlers run (and are tested) without a real window or browser:
// - BridgeMainForm: the main window the window functions act on (`MainForm`);
// - BridgeBrowserForm: the page form that hosts the browser control (`BrowserForm`): the web
//   view replies and event scripts go to, the zoom, the keyboard focus, the executable's folder.
//
// The main window implements the first and its page form the second (one object may implement
// both). The bridge borrows them; they must outlive it or be unset first. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "port/engine.h"
#include "port/port.h"

namespace lumo {

// A window's outer rectangle in pixels, the frame included: left and top are its top-left corner
// on the screen, width and height its size. The page has the room the frame leaves. On Wayland,
// where a client never learns its frame or place, left and top are the ones last asked for and
// the frame counts as none.
struct WindowBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

class BridgeMainForm {
 public:
  virtual ~BridgeMainForm() = default;

  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Whether the window stays above other windows.
  virtual bool StaysOnTop() const = 0;
  virtual void SetStaysOnTop(bool on_top) = 0;
  virtual port::WindowState State() const = 0;
  virtual void SetState(port::WindowState state) = 0;
  virtual port::BorderStyle Border() const = 0;
  virtual void SetBorder(port::BorderStyle border) = 0;
  virtual WindowBounds Bounds() const = 0;
  // Moves and sizes the window in one operation.
  virtual void SetBounds(const WindowBounds& bounds) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void BringToFront() = 0;
  // The native window a main menu attaches to.
  virtual port::NativeWindow* NativeWindow() = 0;
};

class BridgeBrowserForm {
 public:
  virtual ~BridgeBrowserForm() = default;

  // The browser control's web view; null while it has none (replies and event scripts are
  // then dropped).
  virtual std::shared_ptr<port::WebView> WebView() = 0;
  virtual double ZoomFactor() const = 0;
  virtual void SetZoomFactor(double factor) = 0;
  // Gives the keyboard focus to the window that holds the page form, then to the browser.
  virtual void FocusBrowser() = 0;
  // The folder of the executable, ending with the path delimiter; page paths that are not
  // absolute are resolved against it.
  virtual std::string AppDirPath() const = 0;
};

}  // namespace lumo
