#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <random>

#include "app/command_table.h"
#include "shortcuts/png.h"
#include "shortcuts/shortcuts.h"
#include "support/fake_host.h"
#include "text/base64.h"

namespace lumenor {
namespace {

constexpr const char* prefix = "data:image/png;base64,";
const std::string user_desktop = "C:\\Users\\me\\Desktop";
const std::string public_desktop = "C:\\Users\\Public\\Desktop";

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The 4 asks for four channels whatever the PNG holds, which is why width * height * 4 bytes are
// copied. `channels` only receives the count found in the image. The pixels belong to stb_image
// and are freed after the copy.
Decoded decode_data_url(const std::string& url) {
  EXPECT_TRUE(url.starts_with(prefix)) << url;
  const auto png = base64::decode(url.substr(std::string(prefix).size()));
  EXPECT_TRUE(png);
  Decoded d;
  int channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png->data()),
                            static_cast<int>(png->size()), &d.width, &d.height, &channels, 4);
  EXPECT_TRUE(pixels);
  if (pixels) d.rgba.assign(pixels, pixels + d.width * d.height * 4);
  stbi_image_free(pixels);
  return d;
}

TEST(ShortcutName, OnlyTheLnkExtensionInAnyCase) {
  // Only the last extension is cut, so "a.b.Lnk" keeps "a.b". A bare ".lnk" would leave an empty
  // name and is refused, as is an extension with a letter outside ASCII in the middle.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"App.lnk", "App"},         {"App.LNK", "App"},     {"a.b.Lnk", "a.b"},
      {"App.url", std::nullopt},  {".lnk", std::nullopt}, {"lnk", std::nullopt},
      {"App.lnkx", std::nullopt}, {"App.", std::nullopt}, {"App.l\xC3\x8Ek", std::nullopt},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(shortcuts::shortcut_name(file), name) << file;
}

TEST(ShortcutIcon, SwapsBlueAndRedAndEncodesAPngOfTheBitmapSize) {
  // Two pixels in the bitmap's blue-green-red-alpha order, then a second row.
  const IconPixels icon{2, 2, {1, 2, 3, 4, 10, 20, 30, 40, 50, 60, 70, 80, 0, 0, 255, 128}};
  const Decoded d = decode_data_url(shortcuts::icon_data_url(icon));
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.height, 2);
  // Red and blue change places and alpha stays: {1, 2, 3, 4} becomes {3, 2, 1, 4}, and {0, 0, 255,
  // 128} becomes {255, 0, 0, 128}.
  EXPECT_EQ(d.rgba, (std::vector<std::uint8_t>{3, 2, 1, 4, 30, 20, 10, 40, 70, 60, 50, 80, 255, 0, 0, 128}));
  EXPECT_EQ(shortcuts::icon_data_url({0, 0, {}}), "");
  // Two by two pixels need 16 bytes and only 4 are there. The answer is an empty string, so no
  // byte past the end is read.
  EXPECT_EQ(shortcuts::icon_data_url({2, 2, {1, 2, 3, 4}}), "");  // fewer bytes than pixels
}

// Plain, bit at a time: nothing shared with the encoder's tables.
std::uint32_t reference_crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    c ^= static_cast<std::uint8_t>(byte);
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

std::uint32_t reference_adler32(std::string_view bytes) {
  std::uint32_t a = 1, b = 0;
  for (const char byte : bytes) {
    a = (a + static_cast<std::uint8_t>(byte)) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[i]);
  return v;
}

// Every chunk's CRC and the image data's zlib check (which stb_image skips), then the pixels.
TEST(IconPng, DecodesBackToThePixelsWithEveryCheckRight) {
  std::mt19937 random(7);
  const auto image = [&](int w, int h, auto pixel) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) rgba.push_back(static_cast<std::uint8_t>(pixel(x, y, c)));
    return std::make_tuple(w, h, rgba);
  };
  const auto noise = [&](int, int, int) { return random() & 0xFF; };
  const std::tuple<const char*, std::tuple<int, int, std::vector<std::uint8_t>>> cases[] = {
      {"one pixel", image(1, 1, [](int, int, int c) { return 10 * c + 1; })},
      {"noise, odd sizes", image(3, 5, noise)},
      {"a disc on a clear ground", image(32, 32,
                                         [](int x, int y, int c) {
                                           return (x - 16) * (x - 16) + (y - 16) * (y - 16) < 150 ? 40 * c + x
                                                                                                  : 0;
                                         })},
      {"noise beyond the 32 KiB window", image(256, 256, noise)},
      {"one colour: the longest matches", image(256, 256, [](int, int, int c) { return 200 + c; })},
      {"a gradient of one row", image(300, 1, [](int x, int, int c) { return x + c; })},
      {"rows that repeat far apart",
       image(256, 64, [](int x, int y, int c) { return (x * 37 + c) % 251 + y % 2; })},
  };
  for (const auto& [name, img] : cases) {
    SCOPED_TRACE(name);
    const auto& [w, h, rgba] = img;
    const std::string png = shortcuts::encode_png(rgba.data(), w, h);
    ASSERT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
    std::string idat;
    std::vector<std::string> types;
    for (std::size_t at = 8; at < png.size();) {
      ASSERT_LE(at + 12, png.size());
      const std::uint32_t size = big_endian(png, at);
      ASSERT_LE(at + 12 + size, png.size());
      const std::string_view typed = std::string_view(png).substr(at + 4, 4 + size);
      EXPECT_EQ(big_endian(png, at + 8 + size), reference_crc32(typed)) << typed.substr(0, 4);
      types.emplace_back(typed.substr(0, 4));
      if (types.back() == "IHDR") {
        EXPECT_EQ(big_endian(png, at + 8), static_cast<std::uint32_t>(w));
        EXPECT_EQ(big_endian(png, at + 12), static_cast<std::uint32_t>(h));
        EXPECT_EQ(typed.substr(12), std::string_view("\x08\x06\x00\x00\x00", 5));
      }
      if (types.back() == "IDAT") idat += typed.substr(4);
      at += 12 + size;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_GE(idat.size(), 6u);
    int inflated_size = 0;
    char* inflated = stbi_zlib_decode_malloc(idat.data(), static_cast<int>(idat.size()), &inflated_size);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated_size, (w * 4 + 1) * h);
    EXPECT_EQ(big_endian(idat, idat.size() - 4),
              reference_adler32(std::string_view(inflated, static_cast<std::size_t>(inflated_size))));
    stbi_image_free(inflated);
    int dw = 0, dh = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                  static_cast<int>(png.size()), &dw, &dh, &channels, 4);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(std::make_pair(dw, dh), std::make_pair(w, h));
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), pixels)) << "the pixels differ";
    stbi_image_free(pixels);
  }
  EXPECT_EQ(shortcuts::encode_png(nullptr, 0, 4), "");
}

struct ShortcutWorld : test::SimWorld {
  Json list() {
    const Result r = dispatch(shell, "list_shortcuts", Json::object());
    EXPECT_TRUE(r.ok);
    return r.value;
  }
};

TEST(ListShortcuts, BothDesktopsInOrderWithDuplicatesAndDamagedFilesLeftOut) {
  ShortcutWorld w;
  w.environment.set("USERPROFILE", "C:\\Users\\me");
  w.links.add_file(user_desktop, "Notes.LNK", LinkData{"%windir%\\notepad.exe", "/A readme.txt"});
  w.links.add_file(user_desktop, "Site.url", LinkData{"C:\\x.exe", ""});
  w.links.add_file(user_desktop, "Broken.lnk", std::nullopt);
  w.links.add_file(user_desktop, "Computer.lnk", LinkData{"", ""});
  w.links.add_file(user_desktop, "Tool.lnk", LinkData{"C:\\Tools\\tool.exe", ""});
  w.links.add_file(public_desktop, "Tool.lnk", LinkData{"C:\\Tools\\tool.exe", ""});
  w.links.set_icon("C:\\Tools\\tool.exe", {1, 1, {255, 0, 0, 255}});
  w.links.set_icon("", {1, 1, {255, 0, 0, 255}});  // never asked for: no target, no icon

  const Json list = w.list();
  ASSERT_EQ(list.size(), 4u) << list.dump();
  EXPECT_EQ(list[0].dump(),
            R"({"name":"Notes","target":"%windir%\\notepad.exe","args":"/A readme.txt","path":")"
            R"(C:\\Users\\me\\Desktop\\Notes.LNK","icon":""})");
  EXPECT_EQ(
      list[1].dump(),
      R"({"name":"Computer","target":"","args":"","path":"C:\\Users\\me\\Desktop\\Computer.lnk","icon":""})");
  for (const int i : {2, 3}) {
    EXPECT_EQ(list[i]["name"], "Tool");
    EXPECT_EQ(list[i]["target"], "C:\\Tools\\tool.exe");
    const Decoded d = decode_data_url(list[i]["icon"]);
    EXPECT_EQ(d.rgba, (std::vector<std::uint8_t>{0, 0, 255, 255}));
  }
  EXPECT_EQ(w.links.apartments(), 0);
}

TEST(ListShortcuts, WithoutAProfileOnlyThePublicDesktop) {
  ShortcutWorld w;
  w.links.add_file("\\Desktop", "Odd.lnk", LinkData{"C:\\odd.exe", ""});
  w.links.add_file(user_desktop, "Mine.lnk", LinkData{"C:\\mine.exe", ""});
  w.links.add_file(public_desktop, "Shared.lnk", LinkData{"C:\\shared.exe", "-x"});
  EXPECT_EQ(
      w.list().dump(),
      R"([{"name":"Shared","target":"C:\\shared.exe","args":"-x","path":"C:\\Users\\Public\\Desktop\\Shared.lnk",)"
      R"("icon":""}])");
  EXPECT_EQ(ShortcutWorld().list(), Json::array());
}

}  // namespace
}  // namespace lumenor
