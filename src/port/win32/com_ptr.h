// ComPtr: one counted reference to a COM interface, released when the pointer goes away.
//
// Construction from a raw pointer takes a new reference (AddRef); Attach adopts one the caller
// already owns (an object fresh from `new`, an out-parameter the callee AddRef'd). put() hands
// the address to an out-parameter after releasing what was held. As() asks the object for
// another interface by its `kIid`.
// Any thread; a ComPtr itself is not synchronised.
#pragma once

#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace lumo::port::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): reads as a null pointer
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <typename U>
  ComPtr(const ComPtr<U>& other) : ComPtr(other.get()) {}  // NOLINT: an upcast, as for T*
  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }

  // Adopts a reference the caller owns.
  static ComPtr Attach(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases what is held and returns the address an out-parameter writes its new reference to.
  T** put() {
    reset();
    return &p_;
  }
  // Gives up the reference without releasing it.
  T* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // QueryInterface for U; `out` stays empty when the object does not implement U.
  template <typename U>
  ::HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIid, reinterpret_cast<void**>(out->put()));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace lumo::port::win32
