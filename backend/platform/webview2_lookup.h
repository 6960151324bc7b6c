#pragma once
// Which WebView2 runtime to load, decided as the runtime's own loader decides it, from reads
// the caller makes: the lookup itself touches nothing, so its order is tested anywhere.
#include <functional>
#include <optional>
#include <string>

#include "platform/registry_api.h"

namespace lumenor::webview2 {

struct LookupReads {
  // An environment variable; none when not set.
  std::function<std::optional<std::string>(const std::string& name)> variable;
  // A string or DWORD value (a DWORD as its decimal text) of root\subkey; none when missing.
  std::function<std::optional<std::string>(RegistryRoot root, const std::string& subkey,
                                           const std::string& value)>
      registry;
  std::function<bool(const std::string& path)> exists;
};

inline constexpr const char* kPolicyKey = "Software\\Policies\\Microsoft\\Edge\\WebView2";
inline constexpr const char* kChannelKeyPrefix = "Software\\Microsoft\\EdgeUpdate\\ClientState\\";

// The update ids of the channels in the loader's order: stable, Beta, Dev, Canary.
inline constexpr const char* kChannels[] = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

// The client DLL (client_dll is its path below a runtime folder, e.g.
// "EBWebView\x64\EmbeddedBrowserWebView.dll") of the runtime to load now:
// 1. the folder WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, else the BrowserExecutableFolder
//    policy (value named for exe_name, else "*"; the machine's, then the user's);
// 2. else the installed channels, stable first, or Canary first when
//    WEBVIEW2_RELEASE_CHANNEL_PREFERENCE (else the ReleaseChannelPreference policy) is 1; each
//    for the machine, then the user. A named folder without the DLL is passed over.
std::optional<std::string> find_client_dll(const LookupReads& reads, const std::string& exe_name,
                                           const std::string& client_dll);

}  // namespace lumenor::webview2
