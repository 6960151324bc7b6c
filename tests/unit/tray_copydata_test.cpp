// The tray window's WM_COPYDATA blobs: every layout a sender uses, and blobs that are short,
// lie about their sizes or carry icons that do not fit.
#include <gtest/gtest.h>

#include "tray/copydata.h"

namespace lumenor::tray {
namespace {

// A request with every optional part filled in, so that a field lost on the way shows up as an
// inequality. The tests copy it and change what they need.
NotifyRequest full_request() {
  NotifyRequest r;
  r.message = nim::add;
  r.hwnd = 0x10020;
  r.uid = 7;
  r.flags = nif::message | nif::icon | nif::tip | nif::state | nif::info | nif::guid;
  r.callback_message = 0x8001;
  r.hicon = 0xFFFF1234;  // sign-extends
  // The last character lies beyond U+FFFF and so takes two UTF-16 units in the blob, which checks
  // that pairs are joined again.
  r.tip = "Chat \xE2\x80\x94 3 new \xF0\x9F\x98\x80";
  r.state = nis::hidden;
  r.state_mask = nis::hidden | nis::shared_icon;
  r.info = "You have mail";
  r.timeout_or_version = 4;
  r.info_title = "Mail";
  r.info_flags = 2;
  r.guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  r.balloon_icon = 0x55;
  return r;
}

// Parses a blob and insists on one request type. On failure it records the error and returns a
// default T, so the calling test goes on and its later comparisons may fail as a consequence; the
// first message is the one to read.
template <class T>
T parsed(std::uint64_t dw_data, const std::vector<std::uint8_t>& bytes) {
  auto request = parse_copydata(dw_data, bytes);
  EXPECT_TRUE(request) << (request ? "" : request.error().message);
  if (!request || !std::holds_alternative<T>(*request)) {
    ADD_FAILURE() << "not the request type expected";
    return {};
  }
  return std::get<T>(*request);
}

TEST(TrayCopyData, WindowsFormatOfTheFullSizeKeepsEveryField) {
  const NotifyRequest sent = full_request();
  const auto blob = windows_notify_blob(sent);
  ASSERT_EQ(blob.size(), kWindowsNotifySize);
  EXPECT_EQ(parsed<NotifyRequest>(1, blob), sent);
  // A 32-bit handle widens by sign: bit 31 of 0xFFFF1234 is set, so the upper half fills with
  // ones.
  EXPECT_EQ(handle_from_32(sent.hicon), 0xFFFFFFFFFFFF1234ull);
}

// What a program of each NOTIFYICONDATA version fills in; flags for fields past its cbSize go.
TEST(TrayCopyData, OlderProgramsSmallerStructuresDropTheFieldsTheyLack) {
  struct Case {
    std::uint32_t cb_size;
    bool state, info, guid;
    std::size_t tip_chars;
  };
  const Case cases[] = {
      {kNidV1Size, false, false, false, 64}, {kNidV2Size, true, true, false, 127},
      {kNidV3Size, true, true, true, 127},   {kNidFullSize, true, true, true, 127},
      {976, true, true, true, 127},  // a 64-bit program's own sizeof: bounded by the message
  };
  NotifyRequest sent = full_request();
  sent.message = nim::modify;
  // Longer than the tip field. The full structure keeps 127 units and a terminator. The V1
  // structure sees just the first 64 units, none of them NUL, so 64 letters are expected rather
  // than 63.
  sent.tip = std::string(200, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cb_size);
    const auto got = parsed<NotifyRequest>(1, windows_notify_blob(sent, c.cb_size));
    EXPECT_EQ(got.hwnd, sent.hwnd);
    EXPECT_EQ(got.tip, std::string(c.tip_chars, 'x'));
    EXPECT_EQ((got.flags & nif::state) != 0, c.state);
    EXPECT_EQ((got.flags & nif::info) != 0, c.info);
    // A field beyond the sender's cbSize must come out empty along with its flag, though the
    // program had set that flag.
    EXPECT_EQ(got.info, c.info ? sent.info : "");
    EXPECT_EQ((got.flags & nif::guid) != 0, c.guid);
    EXPECT_EQ(got.guid, c.guid ? sent.guid : Guid{});
  }
}

TEST(TrayCopyData, WineFormatWithAndWithoutIconBits) {
  NotifyRequest sent = full_request();
  sent.format = Format::wine;
  // The whole request is compared after the round trip, so the two handles are cleared first; in
  // this format the picture travels as bits.
  sent.hicon = 0;
  sent.balloon_icon = 0;
  sent.icon_bits =
      IconBits{2, 2, 1, 32, std::vector<std::uint8_t>(2, 0), std::vector<std::uint8_t>(16, 0xAB)};
  // Here the message travels as dwData, not under the fixed value 1 of the Windows format, so it
  // is set in the request and passed to the parser too.
  for (std::uint32_t message : {nim::add, nim::modify, nim::remove, nim::set_focus, nim::set_version}) {
    SCOPED_TRACE(message);
    sent.message = message;
    const auto blob = wine_notify_blob(sent);
    // The 18 bytes are 2 of mask and 16 of colour, four pixels at four bytes each.
    EXPECT_EQ(blob.size(), kWineHeaderSize + 18);
    EXPECT_EQ(parsed<NotifyRequest>(message, blob), sent);
  }
  // Without bits there is no picture to use, so the parser has to drop the icon flag that the
  // request still carries.
  sent.icon_bits.reset();
  const auto got = parsed<NotifyRequest>(nim::modify, wine_notify_blob(sent));
  EXPECT_EQ(got.format, Format::wine);
  EXPECT_FALSE(got.icon_bits);
  EXPECT_EQ(got.flags & nif::icon, 0u);
}

TEST(TrayCopyData, WineFormatOfTheMeasuredSizeWithA32PixelIcon) {
  NotifyRequest sent = full_request();
  sent.format = Format::wine;
  sent.hicon = sent.balloon_icon = 0;
  sent.icon_bits =
      IconBits{32, 32, 1, 32, std::vector<std::uint8_t>(128, 0), std::vector<std::uint8_t>(4096, 1)};
  // 128 bytes of mask and 4096 of colour (32 x 32 x 4) leave 960 for the header.
  EXPECT_EQ(wine_notify_blob(sent).size(), 5184u);  // as measured under Wine 8
  EXPECT_EQ(parsed<NotifyRequest>(nim::add, wine_notify_blob(sent)).icon_bits, sent.icon_bits);
}

TEST(TrayCopyData, SenderWithTheOlderCookieInPlaceOfTheSignature) {
  auto blob = windows_notify_blob(full_request());
  // The first four bytes now read as a little-endian 1. The rest of the layout is the same and
  // must still parse.
  blob[0] = 1;
  blob[1] = blob[2] = blob[3] = 0;
  EXPECT_EQ(parsed<NotifyRequest>(1, blob).uid, 7u);
}

TEST(TrayCopyData, AppBarInBothLayouts) {
  // The shared-memory handle needs more than 32 bits and the fifth field is negative, so a parser
  // that narrows the one or loses the sign of the other fails here.
  AppBarRequest sent{0x30040, 0x8123, 1, {0, 0, 1920, 40}, -5, 5, 0x1234567890ull, 4242};
  EXPECT_EQ(parsed<AppBarRequest>(0, app_bar_blob(sent)), sent);
  // The 32-bit layout: the handle at 44, the pid at 48.
  auto blob = app_bar_blob(sent);
  // The shorter size selects the other layout. The bytes are little-endian: 78 56 gives 0x5678,
  // and 92 10 gives 0x1092, which is 4242 again.
  blob.resize(56);
  blob[44] = 0x78;
  blob[45] = 0x56;
  blob[46] = blob[47] = 0;
  blob[48] = 0x92;
  blob[49] = 0x10;
  blob[50] = blob[51] = 0;
  const auto got = parsed<AppBarRequest>(0, blob);
  EXPECT_EQ(got.shared_memory, 0x5678u);
  EXPECT_EQ(got.pid, 0x1092u);
  EXPECT_EQ(got.rc, sent.rc);
}

TEST(TrayCopyData, IconRectRequest) {
  // Built by hand at fixed offsets: message at 4, window at 16, uid at 20, and the GUID from 24 to
  // the end at 40.
  std::vector<std::uint8_t> blob(40, 0);
  blob[4] = 2;
  blob[16] = 0x20;
  blob[17] = 0x10;
  blob[20] = 9;
  blob[24] = 0xEE;
  const auto got = parsed<IconRectRequest>(3, blob);
  EXPECT_EQ(got.message, 2u);
  EXPECT_EQ(got.hwnd, 0x1020u);
  EXPECT_EQ(got.uid, 9u);
  EXPECT_EQ(got.guid[0], 0xEE);
}

// Overwrites four bytes in little-endian order. The blob is taken by value, so the caller's copy
// stays intact for other cases. The offset must leave room for four bytes; nothing checks it.
std::vector<std::uint8_t> with_u32(std::vector<std::uint8_t> blob, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) blob[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return blob;
}

// Each blob breaks one rule, and the exact reason is compared, so a blob refused for another cause
// fails too. Wine's NIM_ADD and the app bar share dwData 0, so the parser must tell these two
// apart by the blob itself.
TEST(TrayCopyData, TruncatedAndHostileBlobsAreRefusedWithAReason) {
  NotifyRequest wine = full_request();
  wine.icon_bits =
      IconBits{32, 32, 1, 32, std::vector<std::uint8_t>(128, 0), std::vector<std::uint8_t>(4096, 1)};
  const auto wine_blob = wine_notify_blob(wine);
  auto cut_wine = wine_blob;
  cut_wine.resize(wine_blob.size() - 1);
  const auto windows_blob = windows_notify_blob(full_request());
  auto cut_windows = windows_blob;
  // The tip starts at offset 32, right after the icon handle, so 31 bytes cut that handle by one.
  cut_windows.resize(31);
  // The V1 structure ends before the version field. The request has to be refused rather than
  // taken as version 0.
  auto set_version_v1 = full_request();
  set_version_v1.message = nim::set_version;
  auto ab = app_bar_blob({});
  struct Case {
    const char* what;
    std::uint64_t dw_data;
    std::vector<std::uint8_t> blob;
    const char* reason;
  };
  // The icon's width, height, planes and depth lie at 944, 948, 952 and 956. The height 0x80000000
  // is read as signed, so it must be refused before any size is computed from it. The huge dwData
  // checks that the value is reported whole and not cut to 32 bits.
  const Case cases[] = {
      {"empty", 1, {}, "notify data too short: 0 bytes"},
      {"windows cut before hIcon", 1, cut_windows, "notify data too short: 31 bytes"},
      {"cbSize 0", 1, with_u32(windows_blob, 8, 0), "notify data with cbSize 0"},
      {"SETVERSION from a V1 program", 1, windows_notify_blob(set_version_v1, kNidV1Size),
       "NIM_SETVERSION without uVersion"},
      {"wine icon cut by a byte", 0, cut_wine, "icon bits past the end: 5183 bytes"},
      {"wine icon 4096 wide", 0, with_u32(wine_blob, 944, 4096), "icon of 4096x32, 1 planes, 32 bpp"},
      {"wine icon negative", 0, with_u32(wine_blob, 948, 0x80000000u),
       "icon of 32x-2147483648, 1 planes, 32 bpp"},
      {"wine icon 7 bpp", 0, with_u32(wine_blob, 956, 7), "icon of 32x32, 1 planes, 7 bpp"},
      {"wine icon 1000 planes", 0, with_u32(wine_blob, 952, 1000), "icon of 32x32, 1000 planes, 32 bpp"},
      {"app bar of 63 bytes", 0, std::vector<std::uint8_t>(63, 0), "app-bar data of 63 bytes"},
      {"app bar cbSize 48", 0, with_u32(ab, 0, 48), "app-bar data with cbSize 48"},
      {"icon rect short", 3, std::vector<std::uint8_t>(39, 0), "icon-rect data of 39 bytes"},
      {"dwData 2", 2, std::vector<std::uint8_t>(16, 0), "unknown tray data 2 of 16 bytes"},
      {"dwData huge", 0xFFFFFFFFFFull, windows_blob, "unknown tray data 1099511627775 of 964 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = parse_copydata(c.dw_data, c.blob);
    // Fatal on purpose: a parsed request has no error to read on the next line.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.reason);
  }
}

TEST(TrayCopyData, TextWithoutTerminatorOrWithLoneSurrogatesStaysInItsField) {
  auto blob = windows_notify_blob(full_request());
  // A tip with no NUL in its 128 units, and a lone high surrogate first.
  for (std::size_t i = 0; i < 128; ++i) {
    // The tip takes bytes 32 to 287, two for each unit with the low byte first.
    blob[32 + 2 * i] = 'a';
    blob[33 + 2 * i] = 0;
  }
  // Makes the first unit 0xD800. The letter after it is no low surrogate, so one U+FFFD replaces
  // it and the 127 letters stay. Reading must stop at the field's end, or the following fields
  // would run into the tip.
  blob[32] = 0x00;
  blob[33] = 0xD8;
  const auto got = parsed<NotifyRequest>(1, blob);
  EXPECT_EQ(got.tip, "\xEF\xBF\xBD" + std::string(127, 'a'));
  EXPECT_EQ(got.info, "You have mail");
}

}  // namespace
}  // namespace lumenor::tray
