#include "window/main_window.h"

namespace lumo {

TMainForm::TMainForm(port::Platform& platform, const LoaderGlobals& globals,
                     const AppSettings& settings)
    : platform_(platform), globals_(globals), settings_(settings) {}

Status TMainForm::Show() {
  window_ = platform_.CreateMainWindow(this);
  if (!window_) return Status::NotSupported(platform_.Name() + ": cannot create a window");
  window_->SetTitle(globals_.app_name);

  port::WindowGeometry geometry;
  geometry.top = settings_.Read(app_keys::kTop);
  geometry.left = settings_.Read(app_keys::kLeft);
  geometry.width = settings_.Read(app_keys::kWidth);
  geometry.height = settings_.Read(app_keys::kHeight);
  geometry.max_width = settings_.Read(app_keys::kMaxWidth);
  geometry.max_height = settings_.Read(app_keys::kMaxHeight);
  geometry.min_width = settings_.Read(app_keys::kMinWidth);
  geometry.min_height = settings_.Read(app_keys::kMinHeight);
  geometry.centered = settings_.Read(app_keys::kWindowPosition) == 0;
  window_->SetGeometry(geometry);

  if (settings_.Read(app_keys::kWindowStyle) == 1) {
    window_->SetBorderStyle(port::BorderStyle::kNone);
    window_->SetState(port::WindowState::kMaximized);
  } else {
    const int border = settings_.Read(app_keys::kWindowBorder);
    // Values outside the six border styles leave the default, sizeable.
    if (border >= 0 && border <= 5) window_->SetBorderStyle(static_cast<port::BorderStyle>(border));
    if (settings_.Read(app_keys::kWindowState) == 1) {
      window_->SetState(port::WindowState::kMaximized);
    }
  }
  if (settings_.Read(app_keys::kWindowOrder) == 1) window_->SetStayOnTop(true);
  window_->Show();
  return Status::Ok();
}

bool TMainForm::OnCloseQuery() { return true; }

void TMainForm::OnClosed() { platform_.QuitMessageLoop(); }

}  // namespace lumo
