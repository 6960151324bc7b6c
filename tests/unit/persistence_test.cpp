/*
 * These tests pin the format of the saved workspace and page lists and what happens to files that
 * are bad, unreadable or hard to write. The first group calls the parse and format functions on
 * text alone; the later ones go through load and save with a data directory inside a temporary
 * home, and then look at the files left there. A load that cannot use a file, or changes what it
 * read, must keep the old bytes under another name before a save can replace them. The last tests
 * also go through the command table, where a failed save must reach the caller and a settings file
 * must outlast a restart.
 */
#include "state/persistence.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace lumenor::persistence {
namespace {

// Both the input of a parse and the exact bytes a save must produce. Comparing whole text means
// that a change of indent, key order or final newline fails the tests.
constexpr const char* kDefaultText =
    "[\n  {\n    \"id\": 0,\n    \"name\": \"WORKSPACE-1\",\n    \"current_page\": 1\n  }\n]";

// One bad record makes the whole text invalid: no shorter list is returned, so a loader cannot
// mistake part of a file for all of it.
TEST(WorkspacesFile, ParsesOnlyWellFormedFiles) {
  struct Case {
    const char* text;
    // An empty list and nullopt are different answers: "[]" is a valid file with no workspaces,
    // while "" is not a valid file.
    std::optional<std::vector<SavedWorkspace>> expected;
  };
  using V = std::vector<SavedWorkspace>;
  // Keys may come in any order and an unknown one such as "color" is ignored, but a missing,
  // repeated or wrongly typed one is refused. A record may also be an array in the order id, name,
  // current_page, with exactly three values. On numbers, page 200 is accepted while id 300, page
  // -1 and the id 1.0 are not.
  const Case cases[] = {
      {kDefaultText, V{{0, "WORKSPACE-1", 1}}},
      {" \t\r\n[]\n ", V{}},
      {R"([[2, "Work", 3]])", V{{2, "Work", 3}}},
      {R"([{"current_page": 0, "name": "A", "id": 9, "color": "red"}, [1, "B", 200]])",
       V{{9, "A", 0}, {1, "B", 200}}},
      {R"([{"id": 0, "name": "A", "current_page": 1}, {"id": 300, "name": "B", "current_page": 1}])",
       std::nullopt},
      {R"([{"id": 0, "name": "A", "current_page": -1}])", std::nullopt},
      {R"([{"id": 0, "name": "A"}])", std::nullopt},
      {R"([{"id": 0, "id": 1, "name": "A", "current_page": 1}])", std::nullopt},
      {R"([{"id": 1.0, "name": "A", "current_page": 1}])", std::nullopt},
      {R"([{"id": 0, "name": 5, "current_page": 1}])", std::nullopt},
      {R"([[2, "Work"]])", std::nullopt},
      {R"([[2, "Work", 3, 4]])", std::nullopt},
      {R"([5])", std::nullopt},
      {R"({"id": 0, "name": "A", "current_page": 1})", std::nullopt},
      {"[] x", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
      {"[{\"id\": 0, \"name\": \"\xFF\", \"current_page\": 1}]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Adds the case's text to a failure message, since the line number alone would be the same for
    // each case.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_workspaces(c.text), c.expected);
  }
}

TEST(PagesFile, ParsesRecordsAsObjectsOrArrays) {
  using V = std::vector<SavedPage>;
  // In the raw string the two backslashes are a JSON escape for one, and in the expected value
  // they are a C++ escape for one, so both sides mean a single backslash. The array form has the
  // order name, exe, args.
  EXPECT_EQ(parse_pages(R"([{"args": "-x", "exe": "C:\\a.exe", "name": "A"}, ["B", "b.exe", ""]])"),
            (V{{"A", "C:\\a.exe", "-x"}, {"B", "b.exe", ""}}));
  // Even an unused args must be written as an empty string; leaving it out makes the file invalid.
  EXPECT_EQ(parse_pages(R"([{"name": "A", "exe": "a.exe"}])"), std::nullopt);
  EXPECT_EQ(parse_pages(R"([{"name": "A", "exe": "a.exe", "args": 1}])"), std::nullopt);
}

TEST(WorkspacesFile, FormatsWithTwoSpacesAndNoFinalNewline) {
  EXPECT_EQ(format_workspaces({{0, "WORKSPACE-1", 1}}), kDefaultText);
  // An empty list stays on one line, without the line breaks that a filled one has.
  EXPECT_EQ(format_workspaces({}), "[]");
  EXPECT_EQ(format_pages({{"Tab\t\"Q\"", "C:\\x.exe", "中文"}}),
            "[\n  {\n    \"name\": \"Tab\\t\\\"Q\\\"\",\n    \"exe\": \"C:\\\\x.exe\",\n    \"args\": "
            "\"中文\"\n  }\n]");
}

TEST(Load, WithoutADataDirectoryUsesDefaultsAndCreatesNothing) {
  // A DataDir of nullopt means that there is no place to store anything. Loading then gives the
  // one default workspace, and saving counts as a success.
  auto ws = load_workspaces(std::nullopt);
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0]->id, 0);
  EXPECT_EQ(ws[0]->name.get(), "WORKSPACE-1");
  EXPECT_EQ(ws[0]->current_page.get(), 1);
  EXPECT_TRUE(load_custom_pages(std::nullopt).empty());
  EXPECT_TRUE(save_workspaces(std::nullopt, ws).ok());  // writes nothing, fails nothing

  test::TempDir home;
  // The folder is named but not created, so this is a first start: loading must give the default
  // without making the folder.
  const DataDir dir = home.path / ".lumenor";
  EXPECT_EQ(load_workspaces(dir).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(*dir));
}

// The files beside name that a load kept aside, with their content.
std::vector<std::string> kept_aside(const std::filesystem::path& dir, const std::string& name) {
  // A directory is listed in no fixed order, so comparing this result with a whole vector is only
  // dependable while at most one file matches, as in these tests.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(name + ".unreadable-"))
      out.push_back(test::read_text(e.path()));
  return out;
}

TEST(Load, ABadFileIsKeptAsideBeforeTheDefaultWorkspaceIsUsed) {
  struct Case {
    std::string text;
    bool kept;
  };
  // "[]" parses, so the file stays where it is, yet the shell still needs a workspace and gets the
  // default one. The other texts do not parse and must be moved out of the way.
  const Case cases[] = {
      {"[]", false},
      {"not json", true},
      {R"([{"id": 0, "name": "x", "current_page": 1},])", true},  // a trailing comma
      {"\xEF\xBB\xBF[]", true},                                   // a byte order mark
      {R"([{"id": 300, "name": "x", "current_page": 1}])", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new home for each case, or the files kept aside by earlier cases would be counted again.
    test::TempDir home;
    const DataDir dir = home.path / ".lumenor";
    test::write_text(*dir / "workspaces.json", c.text);
    auto ws = load_workspaces(dir);
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0]->name.get(), "WORKSPACE-1");
    EXPECT_EQ(kept_aside(*dir, "workspaces.json"),
              c.kept ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    // The bad file is moved, not copied: its old name must be free afterwards.
    EXPECT_EQ(std::filesystem::exists(*dir / "workspaces.json"), !c.kept);
  }
  test::TempDir home;
  const DataDir dir = home.path / ".lumenor";
  // The record lacks its third value, args, so the file is invalid. Pages have no default entry,
  // and the result is an empty list.
  test::write_text(*dir / "pages.json", R"([["A", "a.exe"]])");
  EXPECT_EQ(load_custom_pages(dir), std::vector<CustomPage>{});
  EXPECT_EQ(kept_aside(*dir, "pages.json"), std::vector<std::string>{R"([["A", "a.exe"]])"});
}

// A file the shell may not read (mode 000, the shell not root) is no missing file: a save
// would replace what the user can still recover.
TEST(Load, AFileThatExistsButCannotBeReadIsKeptAsideNotReplaced) {
  if (!test::can_become_another_user()) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir home;
  const DataDir dir = home.path / ".lumenor";
  const std::string workspaces = R"([{"id": 0, "name": "Mine", "current_page": 2}])";
  const std::string pages = R"([{"name": "Notes", "exe": "n.exe", "args": ""}])";
  test::write_text(*dir / "workspaces.json", workspaces);
  test::write_text(*dir / "pages.json", pages);
  // The folder is handed over as well, because renaming and creating files depends on the rights
  // to the folder and not on those to the files in it.
  for (const auto& p : {*dir, *dir / "workspaces.json", *dir / "pages.json"})
    ASSERT_EQ(::chown(p.c_str(), test::kNobody, test::kNobody), 0);
  // Mode 0 stops the owner from reading the file but not from renaming it, and this is what lets
  // the load keep it aside.
  ASSERT_EQ(::chmod((*dir / "workspaces.json").c_str(), 0), 0);
  ASSERT_EQ(::chmod((*dir / "pages.json").c_str(), 0), 0);
  // The loads and saves run in a child process under the other user, so the verdict comes back as
  // an exit code: 0 only if the defaults were used and both saves succeeded.
  const int code = test::run_as_nobody([&] {
    auto ws = load_workspaces(dir);
    auto custom = load_custom_pages(dir);
    const bool defaults = ws.size() == 1 && ws[0]->name.get() == "WORKSPACE-1" && custom.empty();
    const bool saved = save_workspaces(dir, ws).ok() && save_custom_pages(dir, custom).ok();
    return defaults && saved ? 0 : 1;
  });
  ASSERT_EQ(code, 0) << "the child loads the defaults and saves";
  EXPECT_EQ(kept_aside(*dir, "workspaces.json"), std::vector<std::string>{workspaces});
  EXPECT_EQ(kept_aside(*dir, "pages.json"), std::vector<std::string>{pages});
  // The save wrote a new file under the old name, while the user's own text lives on in the file
  // kept aside.
  EXPECT_EQ(test::read_text(*dir / "workspaces.json"), kDefaultText);
}

TEST(Load, RepeatedIdsAreRenumberedAndTooManyPagesAreNotWrapped) {
  test::TempDir home;
  const DataDir dir = home.path / ".lumenor";
  // The text is valid, but id 3 appears twice. The first record keeps it; the last gets 1, since 0
  // and 3 are taken. Because the load changes what the file said, the original is kept aside too.
  const std::string workspaces = R"([[3, "Dup", 0], [0, "Zero", 1], [3, "Dup2", 77]])";
  test::write_text(*dir / "workspaces.json", workspaces);
  auto ws = load_workspaces(dir);
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[0]->id, 3);
  EXPECT_EQ(ws[1]->id, 0);
  EXPECT_EQ(ws[2]->id, 1);  // the lowest free id
  EXPECT_EQ(ws[2]->name.get(), "Dup2");
  EXPECT_EQ(ws[0]->current_page.get(), 0);  // other values are taken as they are
  EXPECT_EQ(ws[2]->current_page.get(), 77);
  EXPECT_EQ(kept_aside(*dir, "workspaces.json"), std::vector<std::string>{workspaces});

  std::vector<SavedPage> many;
  // Page ids run from 5 to 255, which leaves room for 251 pages. Of these 260, P0 to P250 are
  // loaded and the last nine survive only in the file kept aside, instead of wrapping round to ids
  // already in use.
  for (int i = 0; i < 260; ++i) many.push_back({"P" + std::to_string(i), "p.exe", ""});
  test::write_text(*dir / "pages.json", format_pages(many));
  const auto pages = load_custom_pages(dir);
  ASSERT_EQ(pages.size(), 251u);
  EXPECT_EQ(pages.front().id, 5);
  EXPECT_EQ(pages.back().id, 255);
  EXPECT_EQ(pages.back().name, "P250");
  EXPECT_EQ(kept_aside(*dir, "pages.json"), std::vector<std::string>{format_pages(many)});
}

TEST(Load, NumbersPagesFromFive) {
  test::TempDir home;
  const DataDir dir = home.path / ".lumenor";
  // The file holds no ids. A page's id is its position plus 5, so it can change from one start to
  // the next.
  test::write_text(*dir / "pages.json", R"([["A", "a.exe", ""], ["B", "b.exe", "-b"], ["C", "c.exe", ""]])");
  auto pages = load_custom_pages(dir);
  EXPECT_EQ(pages,
            (std::vector<CustomPage>{{5, "A", "a.exe", ""}, {6, "B", "b.exe", "-b"}, {7, "C", "c.exe", ""}}));

  // After removing page 6 and restarting, the former page 7 is page 6.
  pages.erase(pages.begin() + 1);
  EXPECT_TRUE(save_custom_pages(dir, pages).ok());
  EXPECT_EQ(load_custom_pages(dir), (std::vector<CustomPage>{{5, "A", "a.exe", ""}, {6, "C", "c.exe", ""}}));
}

TEST(Save, DefaultWorkspaceWritesTheDocumentedTextAndLeavesNoTemporaryFiles) {
  test::TempDir home;
  // Neither of the two folders exists yet, so the save has to create the whole path.
  const DataDir dir = home.path / "deeper" / ".lumenor";
  ASSERT_TRUE(save_workspaces(dir, load_workspaces(std::nullopt)).ok());
  EXPECT_EQ(test::read_text(*dir / "workspaces.json"), kDefaultText);
  ASSERT_TRUE(save_custom_pages(dir, {}).ok());
  EXPECT_EQ(test::read_text(*dir / "pages.json"), "[]");
  // Counts every entry in the folder: the two files and nothing else, so a forgotten temporary
  // would make it three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*dir), {}), 2);
}

TEST(Save, AFailedSaveSaysSo) {
  test::TempDir home;
  test::write_text(home.path / "file", "x");
  const DataDir dir = home.path / "file" / ".lumenor";  // a file stands where a folder should
  // Then the system's words for why.
  const std::string failed = save_workspaces(dir, load_workspaces(std::nullopt)).error().message;
  const std::string said = "the change could not be saved to " + (*dir / "workspaces.json").string() + ": ";
  // The system's wording is not fixed, so the test asks only for the known beginning and for
  // something after it.
  EXPECT_TRUE(failed.starts_with(said) && failed.size() > said.size()) << failed;
  EXPECT_FALSE(std::filesystem::exists(*dir));
  EXPECT_TRUE(save_workspaces(std::nullopt, load_workspaces(std::nullopt)).ok()) << "nothing to store";
}

TEST(Save, ACommandWhoseChangeWasNotStoredAnswersAnError) {
  test::TempDir home;
  const DataDir dir = home.path / ".lumenor";
  // The world is built before the folders take the files' places, so that its start does not meet
  // them and only the later saves fail.
  test::SimWorld w(dir);
  std::filesystem::create_directories(*dir / "workspaces.json");  // a folder where the file goes
  std::filesystem::create_directories(*dir / "pages.json");
  const std::string workspaces_error =
      "the change could not be saved to " + (*dir / "workspaces.json").string() + ": ";
  const std::string pages_error = "the change could not be saved to " + (*dir / "pages.json").string() + ": ";
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  // The cases share one world and depend on their order. The first creates a workspace next to the
  // default 0, which the next two address as 1; the page added by the fourth is 5, the first
  // custom page id, and the fifth removes it.
  const Case cases[] = {
      {"workspace_create", {{"name", "kept"}}, workspaces_error},
      {"workspace_rename", {{"id", 1}, {"name", "renamed"}}, workspaces_error},
      {"workspace_close", {{"id", 1}, {"release", true}}, workspaces_error},
      {"add_custom_page", {{"name", "P"}, {"exe", "p.exe"}, {"args", ""}}, pages_error},
      {"remove_custom_page", {{"id", 5}}, pages_error},
  };
  for (const Case& c : cases) {
    const std::string failed = dispatch(w.shell, c.cmd, c.args).error;
    EXPECT_TRUE(failed.starts_with(c.error) && failed.size() > c.error.size()) << c.cmd << ": " << failed;
  }
}

// A writer killed at any moment of a save leaves either the old or the new file, whole.
TEST(Save, KilledWriterNeverLeavesATornFile) {
  test::TempDir home;
  const DataDir dir = home.path / ".lumenor";
  // 200 names of 500 bytes make more than 100,000 bytes, so that a save takes long enough to be
  // interrupted.
  std::vector<WorkspaceRef> many;
  for (int i = 0; i < 200; ++i)
    many.push_back(std::make_shared<Workspace>(i, std::string(500, 'a' + i % 26)));
  // A first complete save, so that a whole file exists before any writer is killed.
  ASSERT_TRUE(save_workspaces(dir, many).ok());
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must not leave this loop, or it would go on running the tests as a second copy
      // of the program.
      for (;;) (void)save_workspaces(dir, many);  // killed mid-write
    }
    // The delay grows from 2 ms to 15.3 ms over the 20 rounds, so the kill lands at different
    // points of a save.
    usleep(2000 + round * 700);
    kill(child, SIGKILL);
    // Besides collecting the child, this makes sure that it has ended before the file is read.
    waitpid(child, nullptr, 0);
    auto parsed = parse_workspaces(test::read_text(*dir / "workspaces.json"));
    // Old and new content are the same here, so the test is about wholeness: a file cut short
    // would not parse.
    ASSERT_TRUE(parsed) << "round " << round;
    EXPECT_EQ(parsed->size(), 200u);
  }
  // What the killed writers left behind goes at the next start; nothing else is touched.
  for (const char* name :
       {"workspaces.json.tmp-0123456789ab", "pages.json.tmp-ffffffffffff", "workspaces.json.tmp-0123",
        "workspaces.json.tmp-0123456789aZ", "notes.tmp-0123456789ab"})
    test::write_text(*dir / name, "x");
  remove_leftover_temporaries(dir);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(*dir))
    left.insert(entry.path().filename().string());
  // An exact set, so it also proves that whatever the 20 killed writers left is gone.
  EXPECT_EQ(left, (std::set<std::string>{"workspaces.json", "workspaces.json.tmp-0123",
                                         "workspaces.json.tmp-0123456789aZ", "notes.tmp-0123456789ab"}));
}

TEST(UiSettings, SurviveARestartAndABadFileIsKeptAside) {
  test::TempDir home;
  const DataDir dir = home.path / ".lumenor";
  {
    // This world lives only inside the block. The next one is a new start and can know the
    // settings only from the file.
    test::SimWorld w(dir);
    const Json tabs = {{"zoom", 15},
                       {"tabs", {{{"name", "sh"}, {"cmd", "/bin/sh"}, {"args", Json::array()}}}}};
    EXPECT_TRUE(dispatch(w.shell, "ui_settings_set", {{"key", "terminal.t1"}, {"value", tabs}}).ok);
    EXPECT_TRUE(dispatch(w.shell, "ui_settings_set", {{"key", "gone"}, {"value", 1}}).ok);
    // Storing null removes the setting; reading it later gives null, just as for a name that was
    // never set.
    EXPECT_TRUE(dispatch(w.shell, "ui_settings_set", {{"key", "gone"}, {"value", nullptr}}).ok);
    EXPECT_EQ(dispatch(w.shell, "ui_settings_set", {{"key", ""}, {"value", 1}}).error,
              "a setting's name is 1 to 64 bytes");
    // 70,000 bytes is over the limit of 65,536.
    EXPECT_EQ(
        dispatch(w.shell, "ui_settings_set", {{"key", "big"}, {"value", std::string(70000, 'x')}}).error,
        "a setting's value is at most 64 KiB");
  }
  test::SimWorld again(dir);
  EXPECT_EQ(dispatch(again.shell, "ui_settings_get", {{"key", "terminal.t1"}}).value["zoom"], 15);
  EXPECT_EQ(dispatch(again.shell, "ui_settings_get", {{"key", "gone"}}).value, nullptr);
  test::write_text(*dir / "ui-settings.json", "[1, 2");
  test::SimWorld bad(dir);
  // With the file unusable, all settings are gone from the new world, even one that was valid
  // before.
  EXPECT_EQ(dispatch(bad.shell, "ui_settings_get", {{"key", "terminal.t1"}}).value, nullptr);
  EXPECT_EQ(kept_aside(*dir, "ui-settings.json"), std::vector<std::string>{"[1, 2"});
  // Only the one file, written whole: no temporary left beside it.
  EXPECT_TRUE(dispatch(bad.shell, "ui_settings_set", {{"key", "k"}, {"value", "v"}}).ok);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(*dir))
    if (e.path().filename().string().starts_with("ui-settings.json"))
      names.push_back(e.path().filename().string());
  // The plain name is the beginning of the other one, so after sorting it comes first.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "ui-settings.json");
  EXPECT_TRUE(names[1].starts_with("ui-settings.json.unreadable-"));
}

}  // namespace
}  // namespace lumenor::persistence
