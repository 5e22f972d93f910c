#include "port/win32/win32_menus.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "port/os/win32_text.h"
#include "util/stream.h"

namespace lumo::port::win32 {
namespace {

// Our own copies of the two identifiers WIC exports as data, so that no import library of WIC
// is needed: the imaging factory's class and the 32-bit BGRA pixel formats.
constexpr GUID kWicImagingFactoryClass = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID kWicFormat32bppPBGRA = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};
constexpr GUID kWicFormat32bppBGRA = {
    0x6fddc323, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};

// Releases a COM pointer when leaving the scope.
template <typename T>
class Released {
 public:
  Released() = default;
  ~Released() {
    if (ptr_ != nullptr) ptr_->Release();
  }
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;
  T** Out() { return &ptr_; }
  T* operator->() const { return ptr_; }
  T* Get() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

// COM for the current thread while decoding: the platform normally has it started already; a
// call made before (or without) it starts and ends its own apartment.
class ComScope {
 public:
  ComScope() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (started_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool started_;
};

// The frame that draws best at `size`: the smallest at least that large, else the largest (an
// icon file holds several; other formats one).
HRESULT BestFrame(IWICBitmapDecoder* decoder, int size, IWICBitmapFrameDecode** best) {
  UINT count = 0;
  HRESULT hr = decoder->GetFrameCount(&count);
  if (FAILED(hr) || count <= 1) return decoder->GetFrame(0, best);
  UINT chosen = 0, chosen_width = 0;
  for (UINT i = 0; i < count; ++i) {
    Released<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(i, frame.Out())) || FAILED(frame->GetSize(&width, &height))) {
      continue;
    }
    const UINT wanted = static_cast<UINT>(size);
    const bool better = chosen_width == 0 ||
                        (width >= wanted && (chosen_width < wanted || width < chosen_width)) ||
                        (width < wanted && chosen_width < wanted && width > chosen_width);
    if (better) {
      chosen = i;
      chosen_width = width;
    }
  }
  return decoder->GetFrame(chosen, best);
}

HBITMAP DecodeWithWic(const std::string& bytes, int size, bool premultiplied) {
  Released<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(kWicImagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IWICImagingFactory),
                              reinterpret_cast<void**>(factory.Out())))) {
    return nullptr;
  }
  Released<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                          static_cast<DWORD>(bytes.size())))) {
    return nullptr;
  }
  Released<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Out()))) {
    return nullptr;
  }
  Released<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
  if (FAILED(BestFrame(decoder.Get(), size, frame.Out())) ||
      FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) {
    return nullptr;
  }
  // Into size × size with the proportions kept.
  UINT target_width = static_cast<UINT>(size), target_height = static_cast<UINT>(size);
  if (width > height) {
    target_height = std::max<UINT>(
        1, static_cast<UINT>(MulDiv(size, static_cast<int>(height), static_cast<int>(width))));
  } else if (height > width) {
    target_width = std::max<UINT>(
        1, static_cast<UINT>(MulDiv(size, static_cast<int>(width), static_cast<int>(height))));
  }
  Released<IWICBitmapScaler> scaler;
  if (FAILED(factory->CreateBitmapScaler(scaler.Out())) ||
      FAILED(scaler->Initialize(frame.Get(), target_width, target_height,
                                WICBitmapInterpolationModeFant))) {
    return nullptr;
  }
  Released<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.Out())) ||
      FAILED(converter->Initialize(
          scaler.Get(), premultiplied ? kWicFormat32bppPBGRA : kWicFormat32bppBGRA,
          WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  const UINT stride = static_cast<UINT>(size) * 4;
  std::memset(bits, 0, static_cast<size_t>(stride) * static_cast<UINT>(size));
  const UINT left = (static_cast<UINT>(size) - target_width) / 2;
  const UINT top = (static_cast<UINT>(size) - target_height) / 2;
  BYTE* first = static_cast<BYTE*>(bits) + top * stride + left * 4;
  const UINT room = stride * (target_height - 1) + target_width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, room, first))) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

// The item's encoded image: its bytes, else its file; empty when it has none.
std::string ImageBytesOf(const MenuItemSpec& item) {
  if (!item.image_bytes.empty()) return item.image_bytes;
  std::string bytes;
  if (!item.image_path.empty() && !ReadFileToString(item.image_path, &bytes).ok()) bytes.clear();
  return bytes;
}

}  // namespace

int SmallIconSize() {
  const int size = GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : 16;
}

wchar_t MenuAccessKey(HMENU menu, uint32_t virtual_key) {
  // The character the key types on the user's keyboard layout, without Shift.
  const UINT typed = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR) & 0x7FFF;
  if (menu == nullptr || typed == 0) return 0;
  const auto upper = [](wchar_t c) {
    return static_cast<wchar_t>(
        reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
  };
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    wchar_t caption[256] = {};
    if (GetMenuStringW(menu, static_cast<UINT>(position), caption, 256, MF_BYPOSITION) <= 0) {
      continue;
    }
    for (const wchar_t* c = caption; *c != L'\0' && c[1] != L'\0'; ++c) {
      if (*c != L'&') continue;
      if (c[1] == L'&') {  // "&&" is an ampersand shown as it is
        ++c;
        continue;
      }
      if (upper(c[1]) == upper(static_cast<wchar_t>(typed))) return c[1];
      break;  // the first single ampersand marks the item's one access key
    }
  }
  return 0;
}

int SmallIconSizeForDpi(UINT dpi) {
  // Windows 10 1607 and later; looked up, as older systems lack it.
  using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
  static const auto metrics_for_dpi =
      reinterpret_cast<GetSystemMetricsForDpiFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  const int size = metrics_for_dpi != nullptr && dpi > 0 ? metrics_for_dpi(SM_CXSMICON, dpi) : 0;
  return size > 0 ? size : SmallIconSize();
}

void GreyOutBitmap(HBITMAP bitmap) {
  DIBSECTION dib = {};
  if (GetObjectW(bitmap, sizeof(dib), &dib) != static_cast<int>(sizeof(dib)) ||
      dib.dsBm.bmBits == nullptr || dib.dsBm.bmBitsPixel != 32) {
    return;
  }
  GdiFlush();  // GDI may still be drawing into the bits
  auto* pixel = static_cast<BYTE*>(dib.dsBm.bmBits);
  const size_t count = static_cast<size_t>(dib.dsBm.bmWidthBytes / 4) *
                       static_cast<size_t>(std::abs(dib.dsBm.bmHeight));
  for (size_t i = 0; i < count; ++i, pixel += 4) {
    // BGRA, premultiplied: the luminance of premultiplied channels is the premultiplied grey,
    // and halving all four keeps it premultiplied.
    const BYTE grey = static_cast<BYTE>((pixel[0] * 29 + pixel[1] * 150 + pixel[2] * 77) >> 8);
    pixel[0] = pixel[1] = pixel[2] = static_cast<BYTE>(grey / 2);
    pixel[3] = static_cast<BYTE>(pixel[3] / 2);
  }
}

HBITMAP DecodeImageBitmap(const std::string& bytes, int size, bool premultiplied) {
  if (bytes.empty() || size <= 0 || bytes.size() > MAXDWORD) return nullptr;
  ComScope com;
  return DecodeWithWic(bytes, size, premultiplied);
}

HICON DecodeImageIcon(const std::string& bytes, int size) {
  HBITMAP color = DecodeImageBitmap(bytes, size, /*premultiplied=*/false);
  if (color == nullptr) return nullptr;
  // The 32-bit colour bitmap carries the transparency; the mask is only required to exist.
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

Win32Menu::Win32Menu(Kind kind, const std::vector<MenuItemSpec>& items, int image_size)
    : menu_(kind == Kind::kBar ? CreateMenu() : CreatePopupMenu()), image_size_(image_size) {
  if (menu_ == nullptr) return;
  for (const MenuItemSpec& item : items) Append(menu_, item);
}

Win32Menu::~Win32Menu() {
  // Destroys the submenus too; the bitmaps are ours to delete afterwards.
  if (menu_ != nullptr) DestroyMenu(menu_);
  for (HBITMAP bitmap : bitmaps_) DeleteObject(bitmap);
}

bool Win32Menu::IdOfCommand(UINT command, int* id) const {
  if (command < kFirstCommand || command - kFirstCommand >= ids_.size()) return false;
  *id = ids_[command - kFirstCommand];
  return true;
}

void Win32Menu::Append(HMENU parent, const MenuItemSpec& item) {
  if (item.caption == "-") {
    AppendMenuW(parent, MF_SEPARATOR, 0, nullptr);
    return;
  }
  const std::wstring caption = os::Widen(item.caption);
  UINT flags = MF_STRING;
  if (!item.enabled) flags |= MF_GRAYED;
  if (item.checked) flags |= MF_CHECKED;
  UINT_PTR command = 0;
  if (item.submenu || !item.children.empty()) {
    HMENU submenu = CreatePopupMenu();
    if (submenu == nullptr) return;
    for (const MenuItemSpec& child : item.children) Append(submenu, child);
    flags |= MF_POPUP;
    command = reinterpret_cast<UINT_PTR>(submenu);
  } else if (kFirstCommand + ids_.size() <= 0xFFFF) {
    // WM_COMMAND carries 16 bits; a leaf beyond them (tens of thousands of items) cannot report.
    command = kFirstCommand + ids_.size();
    ids_.push_back(item.id);
  }
  if (!AppendMenuW(parent, flags, command, caption.c_str())) {
    if (flags & MF_POPUP) DestroyMenu(reinterpret_cast<HMENU>(command));
    return;
  }
  const std::string image = ImageBytesOf(item);
  if (image.empty()) return;
  HBITMAP bitmap = DecodeImageBitmap(image, image_size_, /*premultiplied=*/true);
  if (bitmap == nullptr) return;
  // The system draws an item's bitmap as it is, disabled or not.
  if (!item.enabled) GreyOutBitmap(bitmap);
  bitmaps_.push_back(bitmap);
  MENUITEMINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP;
  info.hbmpItem = bitmap;
  SetMenuItemInfoW(parent, static_cast<UINT>(GetMenuItemCount(parent) - 1), TRUE, &info);
}

}  // namespace lumo::port::win32
