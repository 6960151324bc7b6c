#include <gtest/gtest.h>

#include "app/command_table.h"
#include "platform/sim/sim_system_world.h"
#include "support/fake_host.h"
#include "support/wait.h"

namespace lumenor {
namespace {

TEST(SimSystemWorld, ScriptsStatusShortcutsAndRegistry) {
  test::SimWorld w;
  const Status loaded = sim::load_system_world(Json::parse(R"({
    "system": {"audio": {"volume": 0.75, "muted": true}, "bluetooth": true,
               "brightness": "57\r\n", "netsh": "    SSID : Cafe\r\n"},
    "shortcuts": [
      {"folder": "C:\\Users\\Public\\Desktop", "file": "Tool.lnk", "target": "C:\\tool.exe", "args": "-v",
       "icon": {"width": 2, "height": 3, "rgba": [1, 2, 3, 255]}},
      {"file": "Broken.lnk", "damaged": true}
    ],
    "registry": {"hklm_writable": false,
                 "values": [{"root": "HKLM", "key": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                             "name": "Shell", "data": "explorer.exe"}]}
  })"),
                                               {w.controls, w.links, w.registry, w.processes});
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  dispatch(w.shell, "system_status", Json::object());  // starts the probes
  ASSERT_TRUE(test::wait_until([&] { return w.shell.probes.brightness.idle() && w.shell.probes.wifi.idle(); },
                               "the brightness and Wi-Fi probes to end"));
  const Json status = dispatch(w.shell, "system_status", Json::object()).value;
  EXPECT_EQ(status["volume"], 0.75);
  EXPECT_EQ(status["muted"], true);
  EXPECT_EQ(status["brightness"], 57);
  EXPECT_EQ(status["bluetooth_on"], true);
  EXPECT_EQ(status["wifi_ssid"], "Cafe");

  EXPECT_EQ(w.links.folder_entries("C:\\Users\\Public\\Desktop"),
            (std::vector<std::string>{"Tool.lnk", "Broken.lnk"}));
  EXPECT_EQ(w.links.load("C:\\Users\\Public\\Desktop\\Tool.lnk"), (LinkData{"C:\\tool.exe", "-v"}));
  EXPECT_EQ(w.links.load("C:\\Users\\Public\\Desktop\\Broken.lnk"), std::nullopt);
  const auto icon = w.links.icon("C:\\tool.exe");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 2);
  EXPECT_EQ(icon->height, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(icon->bgra.begin(), icon->bgra.begin() + 4),
            (std::vector<std::uint8_t>{3, 2, 1, 255}));

  // Registration is the user's own: a machine key closed to this user does not stand in the way.
  EXPECT_TRUE(dispatch(w.shell, "install_shell", Json::object()).ok);
  EXPECT_TRUE(dispatch(w.shell, "uninstall_shell", Json::object()).ok);
  EXPECT_EQ(w.registry.string_values(RegistryRoot::local_machine,
                                     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"),
            (std::vector<RegistryValue>{{"Shell", "explorer.exe", false}}));
}

TEST(SimSystemWorld, NoAudioDeviceAndMistakesNamed) {
  test::SimWorld w;
  ASSERT_TRUE(sim::load_system_world(Json::parse(R"({"system": {"audio": null}})"),
                                     {w.controls, w.links, w.registry, w.processes})
                  .ok());
  EXPECT_EQ(w.controls.default_audio_endpoint(), nullptr);
  const std::pair<const char*, const char*> bad[] = {
      {R"({"system": {"bluetooth": "yes"}})", "system.bluetooth has the wrong type"},
      {R"({"shortcuts": {}})", "shortcuts must be a list"},
      {R"({"registry": {"values": [{"root": "HKCR"}]}})", "registry root must be HKLM or HKCU, not HKCR"},
      {R"([])", "the file must hold one JSON object"},
      {R"({"shortcuts": [{"file": "a.lnk", "icon": {"width": 257, "height": 1}}]})",
       "shortcuts[].icon needs a size of 1 to 256 pixels a side and four rgba bytes"},
      {R"({"shortcuts": [{"file": "a.lnk", "icon": {"width": 0, "height": 2}}]})",
       "shortcuts[].icon needs a size of 1 to 256 pixels a side and four rgba bytes"},
      // Checked before a pixel is made (last: the old code would allocate 16 GB for it).
      {R"({"shortcuts": [{"file": "a.lnk", "icon": {"width": 46341, "height": 46341}}]})",
       "shortcuts[].icon needs a size of 1 to 256 pixels a side and four rgba bytes"},
  };
  for (const auto& [text, message] : bad) {
    const Status loaded =
        sim::load_system_world(Json::parse(text), {w.controls, w.links, w.registry, w.processes});
    ASSERT_FALSE(loaded.ok()) << text;
    EXPECT_EQ(loaded.error().message, message);
  }
}

}  // namespace
}  // namespace lumenor
