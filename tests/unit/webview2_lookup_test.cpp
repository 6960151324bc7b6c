/*
 * Checks in what order webview2::find_client_dll looks for a DLL, without touching the real
 * environment, registry or disk. A Machine holds scripted variables, registry values and files and
 * passes them to the lookup as three callbacks, logging the variable and registry reads as they
 * come. One test runs an empty machine and compares that log with the full expected sequence. The
 * other runs a table of machines and compares the path that comes back.
 */
#include "platform/webview2_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace lumenor {
namespace {

using webview2::kChannels;

// Relative to a browser folder and without a leading backslash, so an expected path is folder, one
// backslash, then this.
const std::string kDll = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The reads of a scripted machine, each recorded in order.
struct Machine {
  // A name missing here reads as unset, which is different from a variable set to an empty string.
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string> values;  // "HKLM|subkey|value"
  // Full paths, matched character for character, so a doubled backslash or another letter case
  // counts as a missing file.
  std::set<std::string> files;
  std::vector<std::string> reads;

  // The callbacks capture this, so the Machine has to stay alive and in place for as long as the
  // returned reads are used.
  webview2::LookupReads seams() {
    return {[this](const std::string& name) -> std::optional<std::string> {
              reads.push_back("env " + name);
              if (auto it = variables.find(name); it != variables.end()) return it->second;
              return std::nullopt;
            },
            [this](RegistryRoot root, const std::string& key,
                   const std::string& value) -> std::optional<std::string> {
              // Built in the same form as the keys of values, so one string serves for both the
              // log and the lookup.
              const std::string path = std::string(root == RegistryRoot::local_machine ? "HKLM" : "HKCU") +
                                       "|" + key + "|" + value;
              // Logged before the lookup, so a miss is recorded too. File checks are not logged,
              // so the order test covers variables and registry values only.
              reads.push_back(path);
              if (auto it = values.find(path); it != values.end()) return it->second;
              return std::nullopt;
            },
            [this](const std::string& path) { return files.count(path) > 0; }};
  }
  std::optional<std::string> find() { return webview2::find_client_dll(seams(), "lumenor.exe", kDll); }
};

// The map key for one channel's registry value. The index is not checked, so it must lie within
// kChannels.
std::string channel(const char* root, int i) {
  return std::string(root) + "|Software\\Microsoft\\EdgeUpdate\\ClientState\\" + kChannels[i] + "|EBWebView";
}
const std::string kFolderPolicy = "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
const std::string kChannelPolicy = "Software\\Policies\\Microsoft\\Edge\\WebView2\\ReleaseChannelPreference";

// With nothing installed every place is asked once, in the loader's order.
TEST(WebView2Lookup, AsksTheOverridesThenEveryChannelForTheMachineThenTheUser) {
  Machine m;
  EXPECT_EQ(m.find(), std::nullopt);
  // A variable comes before its policy, the machine before the user, and the program's own name
  // before the "*" entry.
  std::vector<std::string> expected = {"env WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                       "HKLM|" + kFolderPolicy + "|lumenor.exe",
                                       "HKLM|" + kFolderPolicy + "|*",
                                       "HKCU|" + kFolderPolicy + "|lumenor.exe",
                                       "HKCU|" + kFolderPolicy + "|*",
                                       "env WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
                                       "HKLM|" + kChannelPolicy + "|lumenor.exe",
                                       "HKLM|" + kChannelPolicy + "|*",
                                       "HKCU|" + kChannelPolicy + "|lumenor.exe",
                                       "HKCU|" + kChannelPolicy + "|*"};
  // Both roots are asked for one channel before the next channel, which adds eight reads to the
  // ten above.
  for (int i = 0; i < 4; ++i) {
    expected.push_back(channel("HKLM", i));
    expected.push_back(channel("HKCU", i));
  }
  EXPECT_EQ(m.reads, expected);
}

TEST(WebView2Lookup, TheFirstPlaceWithTheDllWins) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::map<std::string, std::string> values;
    std::set<std::string> files;
    std::optional<std::string> found;
  };
  const std::string stable = "C:\\EdgeWebView\\120";
  const std::string canary = "C:\\Canary\\125";
  // Rows about precedence give both candidates a DLL, so a wrong order would return the other path
  // instead of nothing. With the preference "1", index 3 wins over index 0. The folder "D:\Fixed\"
  // already ends in a backslash, and the expected path shows that no second one is added.
  const Case cases[] = {
      {"stable", {}, {{channel("HKLM", 0), stable}}, {stable + "\\" + kDll}, stable + "\\" + kDll},
      {"the user's Beta when the machine has none",
       {},
       {{channel("HKCU", 1), "C:\\Beta"}},
       {"C:\\Beta\\" + kDll},
       "C:\\Beta\\" + kDll},
      {"a channel whose folder lost its DLL is passed over",
       {},
       {{channel("HKLM", 0), stable}, {channel("HKLM", 3), canary}},
       {canary + "\\" + kDll},
       canary + "\\" + kDll},
      {"Canary first when asked",
       {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"}},
       {{channel("HKLM", 0), stable}, {channel("HKLM", 3), canary}},
       {stable + "\\" + kDll, canary + "\\" + kDll},
       canary + "\\" + kDll},
      {"Canary first by policy",
       {},
       {{channel("HKLM", 0), stable}, {channel("HKLM", 3), canary}, {"HKCU|" + kChannelPolicy + "|*", "1"}},
       {stable + "\\" + kDll, canary + "\\" + kDll},
       canary + "\\" + kDll},
      {"the variable's folder before any channel",
       {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "D:\\Fixed\\"}},
       {{channel("HKLM", 0), stable}},
       {stable + "\\" + kDll, "D:\\Fixed\\" + kDll},
       "D:\\Fixed\\" + kDll},
      {"the policy's folder for this program",
       {},
       {{"HKLM|" + kFolderPolicy + "|*", "D:\\Any"}, {"HKLM|" + kFolderPolicy + "|lumenor.exe", "D:\\Mine"}},
       {"D:\\Any\\" + kDll, "D:\\Mine\\" + kDll},
       "D:\\Mine\\" + kDll},
      {"a named folder without the DLL falls back to the channels",
       {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "D:\\Empty"}},
       {{channel("HKLM", 0), stable}},
       {stable + "\\" + kDll},
       stable + "\\" + kDll},
  };
  for (const Case& c : cases) {
    // A new machine for each row keeps one row's variables, values and files out of the next.
    Machine m;
    m.variables = c.variables;
    m.values = c.values;
    m.files = c.files;
    EXPECT_EQ(m.find(), c.found) << c.name;
  }
}

}  // namespace
}  // namespace lumenor
