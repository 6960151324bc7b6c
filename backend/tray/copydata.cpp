#include "tray/copydata.h"

#include <algorithm>

namespace lumenor::tray {

namespace {

// Little-endian reads inside a window of the bytes; what lies past its end reads as absent.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : b_(bytes) {}
  std::size_t size() const { return b_.size(); }
  bool has(std::size_t offset, std::size_t n) const { return offset <= b_.size() && n <= b_.size() - offset; }
  std::uint32_t u32(std::size_t offset) const {
    if (!has(offset, 4)) return 0;
    return static_cast<std::uint32_t>(b_[offset]) | static_cast<std::uint32_t>(b_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(b_[offset + 2]) << 16 |
           static_cast<std::uint32_t>(b_[offset + 3]) << 24;
  }
  std::uint64_t u64(std::size_t offset) const {
    return static_cast<std::uint64_t>(u32(offset)) | static_cast<std::uint64_t>(u32(offset + 4)) << 32;
  }
  std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
  Guid guid(std::size_t offset) const {
    Guid g{};
    if (has(offset, g.size()))
      std::copy_n(b_.begin() + static_cast<std::ptrdiff_t>(offset), g.size(), g.begin());
    return g;
  }
  // A UTF-16 field of at most chars units, up to its first NUL or to the end of the bytes.
  std::string text(std::size_t offset, std::size_t chars) const {
    std::u16string units;
    for (std::size_t i = 0; i < chars && has(offset + 2 * i, 2); ++i) {
      const char16_t c = static_cast<char16_t>(b_[offset + 2 * i] | b_[offset + 2 * i + 1] << 8);
      if (c == 0) break;
      units.push_back(c);
    }
    return to_utf8(units);
  }
  std::vector<std::uint8_t> slice(std::size_t offset, std::size_t n) const {
    return {b_.begin() + static_cast<std::ptrdiff_t>(offset),
            b_.begin() + static_cast<std::ptrdiff_t>(offset + n)};
  }

  static std::string to_utf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
      std::uint32_t cp = units[i];
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = 0xFFFD;  // a lone surrogate
      }
      if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
      } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      }
    }
    return out;
  }

 private:
  std::span<const std::uint8_t> b_;
};

// The fields' offsets inside NOTIFYICONDATAW (32-bit handles), from cbSize.
namespace nid {
constexpr std::size_t hwnd = 4, uid = 8, flags = 12, callback = 16, hicon = 20, tip = 24, state = 280,
                      state_mask = 284, info = 288, timeout = 800, info_title = 804, info_flags = 932,
                      guid = 936, balloon_icon = 952;
}

Expected<Request> parse_windows_notify(std::span<const std::uint8_t> bytes) {
  const Reader all(bytes);
  if (all.size() < 8 + nid::tip)
    return Error{"notify data too short: " + std::to_string(all.size()) + " bytes"};
  const std::uint32_t cb_size = all.u32(8);
  if (cb_size < nid::tip) return Error{"notify data with cbSize " + std::to_string(cb_size)};
  // The program's cbSize bounds what it filled in; the message's own size bounds what came.
  const std::size_t valid = std::min<std::size_t>(cb_size, all.size() - 8);
  const Reader s(bytes.subspan(8, valid));
  NotifyRequest r;
  r.format = Format::windows;
  r.message = all.u32(4);
  r.hwnd = s.u32(nid::hwnd);
  r.uid = s.u32(nid::uid);
  r.flags = s.u32(nid::flags);
  r.callback_message = s.u32(nid::callback);
  r.hicon = s.u32(nid::hicon);
  // A V1 structure's tip has 64 characters; the reader stops at the end of the valid bytes.
  r.tip = s.text(nid::tip, 128);
  if (s.has(nid::state_mask, 4)) {
    r.state = s.u32(nid::state);
    r.state_mask = s.u32(nid::state_mask);
  } else {
    r.flags &= ~nif::state;
  }
  if (s.has(nid::info_flags, 4)) {
    r.info = s.text(nid::info, 256);
    r.timeout_or_version = s.u32(nid::timeout);
    r.info_title = s.text(nid::info_title, 64);
    r.info_flags = s.u32(nid::info_flags);
  } else {
    r.flags &= ~nif::info;
    // NIM_SETVERSION needs uVersion.
    if (r.message == nim::set_version) return Error{"NIM_SETVERSION without uVersion"};
  }
  if (s.has(nid::guid, 16))
    r.guid = s.guid(nid::guid);
  else
    r.flags &= ~nif::guid;
  r.balloon_icon = s.u32(nid::balloon_icon);
  return Request(std::move(r));
}

// Wine 8.0's struct notify_data, offsets from its start.
namespace wine {
constexpr std::size_t hwnd = 0, uid = 4, flags = 8, callback = 12, tip = 16, state = 272, state_mask = 276,
                      info = 280, timeout = 792, info_title = 796, info_flags = 924, guid = 928, width = 944,
                      height = 948, planes = 952, bpp = 956;
}

Expected<Request> parse_wine_notify(std::uint32_t message, std::span<const std::uint8_t> bytes) {
  const Reader s(bytes);
  NotifyRequest r;
  r.format = Format::wine;
  r.message = message;
  r.hwnd = s.u32(wine::hwnd);
  r.uid = s.u32(wine::uid);
  r.flags = s.u32(wine::flags);
  r.callback_message = s.u32(wine::callback);
  r.tip = s.text(wine::tip, 128);
  r.state = s.u32(wine::state);
  r.state_mask = s.u32(wine::state_mask);
  r.info = s.text(wine::info, 256);
  r.timeout_or_version = s.u32(wine::timeout);
  r.info_title = s.text(wine::info_title, 64);
  r.info_flags = s.u32(wine::info_flags);
  r.guid = s.guid(wine::guid);
  const std::int32_t w = s.i32(wine::width), h = s.i32(wine::height);
  const std::int32_t planes = s.i32(wine::planes), bpp = s.i32(wine::bpp);
  if (w != 0 || h != 0) {
    if (w <= 0 || h <= 0 || w > kMaxIconSide || h > kMaxIconSide || planes != 1 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
      return Error{"icon of " + std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(planes) +
                   " planes, " + std::to_string(bpp) + " bpp"};
    // All factors are bounded above, so none of these overflow.
    const std::size_t mask = (static_cast<std::size_t>(w) * h + 15) / 16 * 2;
    const std::size_t color = (static_cast<std::size_t>(planes) * w * h * bpp + 15) / 16 * 2;
    if (!s.has(kWineHeaderSize, mask + color))
      return Error{"icon bits past the end: " + std::to_string(s.size()) + " bytes"};
    r.icon_bits =
        IconBits{w, h, planes, bpp, s.slice(kWineHeaderSize, mask), s.slice(kWineHeaderSize + mask, color)};
  } else {
    r.flags &= ~nif::icon;
  }
  return Request(std::move(r));
}

Expected<Request> parse_app_bar(std::span<const std::uint8_t> bytes) {
  const Reader s(bytes);
  if (s.size() != 64 && s.size() != 56)
    return Error{"app-bar data of " + std::to_string(s.size()) + " bytes"};
  if (s.u32(0) != 40) return Error{"app-bar data with cbSize " + std::to_string(s.u32(0))};
  AppBarRequest r;
  r.hwnd = s.u32(4);
  r.callback_message = s.u32(8);
  r.edge = s.u32(12);
  r.rc = {s.i32(16), s.i32(20), s.i32(24), s.i32(28)};
  r.lparam = static_cast<std::int64_t>(s.u64(32));
  r.message = s.u32(40);
  if (s.size() == 64) {
    r.shared_memory = s.u64(48);
    r.pid = s.u32(56);
  } else {
    r.shared_memory = s.u32(44);
    r.pid = s.u32(48);
  }
  return Request(r);
}

Expected<Request> parse_icon_rect(std::span<const std::uint8_t> bytes) {
  const Reader s(bytes);
  if (s.size() < 40) return Error{"icon-rect data of " + std::to_string(s.size()) + " bytes"};
  IconRectRequest r;
  r.message = s.u32(4);
  r.hwnd = s.u32(16);
  r.uid = s.u32(20);
  r.guid = s.guid(24);
  return Request(r);
}

}  // namespace

Expected<Request> parse_copydata(std::uint64_t dw_data, std::span<const std::uint8_t> bytes) {
  const Reader s(bytes);
  // The signature, or the cookie 1 that older senders put in its place (a Wine hWnd is never 1).
  const bool signed_notify = s.size() >= 4 && (s.u32(0) == kNotifySignature || s.u32(0) == 1);
  if (dw_data == 1 && signed_notify && s.size() <= kWindowsNotifySize) return parse_windows_notify(bytes);
  if (dw_data <= nim::set_version && s.size() >= kWineHeaderSize) {
    if (dw_data == 1 && s.u32(0) == kNotifySignature) return parse_windows_notify(bytes);
    return parse_wine_notify(static_cast<std::uint32_t>(dw_data), bytes);
  }
  if (dw_data == 0) return parse_app_bar(bytes);
  if (dw_data == 1) return parse_windows_notify(bytes);
  if (dw_data == 3) return parse_icon_rect(bytes);
  return Error{"unknown tray data " + std::to_string(dw_data) + " of " + std::to_string(s.size()) + " bytes"};
}

namespace {

class Writer {
 public:
  explicit Writer(std::size_t size) : b_(size, 0) {}
  void u32(std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      if (offset + i < b_.size()) b_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void u64(std::size_t offset, std::uint64_t v) {
    u32(offset, static_cast<std::uint32_t>(v));
    u32(offset + 4, static_cast<std::uint32_t>(v >> 32));
  }
  void bytes(std::size_t offset, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n && offset + i < b_.size(); ++i) b_[offset + i] = p[i];
  }
  // UTF-8 to UTF-16, cut to chars - 1 units and NUL-terminated as the fixed fields are.
  void text(std::size_t offset, const std::string& utf8, std::size_t chars) {
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      std::uint32_t cp = c;
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (extra) cp = c & (0x3F >> extra);
      for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
        cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      i += 1 + extra;
      if (cp >= 0x10000) {
        units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(cp));
      }
    }
    for (std::size_t i = 0; i < units.size() && i + 1 < chars; ++i) {
      b_[offset + 2 * i] = static_cast<std::uint8_t>(units[i]);
      b_[offset + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
  }
  std::vector<std::uint8_t> take() { return std::move(b_); }

 private:
  std::vector<std::uint8_t> b_;
};

}  // namespace

std::vector<std::uint8_t> windows_notify_blob(const NotifyRequest& r, std::uint32_t cb_size) {
  Writer w(kWindowsNotifySize);
  w.u32(0, kNotifySignature);
  w.u32(4, r.message);
  w.u32(8, cb_size);
  const std::size_t o = 8;
  w.u32(o + nid::hwnd, r.hwnd);
  w.u32(o + nid::uid, r.uid);
  w.u32(o + nid::flags, r.flags);
  w.u32(o + nid::callback, r.callback_message);
  w.u32(o + nid::hicon, r.hicon);
  w.text(o + nid::tip, r.tip, 128);
  w.u32(o + nid::state, r.state);
  w.u32(o + nid::state_mask, r.state_mask);
  w.text(o + nid::info, r.info, 256);
  w.u32(o + nid::timeout, r.timeout_or_version);
  w.text(o + nid::info_title, r.info_title, 64);
  w.u32(o + nid::info_flags, r.info_flags);
  w.bytes(o + nid::guid, r.guid.data(), r.guid.size());
  w.u32(o + nid::balloon_icon, r.balloon_icon);
  return w.take();
}

std::vector<std::uint8_t> wine_notify_blob(const NotifyRequest& r) {
  const std::size_t icon = r.icon_bits ? r.icon_bits->mask.size() + r.icon_bits->color.size() : 0;
  Writer w(kWineHeaderSize + icon);
  w.u32(wine::hwnd, r.hwnd);
  w.u32(wine::uid, r.uid);
  w.u32(wine::flags, r.flags);
  w.u32(wine::callback, r.callback_message);
  w.text(wine::tip, r.tip, 128);
  w.u32(wine::state, r.state);
  w.u32(wine::state_mask, r.state_mask);
  w.text(wine::info, r.info, 256);
  w.u32(wine::timeout, r.timeout_or_version);
  w.text(wine::info_title, r.info_title, 64);
  w.u32(wine::info_flags, r.info_flags);
  w.bytes(wine::guid, r.guid.data(), r.guid.size());
  if (r.icon_bits) {
    w.u32(wine::width, static_cast<std::uint32_t>(r.icon_bits->width));
    w.u32(wine::height, static_cast<std::uint32_t>(r.icon_bits->height));
    w.u32(wine::planes, static_cast<std::uint32_t>(r.icon_bits->planes));
    w.u32(wine::bpp, static_cast<std::uint32_t>(r.icon_bits->bpp));
    w.bytes(kWineHeaderSize, r.icon_bits->mask.data(), r.icon_bits->mask.size());
    w.bytes(kWineHeaderSize + r.icon_bits->mask.size(), r.icon_bits->color.data(), r.icon_bits->color.size());
  }
  return w.take();
}

std::vector<std::uint8_t> app_bar_blob(const AppBarRequest& r) {
  Writer w(64);
  w.u32(0, 40);
  w.u32(4, r.hwnd);
  w.u32(8, r.callback_message);
  w.u32(12, r.edge);
  w.u32(16, static_cast<std::uint32_t>(r.rc.left));
  w.u32(20, static_cast<std::uint32_t>(r.rc.top));
  w.u32(24, static_cast<std::uint32_t>(r.rc.right));
  w.u32(28, static_cast<std::uint32_t>(r.rc.bottom));
  w.u64(32, static_cast<std::uint64_t>(r.lparam));
  w.u32(40, r.message);
  w.u64(48, r.shared_memory);
  w.u32(56, r.pid);
  return w.take();
}

}  // namespace lumenor::tray
