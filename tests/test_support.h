// Helpers shared by the test binaries: a temporary folder removed at the end
// of the test, whole-file reads and writes, and an environment variable set
// for one scope.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace lumo::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("lumo-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Deterministic pseudo-random bytes for fixtures.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Deterministic text that deflates about as source code does: words and numbers from a small
// vocabulary.
inline std::string SourceText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"const", "return", "value", "index", "render",
                                       "props", "=>",     "function", "{",  "}",
                                       "(",     ")",      ";\n",      "state", "item"};
  std::mt19937 gen(seed);
  std::string text;
  while (text.size() < n) {
    text += kWords[gen() % 15];
    text += gen() % 3 == 0 ? std::to_string(gen() % 100) : " ";
  }
  text.resize(n);
  return text;
}

// Sets (or, given null, removes) an environment variable of this process, which
// the processes it starts inherit, and puts the old value back at the end of
// the scope. Names and values are UTF-8; the Windows tests may pass wide text.
class ScopedEnv {
 public:
#ifdef _WIN32
  using Text = std::wstring;
  ScopedEnv(const char* name, const char* value)
      : ScopedEnv(Wide(name).c_str(), value != nullptr ? Wide(value).c_str() : nullptr) {}
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    // The variable's length first: a value may be up to 32,767 characters.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      const DWORD n = GetEnvironmentVariableW(name, old.data(), size);
      old.resize(n);
      old_ = std::move(old);
    }
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
#else
  using Text = std::string;
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
#endif
  ScopedEnv(const std::string& name, const std::string& value)
      : ScopedEnv(name.c_str(), value.c_str()) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  static std::wstring Wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    return wide;
  }
#endif
  Text name_;
  std::optional<Text> old_;
};

// Several variables set for one scope, restored in the reverse order.
class ScopedEnvironment {
 public:
  template <typename Name, typename Value>
  void Set(const Name& name, const Value& value) {
    variables_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  ~ScopedEnvironment() {
    while (!variables_.empty()) variables_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> variables_;
};

}  // namespace lumo::testing
