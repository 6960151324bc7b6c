/*
 * Builds one command line from a program and its arguments, quoting a part only where it needs it.
 */
#include "platform/command_line.h"

namespace lumenor {

namespace {

void append_quoted(std::string& out, const std::string& arg) {
  // An empty argument still gets quotes, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they precede a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
}

}  // namespace

std::string windows_command_line(const std::string& exe, const std::vector<std::string>& args) {
  std::string out;
  append_quoted(out, exe);
  for (const auto& a : args) {
    out += ' ';
    append_quoted(out, a);
  }
  return out;
}

}  // namespace lumenor
