#include "state/rescue_journal.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/replace_file.h"
#include "text/json.h"
#include "text/log.h"

namespace lumenor {

namespace {

// Indexed by the numeric value of ShowState, in both directions, so the order must follow the
// enum.
constexpr const char* kShowNames[] = {"normal", "minimized", "hidden"};

std::optional<ShowState> show_from_name(const std::string& name) {
  for (std::size_t i = 0; i < std::size(kShowNames); ++i)
    if (name == kShowNames[i]) return static_cast<ShowState>(i);
  return std::nullopt;
}

Json entry_record(const JournalEntry& e) {
  Json out = Json::object();
  out["hwnd"] = e.window;
  out["pid"] = e.pid;
  out["image"] = e.image;
  out["style"] = e.style;
  out["ex_style"] = e.ex_style;
  out["rect"] = {e.rect.x, e.rect.y, e.rect.width, e.rect.height};
  out["show"] = kShowNames[static_cast<std::size_t>(e.show)];
  return out;
}

std::optional<JournalEntry> parse_entry(const Json& j) {
  // The seven expected names are each checked below, so with the size fixed an unknown extra
  // member cannot slip in. A missing one reads as null and fails its type check.
  if (!j.is_object() || j.size() != 7) return std::nullopt;
  const Json rect = j.value("rect", Json());
  if (!rect.is_array() || rect.size() != 4) return std::nullopt;
  for (const Json& v : rect)
    if (!v.is_number_integer()) return std::nullopt;
  const Json show_name = j.value("show", Json());
  const auto show = show_name.is_string() ? show_from_name(show_name.get<std::string>()) : std::nullopt;
  if (!show || !j.value("image", Json()).is_string()) return std::nullopt;
  for (const char* key : {"hwnd", "pid", "style", "ex_style"})
    if (!j.value(key, Json()).is_number_unsigned()) return std::nullopt;
  JournalEntry e;
  e.window = j["hwnd"].get<win::Hwnd>();
  e.pid = j["pid"].get<win::Pid>();
  e.image = j["image"].get<std::string>();
  e.style = j["style"].get<std::uint32_t>();
  e.ex_style = j["ex_style"].get<std::uint32_t>();
  e.rect = {rect[0].get<std::int32_t>(), rect[1].get<std::int32_t>(), rect[2].get<std::int32_t>(),
            rect[3].get<std::int32_t>()};
  e.show = *show;
  return e;
}

}  // namespace

std::string format_journal(const Journal& journal) {
  Json windows = Json::array();
  for (const JournalEntry& e : journal.windows) windows.push_back(entry_record(e));
  Json out = Json::object();
  out["shell"] = journal.shell;
  out["windows"] = std::move(windows);
  // By default dump throws on invalid UTF-8; replacing such bytes keeps an odd image name from
  // raising an exception in the writer thread.
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Journal> parse_journal(std::string_view text) {
  const Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object() || j.size() != 2 || !j.value("shell", Json()).is_number_unsigned() ||
      !j.value("windows", Json()).is_array())
    return std::nullopt;
  Journal out;
  out.shell = j["shell"].get<win::Pid>();
  for (const Json& w : j["windows"]) {
    auto entry = parse_entry(w);
    if (!entry) return std::nullopt;
    out.windows.push_back(std::move(*entry));
  }
  return out;
}

std::optional<Journal> read_journal(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parse_journal(text.str());
}

Status write_journal(const std::filesystem::path& file, const Journal& journal) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec)
    return Error{"the folder of the rescue journal " + file.string() + " cannot be made: " + ec.message()};
  if (Status written = files::replace_file(file, format_journal(journal)); !written.ok())
    return Error{"the rescue journal " + file.string() + " cannot be written: " + written.error().message};
  return {};
}

// Unlike close, this leaves the file on disk.
RescueJournal::~RescueJournal() {
  if (writer_.joinable()) {
    writer_.request_stop();
    writer_.join();
  }
}

void RescueJournal::open(std::filesystem::path file, win::Pid shell) {
  {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    shell_ = shell;
    // Marks the journal as unwritten, so the new thread writes the file at once even when it has
    // no entries.
    ++version_;
  }
  writer_ = std::jthread([this](std::stop_token stop) { write_loop(stop); });
}

void RescueJournal::close() {
  // The writer is joined first: a write still running could bring the file back after its removal,
  // and write_loop dereferences file_.
  if (writer_.joinable()) {
    writer_.request_stop();
    writer_.join();
  }
  std::optional<std::filesystem::path> file;
  {
    std::lock_guard lock(mutex_);
    file = std::exchange(file_, std::nullopt);
  }
  std::error_code ignored;
  if (file) std::filesystem::remove(*file, ignored);
}

bool RescueJournal::contains(win::Hwnd h) const {
  std::lock_guard lock(mutex_);
  return entries_.count(h) > 0;
}

std::optional<JournalEntry> RescueJournal::find(win::Hwnd h) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(h);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void RescueJournal::add(JournalEntry entry) {
  {
    std::lock_guard lock(mutex_);
    // The first entry for a window wins; a second add changes nothing, so the earliest recorded
    // state survives.
    if (!entries_.try_emplace(entry.window, std::move(entry)).second) return;
    ++version_;
  }
  wake_.notify_all();
}

void RescueJournal::forget(win::Hwnd h) {
  {
    std::lock_guard lock(mutex_);
    if (entries_.erase(h) == 0) return;
    ++version_;
  }
  wake_.notify_all();
}

std::vector<JournalEntry> RescueJournal::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> out;
  for (const auto& [h, e] : entries_) out.push_back(e);
  return out;
}

void RescueJournal::flush() {
  std::unique_lock lock(mutex_);
  if (!writer_.joinable()) return;
  // Only changes made before this call are waited for; with wanted at 6, a round that handled
  // version 7 also satisfies it.
  const std::uint64_t wanted = version_;
  wake_.wait(lock, [&] { return written_ >= wanted; });
}

void RescueJournal::write_loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!wake_.wait(lock, stop, [this] { return written_ != version_; })) break;
    const std::uint64_t version = version_;
    Journal journal{shell_, {}};
    for (const auto& [h, e] : entries_) journal.windows.push_back(e);
    const std::filesystem::path file = *file_;
    lock.unlock();
    // Changes made meanwhile raise the version again and are written in the next round.
    const Status written = write_journal(file, journal);
    // Said once per spell of failures: a full disk must not flood the log.
    if (!written.ok() && failing_ != written.error().message)
      log::warn(written.error().message + ": windows changed now are not given back after a crash");
    if (written.ok() && failing_) log::warn("the rescue journal " + file.string() + " is written again");
    failing_ = written.ok() ? std::nullopt : std::optional(written.error().message);
    lock.lock();
    written_ = version;
    wake_.notify_all();
  }
}

}  // namespace lumenor
