/*
 * Picks the client DLL by asking the caller's reads in a fixed order and returning the first path
 * that exists: a folder named outright, then the installed channels. A named folder that lacks the
 * DLL does not end the search.
 */
#include "platform/webview2_lookup.h"

#include <vector>

#include "text/text.h"

namespace lumenor::webview2 {

namespace {

// The root is the outer loop, so the machine's "*" value wins over a user value named for the
// program.
std::optional<std::string> policy(const LookupReads& reads, const std::string& name, const std::string& exe) {
  for (RegistryRoot root : {RegistryRoot::local_machine, RegistryRoot::current_user})
    for (const std::string& value : {exe, std::string("*")})
      if (auto found = reads.registry(root, std::string(kPolicyKey) + "\\" + name, value)) return found;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_client_dll(const LookupReads& reads, const std::string& exe_name,
                                           const std::string& client_dll) {
  auto folder = reads.variable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  // A blank variable counts as unset here and the policy is asked; the channel preference below
  // asks its policy only when the variable is missing.
  if (!folder || text::trim(*folder).empty()) folder = policy(reads, "BrowserExecutableFolder", exe_name);
  if (folder && !text::trim(*folder).empty()) {
    const std::string dll = text::join_path(text::trim(*folder), client_dll);
    if (reads.exists(dll)) return dll;
  }
  auto preference = reads.variable("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
  if (!preference) preference = policy(reads, "ReleaseChannelPreference", exe_name);
  std::vector<std::string> channels(std::begin(kChannels), std::end(kChannels));
  // Only "1" reverses the list; other text keeps stable first.
  if (preference && text::trim(*preference) == "1")
    channels.assign(std::rbegin(kChannels), std::rend(kChannels));
  for (const std::string& channel : channels)
    for (RegistryRoot root : {RegistryRoot::local_machine, RegistryRoot::current_user}) {
      const auto location = reads.registry(root, kChannelKeyPrefix + channel, "EBWebView");
      if (!location || location->empty()) continue;
      const std::string dll = text::join_path(*location, client_dll);
      if (reads.exists(dll)) return dll;
    }
  return std::nullopt;
}

}  // namespace lumenor::webview2
