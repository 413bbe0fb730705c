// Small owners for Windows handles and resources: each releases what it holds
// when it goes out of scope, on every way out.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace qm::win32 {

// One owned value of a handle-like type. `Traits` names the empty value,
// tells whether a value is held and releases it.
template <typename Traits>
class Unique {
 public:
  using Value = typename Traits::Value;

  Unique() = default;
  explicit Unique(Value value) : value_(value) {}
  ~Unique() { Reset(); }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : value_(other.Release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
    }
    return *this;
  }

  Value Get() const { return value_; }
  explicit operator bool() const { return Traits::IsValid(value_); }

  Value Release() { return std::exchange(value_, Traits::Empty()); }
  void Reset(Value value = Traits::Empty()) {
    if (Traits::IsValid(value_)) {
      Traits::Close(value_);
    }
    value_ = value;
  }

 private:
  Value value_ = Traits::Empty();
};

// An icon made by LoadImageW without LR_SHARED or by CreateIcon*.
struct IconTraits {
  using Value = HICON;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value h) { return h != nullptr; }
  static void Close(Value h) { DestroyIcon(h); }
};
using UniqueIcon = Unique<IconTraits>;

// Memory handed out by the shell or COM (an item id list, for instance).
struct CoTaskMemTraits {
  using Value = void*;
  static Value Empty() { return nullptr; }
  static bool IsValid(Value p) { return p != nullptr; }
  static void Close(Value p) { CoTaskMemFree(p); }
};
using UniqueCoTaskMem = Unique<CoTaskMemTraits>;

// The device context of one WM_PAINT, between BeginPaint and EndPaint.
class PaintContext {
 public:
  explicit PaintContext(HWND window) : window_(window) { dc_ = BeginPaint(window_, &paint_); }
  ~PaintContext() { EndPaint(window_, &paint_); }
  PaintContext(const PaintContext&) = delete;
  PaintContext& operator=(const PaintContext&) = delete;

  HDC Dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_ = nullptr;
};

// COM on this thread, single-threaded apartment, for the shell's dialogs.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ok_) {
      CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

}  // namespace qm::win32
