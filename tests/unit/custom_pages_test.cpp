/*
 * Runs the custom page commands through dispatch in a simulated world and checks what each change
 * leaves behind: the answer, the list in the shell's state, the events the fake host recorded and
 * pages.json in a temporary home. Adding and removing both change the list, save it and announce
 * the change, so a test clears the events first when it wants those of one command. Some tests
 * edit the list directly, which neither saves nor announces. The saving test holds the file's lock
 * itself and must give it up before joining its thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace lumenor {
namespace {

using namespace win;
using Events = std::vector<test::Event>;

// A base of its own because bases are built in the order listed: the folder must exist before
// SimWorld's constructor gets a path inside it, and it goes away only after SimWorld has been
// destroyed.
struct Home {
  test::TempDir home;
};
struct Pages : Home, test::SimWorld {
  Pages() : test::SimWorld(home.path / ".lumenor") {}
  Result run(const char* cmd, const Json& args = Json::object()) { return dispatch(shell, cmd, args); }
  std::string file() { return test::read_text(home.path / ".lumenor" / "pages.json"); }
};

TEST(CustomPages, AddNumbersFromTheLargestIdAndSaves) {
  Pages p;
  p.files.add_file("C:\\m.exe");
  // With no page in the list the first id is 5.
  EXPECT_EQ(p.run("add_custom_page", {{"name", "Music"}, {"exe", "C:\\m.exe"}, {"args", ""}}).value,
            Json::parse(R"({"id":5,"name":"Music","exe":"C:\\m.exe","args":"","missing":false})"));
  // Put straight into the list, so it raises no event and is not saved by itself. The next add
  // counts on from 9 to 10, and its save writes the whole list, Nine included.
  p.shell.state.custom_pages.lock()->push_back({9, "Nine", "n.exe", ""});
  EXPECT_EQ(p.run("add_custom_page", {{"name", "X"}, {"exe", "x.exe"}, {"args", "-a"}}).value["id"], 10);
  // The saved form holds no id, only name, program and arguments, in list order.
  EXPECT_EQ(*persistence::parse_pages(p.file()),
            (std::vector<persistence::SavedPage>{
                {"Music", "C:\\m.exe", ""}, {"Nine", "n.exe", ""}, {"X", "x.exe", "-a"}}));
  EXPECT_EQ(p.run("list_custom_pages").value.size(), 3u);
  EXPECT_EQ(p.run("list_custom_pages").value[2],
            Json::parse(R"({"id":10,"name":"X","exe":"x.exe","args":"-a"})"));
  EXPECT_EQ(p.host.events(), (Events{{"custom-pages-changed", nullptr}, {"custom-pages-changed", nullptr}}));
  // One more than 255 would be outside the ids, so the lowest free one is taken instead: 5 is in
  // use, 6 is not.
  p.shell.state.custom_pages.lock()->push_back({255, "Top", "t.exe", ""});
  EXPECT_EQ(p.run("add_custom_page", {{"name", "W"}, {"exe", "w.exe"}, {"args", ""}}).value["id"], 6);
}

// A save in progress (its file lock held, as by a write to a slow disk) holds back the next
// change's save, not the list: the list answers, and the file ends as the latest list.
TEST(CustomPages, TheListAnswersWhileASaveIsWritten) {
  Pages p;
  std::unique_lock saving(p.shell.custom_pages_file);
  // On its own thread because the command does not return while the file lock is held.
  std::thread add([&] { p.run("add_custom_page", {{"name", "A"}, {"exe", "a.exe"}, {"args", ""}}); });
  const auto listed =
      test::wait_until([&] { return !p.run("list_custom_pages").value.empty(); }, "the new page in the list");
  // The thread must be joined before ASSERT_TRUE can return from the test: destroying a joinable
  // std::thread ends the whole program.
  if (!listed) {
    saving.unlock();
    add.join();
  }
  ASSERT_TRUE(listed);
  EXPECT_EQ(p.run("list_custom_pages").value[0]["name"], "A");
  // Unlocked before the join, or the join would wait for a save that waits for this lock.
  saving.unlock();
  add.join();
  EXPECT_EQ(*persistence::parse_pages(p.file()), (std::vector<persistence::SavedPage>{{"A", "a.exe", ""}}));
}

// The page is made either way; the answer says when its program is not there to start.
TEST(CustomPages, TheAddAnswerSaysWhenTheProgramIsMissing) {
  Pages p;
  p.files.add_file("C:\\Tools\\here.exe");
  // A bare name is searched for when the page starts: never said missing here.
  const struct {
    const char* exe;
    bool missing;
  } cases[] = {
      {"C:\\Tools\\here.exe", false}, {"c:/tools/HERE.exe", false}, {"C:\\Tools\\gone.exe", true},
      {"D:/gone.exe", true},          {"notepad.exe", false},
  };
  for (const auto& c : cases) {
    const Result added = p.run("add_custom_page", {{"name", "p"}, {"exe", c.exe}, {"args", ""}});
    ASSERT_TRUE(added.ok) << c.exe;
    EXPECT_EQ(added.value["missing"], c.missing) << c.exe;
  }
  EXPECT_EQ(p.run("list_custom_pages").value.size(), 5u);
  // Entry 2 is gone.exe, whose add answered missing as true; the list does not carry the flag.
  EXPECT_FALSE(p.run("list_custom_pages").value[2].contains("missing"));
}

TEST(CustomPages, IdsStayValidPagesAndAFullListIsRefused) {
  Pages p;
  // Ids 5 to 255 are 251 pages, which fills the list.
  for (int id = 5; id < 256; ++id)
    ASSERT_EQ(p.run("add_custom_page", {{"name", "p"}, {"exe", "p.exe"}, {"args", ""}}).value["id"], id);
  p.host.clear_events();
  EXPECT_EQ(p.run("add_custom_page", {{"name", "p"}, {"exe", "p.exe"}, {"args", ""}}).error,
            "no free custom page id: all 251 are in use");
  EXPECT_TRUE(p.host.events().empty());
  EXPECT_EQ(persistence::parse_pages(p.file())->size(), 251u);
  // The largest id is still 255, so the next add has to find the gap left at 9.
  ASSERT_TRUE(p.run("remove_custom_page", {{"id", 9}}).ok);
  EXPECT_EQ(p.run("add_custom_page", {{"name", "p"}, {"exe", "p.exe"}, {"args", ""}}).value["id"], 9);
}

TEST(CustomPages, RemoveGivesTheWindowsBackAndResetsPages) {
  Pages p;
  // A becomes page 5 and B page 6.
  for (const char* n : {"A", "B"})
    ASSERT_TRUE(p.run("add_custom_page", {{"name", n}, {"exe", "a.exe"}, {"args", ""}}).ok);
  auto other = p.add_workspace(1, "two");
  const Hwnd managed = p.app("managed"), instance = p.app("instance");
  // Hidden first, so that being visible afterwards proves the removal showed it.
  p.desktop.show_window(managed, win::sw::hide);
  // Kept in the workspace that is not current: a removal has to reach the others too.
  p.manage(managed, SlotKind::custom, "custom-5", 5, other);
  other->custom_instances.set({{5, {{instance}}}, {6, {{instance}}}});
  p.shell.state.current()->current_page.set(5);
  other->current_page.set(5);
  p.host.clear_events();

  ASSERT_TRUE(p.run("remove_custom_page", {{"id", 5}}).ok);
  EXPECT_TRUE(p.desktop.is_window_visible(managed));
  EXPECT_TRUE(other->windows.lock()->empty());
  EXPECT_EQ(other->custom_instances.lock()->count(5), 0u);
  EXPECT_EQ(other->custom_instances.lock()->count(6), 1u);
  EXPECT_EQ(other->current_page.get(), 1);
  EXPECT_EQ(p.shell.state.current()->current_page.get(), 1);
  // Both workspaces went back to page 1, yet only one page-changed is raised.
  EXPECT_EQ(p.host.events(), (Events{{"page-changed", 1}, {"custom-pages-changed", nullptr}}));
  EXPECT_EQ(p.host.run_main(), 1u);
  EXPECT_EQ(*persistence::parse_pages(p.file()), (std::vector<persistence::SavedPage>{{"B", "a.exe", ""}}));

  p.host.clear_events();
  EXPECT_TRUE(p.run("remove_custom_page", {{"id", 42}}).ok);  // no such page: not an error
  EXPECT_EQ(p.host.events(), (Events{{"custom-pages-changed", nullptr}}));

  // Only a reset of the current workspace's page is announced.
  other->current_page.set(6);
  p.host.clear_events();
  ASSERT_TRUE(p.run("remove_custom_page", {{"id", 6}}).ok);
  EXPECT_EQ(other->current_page.get(), 1);
  EXPECT_EQ(p.host.events(), (Events{{"custom-pages-changed", nullptr}}));
}

}  // namespace
}  // namespace lumenor
