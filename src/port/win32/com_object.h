// ComObject: the IUnknown half of a class that implements COM interfaces of webview2_api.h.
//
// A class derives from ComObject<I1, I2, ...> and implements the interfaces' own methods;
// ComObject supplies a thread-safe reference count (starting at one, for the creator) and a
// QueryInterface that answers IUnknown and each listed interface by its `kIid`. MakeCom creates
// such an object and returns the creator's reference. The object deletes itself when the last
// reference goes; its destructor is virtual, which appends a slot after the interfaces' own and
// leaves their vtable layout untouched.
// Any thread may AddRef and Release; everything else is the implementing class's business.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <utility>

#include "port/win32/com_ptr.h"

namespace lumo::port::win32 {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, First::kIid)) {
      *out = static_cast<First*>(this);
    } else {
      // The first of the other interfaces whose IID matches, if any.
      (void)((IsEqualIID(iid, Rest::kIid) ? (*out = static_cast<Rest*>(this), true) : false) ||
             ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// Creates a T (a ComObject) and returns the creator's reference as a pointer to its first
// interface, or to T itself when asked.
template <typename T, typename... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>::Attach(new T(std::forward<Args>(args)...));
}

}  // namespace lumo::port::win32
