#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "app/command_table.h"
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
  EXPECT_EQ(d.rgba, (std::vector<std::uint8_t>{3, 2, 1, 4, 30, 20, 10, 40, 70, 60, 50, 80, 255, 0, 0, 128}));
  EXPECT_EQ(shortcuts::icon_data_url({0, 0, {}}), "");
  EXPECT_EQ(shortcuts::icon_data_url({2, 2, {1, 2, 3, 4}}), "");  // fewer bytes than pixels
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
