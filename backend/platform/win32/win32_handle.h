#pragma once
// Owners of the Win32 resources the seams hold: each frees its resource when it goes, on every
// path out. Include after windows.h.
#include <utility>

namespace lumenor::win32 {

// A resource freed by one call; held() tells a value that needs freeing from none.
template <class T, auto free, auto held>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T value) : value_(value) {}
  Owned(Owned&& o) noexcept : value_(std::exchange(o.value_, T{})) {}
  Owned& operator=(Owned&& o) noexcept {
    std::swap(value_, o.value_);
    return *this;
  }
  ~Owned() { reset(); }

  void reset() {
    if (held(value_)) free(value_);
    value_ = T{};
  }
  T get() const { return value_; }
  explicit operator bool() const { return held(value_); }
  // For the calls that create the resource through a pointer: frees any held one first.
  T* out() {
    reset();
    return &value_;
  }

 private:
  T value_{};
};

inline bool handle_held(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
inline void close_handle(HANDLE h) { CloseHandle(h); }
inline bool key_held(HKEY key) { return key != nullptr; }
inline void close_key(HKEY key) { RegCloseKey(key); }

// A kernel object handle, closed with CloseHandle.
using Handle = Owned<HANDLE, close_handle, handle_held>;
// An open registry key, closed with RegCloseKey.
using RegistryKeyHandle = Owned<HKEY, close_key, key_held>;

// A COM interface pointer; holds one reference, given back with Release.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over the reference p holds.
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For the calls that hand out a new reference through a pointer: gives back any held one first.
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }

 private:
  T* p_ = nullptr;
};

}  // namespace lumenor::win32
