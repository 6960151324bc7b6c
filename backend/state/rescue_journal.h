#pragma once
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/windows_api.h"
#include "text/expected.h"

namespace lumenor {

// How a window was shown before the shell first changed it.
enum class ShowState : std::uint8_t { normal, minimized, hidden };

// What it takes to give one window back exactly as the shell found it.
struct JournalEntry {
  win::Hwnd window = 0;
  win::Pid pid = 0;
  std::string image;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  WindowRect rect;
  ShowState show = ShowState::normal;
  bool operator==(const JournalEntry&) const = default;
};

// The journal as stored: the shell process that kept it, and its windows.
struct Journal {
  win::Pid shell = 0;
  std::vector<JournalEntry> windows;
  bool operator==(const Journal&) const = default;
};

std::string format_journal(const Journal& journal);
// None when the text is not exactly a journal.
std::optional<Journal> parse_journal(std::string_view text);
std::optional<Journal> read_journal(const std::filesystem::path& file);
// Replaces file with the journal, making its folder first: on a new profile nothing else has
// made it yet.
Status write_journal(const std::filesystem::path& file, const Journal& journal);

// Every window the shell has changed, kept in a file while the shell runs so that a watchdog
// or the next start can give the windows back if the shell ends without its shut-down. The
// file exists from open() to close(): finding it means the shell did not end cleanly. Changes
// are written by a thread of the journal's own, the latest state once per burst, so no
// command waits on the disk.
class RescueJournal {
 public:
  RescueJournal() = default;
  RescueJournal(const RescueJournal&) = delete;
  RescueJournal& operator=(const RescueJournal&) = delete;
  // Stops the writer; the file stays as last written.
  ~RescueJournal();

  // From now on the journal is kept in file, starting with what it holds now.
  void open(std::filesystem::path file, win::Pid shell);
  // A clean exit: the writer stops and the file goes.
  void close();

  bool contains(win::Hwnd h) const;
  std::optional<JournalEntry> find(win::Hwnd h) const;
  // The first record of a window wins: it holds the state before any change.
  void add(JournalEntry entry);
  void forget(win::Hwnd h);
  std::vector<JournalEntry> entries() const;
  // Returns once everything changed before the call is in the file.
  void flush();

 private:
  void write_loop(std::stop_token stop);

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::map<win::Hwnd, JournalEntry> entries_;
  std::optional<std::filesystem::path> file_;
  win::Pid shell_ = 0;
  std::uint64_t version_ = 0;           // of the entries
  std::uint64_t written_ = 0;           // the version last in the file
  std::optional<std::string> failing_;  // why the last write failed, while it does; the writer's own
  // Last: it reaches everything above.
  std::jthread writer_;
};

}  // namespace lumenor
