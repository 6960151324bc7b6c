#include "platform/paths.h"

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "app/platforms.h"
#include "platform/sim/sim_environment.h"
#include "support/env_scope.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

namespace fs = std::filesystem;

// Each case runs against every path function, so it also pins which folders stay absent. The
// lower-case "userprofile" shows that names match regardless of case, and the last two cases show
// that XDG_STATE_HOME is preferred over HOME, which needs .local/state added.
TEST(Paths, FoldersFollowTheVariables) {
  struct Case {
    Environment env;
    std::optional<std::string> profile;
    std::optional<fs::path> data_dir;
    std::vector<std::string> desktops;
    std::optional<std::string> local;
    std::optional<fs::path> state;
  };
  // Expected in every case, even with no variables set, and after the profile's own desktop when
  // there is one.
  const std::string public_desktop = "C:\\Users\\Public\\Desktop";
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, {public_desktop}, std::nullopt, std::nullopt},
      {{{"userprofile", "C:\\Users\\me"}, {"LocalAppData", "C:\\Users\\me\\AppData\\Local"}},
       "C:\\Users\\me",
       fs::path("C:\\Users\\me") / ".lumenor",
       {"C:\\Users\\me\\Desktop", public_desktop},
       "C:\\Users\\me\\AppData\\Local",
       std::nullopt},
      // Not text: no profile folder to list or to look for shortcuts in, but still a path.
      {{{"USERPROFILE", "/home/\xff"}},
       std::nullopt,
       fs::path("/home/\xff/.lumenor"),
       {public_desktop},
       std::nullopt,
       std::nullopt},
      {{{"HOME", "/home/me"}},
       std::nullopt,
       std::nullopt,
       {public_desktop},
       std::nullopt,
       fs::path("/home/me/.local/state/Lumenor")},
      {{{"HOME", "/home/me"}, {"XDG_STATE_HOME", "/state"}},
       std::nullopt,
       std::nullopt,
       {public_desktop},
       std::nullopt,
       fs::path("/state/Lumenor")},
  };
  for (const Case& c : cases) {
    sim::SimEnvironment env(c.env);
    const std::string where = c.env.empty() ? "nothing set" : c.env.front().name + "=" + c.env.front().value;
    EXPECT_EQ(paths::profile(env), c.profile) << where;
    EXPECT_EQ(paths::data_dir(env), c.data_dir) << where;
    EXPECT_EQ(paths::desktop_folders(env), c.desktops) << where;
    EXPECT_EQ(paths::local_app_data(env), c.local) << where;
    EXPECT_EQ(paths::state_folder(env), c.state) << where;
  }
}

TEST(Paths, TheStartupFoldersAreTheUsersThenTheCommonOne) {
  const std::string tail = "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
  const std::pair<Environment, std::vector<std::string>> cases[] = {
      {{}, {"C:\\ProgramData" + tail}},
      {{{"USERPROFILE", "C:\\Users\\me"}, {"PROGRAMDATA", "D:\\Data"}},
       {"C:\\Users\\me\\AppData\\Roaming" + tail, "D:\\Data" + tail}},
      {{{"USERPROFILE", "C:\\Users\\me"}, {"AppData", "E:\\Roam"}},
       {"E:\\Roam" + tail, "C:\\ProgramData" + tail}},
  };
  for (const auto& [vars, folders] : cases) {
    sim::SimEnvironment env(vars);
    EXPECT_EQ(paths::startup_folders(env), folders) << (vars.empty() ? "nothing set" : vars.back().name);
  }
}

// A Desktop moved by folder redirection or a cloud backup is where the known folder says, not
// under the profile; the profile's is only the fallback for a system that cannot tell.
TEST(Paths, TheDesktopsAreTheKnownFoldersWhereTheSystemKnowsThem) {
  sim::SimEnvironment env(Environment{{"USERPROFILE", "C:\\Users\\me"}});
  env.set_known_folder(KnownFolder::desktop, "C:\\Users\\me\\OneDrive\\Bureau");
  EXPECT_EQ(paths::desktop_folders(env),
            (std::vector<std::string>{"C:\\Users\\me\\OneDrive\\Bureau", "C:\\Users\\Public\\Desktop"}));
  env.set_known_folder(KnownFolder::public_desktop, "D:\\Shared\\Desktop");
  EXPECT_EQ(paths::desktop_folders(env),
            (std::vector<std::string>{"C:\\Users\\me\\OneDrive\\Bureau", "D:\\Shared\\Desktop"}));
}

TEST(Paths, TheStartMenuAndStartupFoldersAreTheKnownFoldersWhereTheSystemKnowsThem) {
  sim::SimEnvironment env(Environment{{"APPDATA", "C:\\Roam"}});
  env.set_known_folder(KnownFolder::programs, "D:\\Menu");
  env.set_known_folder(KnownFolder::common_startup, "E:\\Start");
  EXPECT_EQ(
      paths::start_menu_folders(env),
      (std::vector<std::string>{"D:\\Menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"}));
  EXPECT_EQ(
      paths::startup_folders(env),
      (std::vector<std::string>{"C:\\Roam\\Microsoft\\Windows\\Start Menu\\Programs\\Startup", "E:\\Start"}));
}

TEST(Paths, AProfileInTheSimWorldIsTheFileViewersAndTheDesktopsFolder) {
  test::TempDir home;
  test::write_text(home.path / "mine.txt", "");
  test::SimWorld w;
  // The profile has to be loaded before the commands run, since both list_dir without arguments
  // and list_shortcuts depend on it.
  ASSERT_EQ(w.load_world(Json{{"env", {{"USERPROFILE", home.path.string()}}}}.dump()), std::nullopt);
  // Joined with a backslash rather than the path operator, because the folder must equal the text
  // that desktop_folders builds, whatever separator the machine running the test uses.
  w.links.add_file(home.path.string() + "\\Desktop", "Mine.lnk", LinkData{"C:\\mine.exe", ""});
  w.links.add_file("C:\\Users\\Public\\Desktop", "Shared.lnk", LinkData{"C:\\shared.exe", ""});

  const Json listed = dispatch(w.shell, "list_dir", Json::object()).value;
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["path"], (home.path / "mine.txt").string());
  const Json shortcuts = dispatch(w.shell, "list_shortcuts", Json::object()).value;
  ASSERT_EQ(shortcuts.size(), 2u) << shortcuts.dump();
  EXPECT_EQ(shortcuts[0]["name"], "Mine");
  EXPECT_EQ(shortcuts[1]["name"], "Shared");
}

// The sim program's files and terminals are the machine's, so its environment starts as the
// process's; the world's variables replace those of the same name.
TEST(Paths, TheSimProgramStartsFromTheProcessEnvironmentUnderTheWorlds) {
  const test::EnvScope profile("USERPROFILE", "/home/from-process");
  const test::EnvScope local("LOCALAPPDATA", "/local/from-process");
  const test::EnvScope unset("LUMENOR_TEST_UNSET", nullptr);
  test::TempDir dir;
  // The key is in lower case on purpose: it must replace the process's LOCALAPPDATA and not stand
  // beside it as a second variable.
  test::write_text(dir.path / "world.json", R"({"env": {"localappdata": "C:\\from-world"}})");
  ProcessEnvironment process;
  EXPECT_EQ(process.variable("USERPROFILE"), "/home/from-process");
  EXPECT_EQ(process.variable("LUMENOR_TEST_UNSET"), std::nullopt);

  auto made = make_platform("sim", {"", (dir.path / "world.json").string()}, process);
  ASSERT_TRUE(made) << made.error().message;
  // A reference into the platform that made owns, so it may be used only while made is alive.
  EnvironmentApi& env = (*made)->platform().environment;
  // The three lookups cover a variable set by the process alone, one set by both, where the world
  // wins, and one set by neither.
  EXPECT_EQ(env.variable("USERPROFILE"), "/home/from-process");
  EXPECT_EQ(env.variable("LOCALAPPDATA"), "C:\\from-world");
  EXPECT_EQ(env.variable("LUMENOR_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace lumenor
