#include <gtest/gtest.h>

#include "app/command_table.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

TEST(DetectApps, RunningConfiguredOrInstalled) {
  struct Case {
    const char* world;
    std::map<std::string, std::string> paths;
    const char* expected;
  };
  const Case cases[] = {
      {"{}", {}, R"({"vscode":false,"wechat":false,"qq":false,"wecom":false})"},
      // Running from an unusual folder still counts; an editor running from elsewhere does not.
      {R"({"running": [{"image": "weixin.exe", "windows": [{"title": ""}]},
                       {"image": "Code.exe", "windows": [{"title": "code"}]}]})",
       {},
       R"({"vscode":false,"wechat":true,"qq":false,"wecom":false})"},
      // Only a visible window makes a program running.
      {R"({"running": [{"image": "QQ.exe", "windows": [{"title": "QQ", "visible": false}]}]})",
       {},
       R"({"vscode":false,"wechat":false,"qq":false,"wecom":false})"},
      // A configured path counts even when nothing is there.
      {"{}", {{"qq", "D:\\nowhere\\QQ.exe"}}, R"({"vscode":false,"wechat":false,"qq":true,"wecom":false})"},
      {R"({"files": ["C:\\Program Files\\Microsoft VS Code\\Code.exe",
                     "C:\\Program Files\\WXWork\\4.1\\WXWork.exe",
                     "C:\\Program Files\\Tencent\\a\\b\\c\\d\\e\\QQ.exe"]})",
       {},
       R"({"vscode":true,"wechat":false,"qq":false,"wecom":true})"},
  };
  for (const Case& c : cases) {
    test::SimWorld w;
    ASSERT_FALSE(w.load_world(c.world)) << c.world;
    w.shell.state.im_paths.set(c.paths);
    EXPECT_EQ(dispatch(w.shell, "detect_apps", Json::object()).value.dump(), c.expected) << c.world;
  }
}

}  // namespace
}  // namespace lumenor
