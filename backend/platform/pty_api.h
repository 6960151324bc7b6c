#pragma once
// The pseudo-console seam: one platform call's worth of work per method. Which program, which
// environment and which working directory are decided by the core (pty/launch.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "text/expected.h"

namespace lumenor {

// A made object, or the failure that prevented it.
template <class T>
using Made = Expected<std::unique_ptr<T>>;

struct PtyLaunch {
  std::string program;  // a full path, or a name the platform searches no further
  std::string cwd;
  Environment environment;
  std::vector<std::string> args;  // after the program's own name
};

// The console's output stream; owned by one reader thread.
class PtyReader {
 public:
  virtual ~PtyReader() = default;
  // Blocks for output: the number of bytes read, 0 at the end of the stream, -1 on failure.
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
};

// The console's input stream: bytes written here reach the program as keyboard input. Owned by
// one writer thread.
class PtyWriter {
 public:
  virtual ~PtyWriter() = default;
  // Blocks until every byte is taken, which may be never for a program that does not read,
  // unless the console is destroyed: then it fails.
  virtual Status write(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

// One pseudo console and at most one program in it. Destroying it closes the console and the
// shell's ends of its streams, which ends the output stream of every reader and fails a write
// blocked in its writer.
class PseudoConsole {
 public:
  virtual ~PseudoConsole() = default;
  // Starts the program attached to the console.
  virtual Status spawn(const PtyLaunch& launch) = 0;
  virtual Made<PtyReader> clone_reader() = 0;
  virtual Made<PtyWriter> take_writer() = 0;
  virtual Status resize(std::uint16_t cols, std::uint16_t rows) = 0;
  // Ends the program; a failure is ignored.
  virtual void kill() = 0;
};

// How the platform names and finds programs.
enum class PathRules {
  windows,  // names compared without case, ';' between PATH entries, PATHEXT
  posix,    // names compared exactly, ':' between PATH entries
};

class PtyApi {
 public:
  virtual ~PtyApi() = default;
  // A console of cols x rows character cells.
  virtual Made<PseudoConsole> open(std::uint16_t cols, std::uint16_t rows) = 0;
  // This process's environment, in its own order.
  virtual Environment environment() = 0;
  // An existing file that can be started.
  virtual bool is_program(const std::string& path) = 0;
  virtual PathRules rules() = 0;
};

// The machine's own pseudo consoles: ConPTY on Windows, a pseudo terminal elsewhere.
std::unique_ptr<PtyApi> make_system_pty();

}  // namespace lumenor
