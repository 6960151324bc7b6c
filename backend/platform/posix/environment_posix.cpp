#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/environment.h"

// Declared by <unistd.h> with C linkage; declared here too for a libc that does not.
extern "C" char** environ;

namespace lumenor {

std::optional<std::string> ProcessEnvironment::variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// No known folders here: the shell's folders come from the variables.
std::optional<std::string> ProcessEnvironment::known_folder(KnownFolder) { return std::nullopt; }

Environment ProcessEnvironment::all() {
  Environment env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // Only the first = splits the entry: A=b=c gives the name A and the value b=c.
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.push_back({std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1))});
  }
  return env;
}

}  // namespace lumenor
