// Main menu, tray menu and notification functions: menus built from the page's JSON, the tray
// icon, and system notifications whose clicks come back to the page.
//
// The module keeps both menus (BridgeMenu) and gives the platform the whole menu after every
// change; the platform reports clicks to the module's forwarders, which run the page's
// lumo.events handlers. A main menu is attached to the main window by the first setItems and
// stays attached, also when later calls leave it empty.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bridge/bridge_module.h"
#include "util/stream.h"
#include "util/utf8_path.h"

namespace lumo {
namespace {

// The whole file, or empty when it is no regular file or cannot be read.
std::string ReadImageFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = PathFromUtf8(path);
  if (path.empty() || !std::filesystem::is_regular_file(file, error)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---- Forwarders ------------------------------------------------------------------------------

class BridgeModule::PageEventForwarders {
 public:
  explicit PageEventForwarders(BridgeModule& module)
      : module_(&module), main_menu_(*this), tray_(*this), notifications_(*this) {}

  port::MenuDelegate* MainMenu() {
    handed_out_ = true;
    return &main_menu_;
  }
  port::TrayDelegate* Tray() {
    handed_out_ = true;
    return &tray_;
  }
  port::NotificationDelegate* Notifications() {
    handed_out_ = true;
    return &notifications_;
  }

  // From now on events go nowhere.
  void Detach() { module_ = nullptr; }
  bool handed_out() const { return handed_out_; }

 private:
  class MainMenuForwarder final : public port::MenuDelegate {
   public:
    explicit MainMenuForwarder(PageEventForwarders& owner) : owner_(owner) {}
    void OnMenuItemClicked(int id) override {
      if (owner_.module_ != nullptr) owner_.module_->MainMenuItemClick(id);
    }

   private:
    PageEventForwarders& owner_;
  };

  class TrayForwarder final : public port::TrayDelegate {
   public:
    explicit TrayForwarder(PageEventForwarders& owner) : owner_(owner) {}
    void OnMenuItemClicked(int id) override {
      if (owner_.module_ != nullptr) owner_.module_->TrayMenuItemClick(id);
    }
    void OnTrayIconClicked() override {
      if (owner_.module_ != nullptr) owner_.module_->TrayIconClick();
    }

   private:
    PageEventForwarders& owner_;
  };

  class NotificationForwarder final : public port::NotificationDelegate {
   public:
    explicit NotificationForwarder(PageEventForwarders& owner) : owner_(owner) {}
    void OnNotificationClicked(const std::string& name) override {
      if (owner_.module_ != nullptr) {
        owner_.module_->NotificationCenterReceiveLocalNotification(name);
      }
    }

   private:
    PageEventForwarders& owner_;
  };

  BridgeModule* module_;
  bool handed_out_ = false;
  MainMenuForwarder main_menu_;
  TrayForwarder tray_;
  NotificationForwarder notifications_;
};

namespace {

// Forwarders that a platform may still hold after their module died: a main menu on a window
// that outlives the module, a notification still on screen. They are a few bytes each, stay
// until the process ends and report nothing. UI thread only, as every module.
std::vector<std::shared_ptr<void>>& RetiredForwarders() {
  static auto* retired = new std::vector<std::shared_ptr<void>>();
  return *retired;
}

}  // namespace

std::shared_ptr<BridgeModule::PageEventForwarders> BridgeModule::MakePageEventForwarders(
    BridgeModule& module) {
  return std::make_shared<PageEventForwarders>(module);
}

std::string BridgeModule::ApplicationTitle(const port::Platform& platform) {
  return PathToUtf8(PathFromUtf8(platform.ExecutablePath()).stem());
}

void BridgeModule::ReleaseMenus() noexcept {
  try {
    // A visible tray icon leaves the notification area with the module, and its menu with it.
    if (tray_icon_shown_) platform_.HideTrayIcon();
    if (!tray_menu_.Items().empty()) platform_.SetTrayMenu({});
  } catch (...) {
    // The module is going away; the platform keeps what it could not release.
  }
  if (forwarders_ == nullptr) return;
  forwarders_->Detach();
  if (forwarders_->handed_out()) RetiredForwarders().push_back(std::move(forwarders_));
}

// ---- Images ----------------------------------------------------------------------------------

std::string BridgeModule::LoadMenuImageBytes(const std::string& name) const {
  if (name.empty()) return {};
  // The full entry name, not relative to the application's folder in the archive; in dev mode
  // the project's folder stands for that folder.
  if (const std::string dev_path = DevFolderPath(name); !dev_path.empty()) {
    std::string bytes = ReadImageFile(dev_path);
    if (!bytes.empty()) return bytes;
  }
  if (exe_zip_ != nullptr && exe_zip_->FindFile(name) >= 0) {
    MemoryStream bytes;
    exe_zip_->ExtractToStream(name, bytes);
    return bytes.ToString();
  }
  // The name appended to the executable's folder, then the name as a path of its own.
  const std::string app_dir =
      browser_form_ != nullptr ? browser_form_->AppDirPath() : std::string();
  if (!app_dir.empty()) {
    std::string bytes = ReadImageFile(app_dir + name);
    if (!bytes.empty()) return bytes;
  }
  return ReadImageFile(name);
}

// ---- Menus -----------------------------------------------------------------------------------

Status BridgeModule::ShowMenu(const BridgeMenu& menu) {
  if (&menu == &tray_menu_) return platform_.SetTrayMenu(menu.Items());
  // A module hosted without a window keeps its menu without showing it.
  if (!main_menu_attached_ || main_form_ == nullptr) return Status::Ok();
  port::NativeWindow* window = main_form_->NativeWindow();
  if (window == nullptr) return Status::Ok();
  return platform_.SetMainMenu(window, menu.Items(), forwarders_->MainMenu());
}

BridgeReply BridgeModule::SetMenuItems(BridgeMenu& menu, const BridgeRequest& request) {
  const std::string items = ReadArgString(request.data, "items");
  if (items.empty()) return BridgeReply::Failure(kMissingMenuItems);
  // From the first call on the window shows the menu bar, whatever the items turn out to be.
  if (&menu == &main_menu_) main_menu_attached_ = true;
  const MenuImageLoader load_image = [this](const std::string& name) {
    return LoadMenuImageBytes(name);
  };
  std::string failure;
  try {
    failure = menu.SetItems(items, load_image);
  } catch (...) {
    ShowMenu(menu);  // the items built before the fault stay, on screen too
    throw;
  }
  const Status shown = ShowMenu(menu);
  if (!failure.empty()) return BridgeReply::Failure(failure);
  if (!shown.ok()) return BridgeReply::Failure(shown.message());
  return BridgeReply::True();
}

BridgeReply BridgeModule::UpdateMenuItem(BridgeMenu& menu, const BridgeRequest& request) {
  const std::string id_text = ReadArgString(request.data, "id");
  if (id_text.empty()) return BridgeReply::Failure(kMissingItemId);
  const std::optional<int32_t> id = TextToInt32(id_text);
  if (!id || *id == -1) return BridgeReply::Failure(kWrongItemId);
  if (menu.Items().empty()) return BridgeReply::Failure(kNoMenuItems);
  const std::string caption = ReadArgString(request.data, "caption");
  const std::string enabled = ReadArgString(request.data, "enabled");
  const std::string image = ReadArgString(request.data, "image");
  const MenuImageLoader load_image = [this](const std::string& name) {
    return LoadMenuImageBytes(name);
  };
  bool found = false;
  try {
    found = menu.UpdateItem(*id, caption, enabled, image, load_image);
  } catch (...) {
    ShowMenu(menu);  // a caption changed before the fault stays
    throw;
  }
  // An ID that no item has changes nothing and is still answered true.
  if (found) {
    const Status shown = ShowMenu(menu);
    if (!shown.ok()) return BridgeReply::Failure(shown.message());
  }
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallMainMenuSetItems(const BridgeRequest& request) {
  return SetMenuItems(main_menu_, request);
}

BridgeReply BridgeModule::CallMainMenuUpdateItem(const BridgeRequest& request) {
  return UpdateMenuItem(main_menu_, request);
}

BridgeReply BridgeModule::CallTrayMenuSetItems(const BridgeRequest& request) {
  return SetMenuItems(tray_menu_, request);
}

BridgeReply BridgeModule::CallTrayMenuUpdateItem(const BridgeRequest& request) {
  return UpdateMenuItem(tray_menu_, request);
}

// ---- Tray icon -------------------------------------------------------------------------------

BridgeReply BridgeModule::CallTrayMenuShowIcon(const BridgeRequest&) {
  // The icon's picture is the platform's default for the application ("" asks for it).
  const Status shown = platform_.ShowTrayIcon(tray_tooltip_, "", forwarders_->Tray());
  if (!shown.ok()) return BridgeReply::Failure(shown.message());
  tray_icon_shown_ = true;
  return BridgeReply::True();
}

BridgeReply BridgeModule::CallTrayMenuHideIcon(const BridgeRequest&) {
  const Status hidden = platform_.HideTrayIcon();
  if (!hidden.ok()) return BridgeReply::Failure(hidden.message());
  tray_icon_shown_ = false;
  return BridgeReply::True();
}

// ---- Notifications ---------------------------------------------------------------------------

BridgeReply BridgeModule::CallSystemNotification(const BridgeRequest& request) {
  port::NotificationSpec notification;
  notification.name = ReadArgString(request.data, "name");
  notification.title = ReadArgString(request.data, "title");
  notification.body = ReadArgString(request.data, "body");
  // A platform without a notification service (or one that refuses) answers false, not a failure.
  const Status shown = platform_.ShowNotification(notification, forwarders_->Notifications());
  return BridgeReply::Boolean(shown.ok());
}

}  // namespace lumo
