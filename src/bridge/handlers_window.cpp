// Application and window functions: full screen, arguments, the version, and the main window's
// style, state, title, zoom, bounds and border. None of them has a failure reply of its own; a
// value that is not recognised leaves the window as it is.
#include <clocale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_module.h"

namespace lumo {
namespace {

struct BorderName {
  port::BorderStyle style;
  std::string_view name;
};

// In the order of the border-style values 0 to 5.
constexpr BorderName kBorderNames[] = {
    {port::BorderStyle::kNone, "none"},
    {port::BorderStyle::kSingle, "single"},
    {port::BorderStyle::kSizeable, "sizeable"},
    {port::BorderStyle::kDialog, "dialog"},
    {port::BorderStyle::kToolWindow, "toolwindow"},
    {port::BorderStyle::kSizeToolWindow, "sizetoolwindow"},
};

std::string_view BorderStyleName(port::BorderStyle style) {
  for (const BorderName& border : kBorderNames) {
    if (border.style == style) return border.name;
  }
  return "sizeable";
}

// Compared exactly, with case.
std::optional<port::BorderStyle> BorderStyleFromName(std::string_view name) {
  for (const BorderName& border : kBorderNames) {
    if (border.name == name) return border.style;
  }
  return std::nullopt;
}

// The settings' border, which full screen returns to; a value outside the six styles counts as
// the default, sizeable.
port::BorderStyle SettingsBorder(const AppSettings* settings) {
  const int value = settings != nullptr ? settings->Read(app_keys::kWindowBorder) : 2;
  if (value < 0 || value > 5) return port::BorderStyle::kSizeable;
  return static_cast<port::BorderStyle>(value);
}

// The user's decimal separator, as the C library's locale has it (the port sets the locale from
// the user's settings at start-up).
char LocaleDecimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr ||
      conventions->decimal_point[0] == '\0') {
    return '.';
  }
  return conventions->decimal_point[0];
}

}  // namespace

// ---- Application -----------------------------------------------------------------------------

BridgeReply BridgeModule::CallAppEnterFullscreen(const BridgeRequest&) {
  if (!in_fullscreen_) {
    in_fullscreen_ = true;
    if (main_form_ != nullptr) {
      // The system's own full screen: the whole monitor, above panels and task bars. The
      // border goes too, so that getBorder answers "none" meanwhile.
      main_form_->SetBorder(port::BorderStyle::kNone);
      main_form_->SetState(port::WindowState::kFullScreen);
    }
  }
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallAppExitFullscreen(const BridgeRequest&) {
  if (in_fullscreen_) {
    in_fullscreen_ = false;
    if (main_form_ != nullptr) {
      main_form_->SetState(port::WindowState::kNormal);
      main_form_->SetBorder(SettingsBorder(project_ini_));
    }
  }
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallAppGetArgs(const BridgeRequest&) {
  std::vector<std::string> arguments{platform_.ExecutablePath()};
  for (const std::string& argument : platform_.CommandLineArguments()) {
    arguments.push_back(argument);
  }
  return BridgeReply::StringArray(arguments);
}

// The settings' Version when set; else the version information of the executable, which the
// packager writes on Windows; else "".
BridgeReply BridgeModule::CallAppGetVersion(const BridgeRequest&) {
  std::string version =
      project_ini_ != nullptr ? project_ini_->Read(app_keys::kVersion) : std::string();
  if (version.empty() && !platform_.ExecutableProductVersion(&version).ok()) version.clear();
  return BridgeReply::String(version);
}

// ---- Window ----------------------------------------------------------------------------------

BridgeReply BridgeModule::CallWindowGetStyle(const BridgeRequest&) {
  const bool on_top = main_form_ != nullptr && main_form_->StaysOnTop();
  return BridgeReply::String(on_top ? "ontop" : "normal");
}

BridgeReply BridgeModule::CallWindowSetStyle(const BridgeRequest& request) {
  const std::string style = ReadArgString(request.data, "style", "normal");
  if (main_form_ != nullptr) main_form_->SetStaysOnTop(style == "ontop");
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallWindowGetState(const BridgeRequest&) {
  const port::WindowState state =
      main_form_ != nullptr ? main_form_->State() : port::WindowState::kNormal;
  switch (state) {
    case port::WindowState::kMinimized:
      return BridgeReply::String("minimized");
    case port::WindowState::kMaximized:
    case port::WindowState::kFullScreen:  // the page's API has no word of its own for it
      return BridgeReply::String("maximized");
    case port::WindowState::kNormal:
      break;
  }
  return BridgeReply::String("normal");
}

BridgeReply BridgeModule::CallWindowSetState(const BridgeRequest& request) {
  const std::string state = ReadArgString(request.data, "state", "normal");
  if (main_form_ == nullptr) return BridgeReply::True();
  // While the tray icon is shown, a minimized window leaves the taskbar and comes back from it.
  const bool tray_visible = platform_.TrayIconVisible();
  if (state == "normal" || state == "maximized") {
    main_form_->SetState(state == "normal" ? port::WindowState::kNormal
                                           : port::WindowState::kMaximized);
    if (tray_visible) {
      main_form_->Show();
      main_form_->BringToFront();
    }
  } else if (state == "minimized") {
    main_form_->SetState(port::WindowState::kMinimized);
    if (tray_visible) main_form_->Hide();
  }
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallWindowGetTitle(const BridgeRequest&) {
  return BridgeReply::String(main_form_ != nullptr ? main_form_->Caption() : std::string());
}

BridgeReply BridgeModule::CallWindowSetTitle(const BridgeRequest& request) {
  const std::string title = ReadArgString(request.data, "title");
  if (main_form_ != nullptr) main_form_->SetCaption(title);
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallWindowGetZoom(const BridgeRequest&) {
  const double factor = browser_form_ != nullptr ? browser_form_->ZoomFactor() : 1.0;
  return BridgeReply::String(FormatZoomFactor(factor, LocaleDecimalSeparator()));
}

BridgeReply BridgeModule::CallWindowSetZoom(const BridgeRequest& request) {
  const std::optional<double> factor = ParseZoomFactor(ReadArgString(request.data, "factor"));
  if (browser_form_ != nullptr) browser_form_->SetZoomFactor(factor.value_or(1.0));
  return BridgeReply::Boolean(factor.has_value());
}

BridgeReply BridgeModule::CallWindowGetSize(const BridgeRequest&) {
  const WindowBounds bounds = main_form_ != nullptr ? main_form_->Bounds() : WindowBounds{};
  return BridgeReply::Success("{\"top\": " + std::to_string(bounds.top) +
                              ", \"left\": " + std::to_string(bounds.left) +
                              ", \"width\": " + std::to_string(bounds.width) +
                              ", \"height\": " + std::to_string(bounds.height) + "}");
}

BridgeReply BridgeModule::CallWindowSetSize(const BridgeRequest& request) {
  if (main_form_ == nullptr) return BridgeReply::True();
  WindowBounds bounds = main_form_->Bounds();
  // An absent member keeps the window's current value.
  const auto read = [&request](std::string_view name, int current) {
    return HasArg(request.data, name) ? LeadingInteger(ReadArgString(request.data, name)) : current;
  };
  bounds.top = read("top", bounds.top);
  bounds.left = read("left", bounds.left);
  bounds.width = read("width", bounds.width);
  bounds.height = read("height", bounds.height);
  main_form_->SetBounds(bounds);
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallWindowGetBorder(const BridgeRequest&) {
  const port::BorderStyle border =
      main_form_ != nullptr ? main_form_->Border() : port::BorderStyle::kSizeable;
  return BridgeReply::String(BorderStyleName(border));
}

BridgeReply BridgeModule::CallWindowSetBorder(const BridgeRequest& request) {
  const std::optional<port::BorderStyle> border =
      BorderStyleFromName(ReadArgString(request.data, "border", "sizeable"));
  if (border && main_form_ != nullptr) main_form_->SetBorder(*border);
  return BridgeReply::True();
}

}  // namespace lumo
