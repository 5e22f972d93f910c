// MakeCallback: a completion or event handler object (any single-Invoke interface of
// webview2_api.h) that forwards Invoke to a C++ callable.
//
// The handler keeps the callable (and whatever it captured) until the runtime releases the
// handler. An exception escaping the callable never crosses back into the runtime: Invoke
// answers E_UNEXPECTED instead. The callable runs on whatever thread the runtime invokes the
// handler on (the thread that created the environment, for WebView2).
#pragma once

#include <functional>
#include <utility>

#include "port/win32/com_object.h"
#include "port/win32/com_ptr.h"

namespace lumo::port::win32 {

namespace internal {

// Reads the parameter list off Handler::Invoke.
template <typename Method>
struct InvokeSignature;

template <typename Handler, typename... Args>
struct InvokeSignature<::HRESULT (STDMETHODCALLTYPE Handler::*)(Args...)> {
  using Function = std::function<::HRESULT(Args...)>;

  class Object final : public ComObject<Handler> {
   public:
    explicit Object(Function function) : function_(std::move(function)) {}
    ::HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
      if (!function_) return S_OK;
      try {
        return function_(args...);
      } catch (...) {
        return E_UNEXPECTED;
      }
    }

   private:
    Function function_;
  };
};

}  // namespace internal

// `function` is called with Invoke's arguments and returns Invoke's HRESULT.
template <typename Handler, typename Function>
ComPtr<Handler> MakeCallback(Function&& function) {
  using Signature = internal::InvokeSignature<decltype(&Handler::Invoke)>;
  using Object = typename Signature::Object;
  return ComPtr<Handler>::Attach(
      new Object(typename Signature::Function(std::forward<Function>(function))));
}

}  // namespace lumo::port::win32
