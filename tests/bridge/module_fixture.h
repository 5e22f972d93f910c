// A bridge module wired to fakes, for the tests of the handler groups: the headless platform, a
// fake main window and page form, and an archive (runtime mode). Call() sends one request the way
// the page does and answers the reply posted for it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bridge/bridge_fakes.h"
#include "bridge/bridge_module.h"
#include "fakes/headless_platform.h"

namespace lumo::testing {

struct ModuleReply {
  bool success = false;
  nlohmann::json result;
};

class ModuleFixture : public ::testing::Test {
 protected:
  static constexpr char kUuid[] = "0f8e4b1c-2d3a-4b5c-9d6e-7f8091a2b3c4";

  ModuleFixture() {
    module_ = std::make_unique<BridgeModule>(platform_);
    module_->SetBrowserForm(&browser_);
    module_->SetMainForm(&main_form_);
    module_->SetProjectINI(&settings_);
    module_->SetExeZip(&archive_);  // runtime mode unless a test unsets it
  }

  // Sends request `id` with `data` (any JSON; normally an object) and answers the reply posted
  // for it, or none when nothing was posted. A second reply to the same request fails the test.
  std::optional<ModuleReply> Call(int32_t id,
                                  const nlohmann::json& data = nlohmann::json::object()) {
    const size_t before = posted().size();
    module_->EdgeBrowserWebMessageReceived(
        FakeWebMessage::Json(nlohmann::json{{"id", id}, {"uuid", kUuid}, {"data", data}}.dump()));
    module_->platform().ProcessPendingEvents();  // the handler runs from the UI loop
    return ReplySince(before);
  }

  // As Call, for a handler that answers later: runs the platform's posted tasks until the reply
  // arrives (or 20 seconds pass).
  std::optional<ModuleReply> CallAndWait(int32_t id, const nlohmann::json& data) {
    const size_t before = posted().size();
    module_->EdgeBrowserWebMessageReceived(
        FakeWebMessage::Json(nlohmann::json{{"id", id}, {"uuid", kUuid}, {"data", data}}.dump()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (posted().size() == before && std::chrono::steady_clock::now() < deadline) {
      platform_.ProcessPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ReplySince(before);
  }

  const std::vector<std::string>& posted() const { return browser_.web_view->posted; }

  port::HeadlessPlatform platform_;
  ZipArchive archive_;
  AppSettings settings_;
  FakeBrowserForm browser_;
  FakeMainForm main_form_;
  std::unique_ptr<BridgeModule> module_;

 private:
  std::optional<ModuleReply> ReplySince(size_t before) const {
    EXPECT_LE(posted().size(), before + 1) << "more than one reply to one request";
    if (posted().size() <= before) return std::nullopt;
    const nlohmann::json reply = nlohmann::json::parse(posted()[before], nullptr, false);
    EXPECT_TRUE(reply.is_object()) << posted()[before];
    if (!reply.is_object()) return std::nullopt;
    EXPECT_EQ(reply.value("uuid", ""), kUuid);
    return ModuleReply{reply.value("success", false), reply["result"]};
  }
};

// Shorthands for expectations on a reply.
inline ModuleReply Success(const nlohmann::json& result) { return {true, result}; }
inline ModuleReply Failure(const std::string& text) { return {false, text}; }
inline bool operator==(const ModuleReply& a, const ModuleReply& b) {
  return a.success == b.success && a.result == b.result;
}
inline std::ostream& operator<<(std::ostream& out, const ModuleReply& reply) {
  return out << (reply.success ? "success " : "failure ") << reply.result.dump();
}
inline std::ostream& operator<<(std::ostream& out, const std::optional<ModuleReply>& reply) {
  if (!reply) return out << "no reply";
  return out << *reply;
}

}  // namespace lumo::testing
