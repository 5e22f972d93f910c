// The Windows runtime's own resources, read back through the system's resource functions: the
// page script LUMO_EXTERNAL_JAVASCRIPT is the script the runtime gives every page, and the
// manifest asks for what the window code relies on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "bridge/page_script.h"
#include "port/os/win32_text.h"

namespace lumo {
namespace {

std::string Resource(HMODULE module, const wchar_t* name, const wchar_t* type) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  return bytes != nullptr ? std::string(static_cast<const char*>(bytes),
                                        SizeofResource(module, found))
                          : std::string();
}

TEST(RuntimeResourcesWineTest, ThePageScriptAndTheManifestAreInTheRuntime) {
  HMODULE runtime = LoadLibraryExW(os::Widen(LUMO_RUNTIME_PATH).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(runtime, nullptr) << os::Win32ErrorText(GetLastError());

  const std::string script = Resource(runtime, L"LUMO_EXTERNAL_JAVASCRIPT", MAKEINTRESOURCEW(10));
  ASSERT_FALSE(script.empty()) << "no LUMO_EXTERNAL_JAVASCRIPT resource";
  EXPECT_TRUE(script == LumoBridgeScript())
      << "the resource (" << script.size() << " bytes) is not the script pages get ("
      << LumoBridgeScript().size() << " bytes)";

  const std::string manifest = Resource(runtime, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("asInvoker"), std::string::npos);
  FreeLibrary(runtime);
}

}  // namespace
}  // namespace lumo
