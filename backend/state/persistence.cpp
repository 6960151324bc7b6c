#include "state/persistence.h"

#include <array>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/replace_file.h"
#include "text/json_reader.h"

#include <spdlog/spdlog.h>

namespace lumenor::persistence {

namespace fs = std::filesystem;
using json_reader::record;

namespace {

constexpr const char* kWorkspacesFile = "workspaces.json";
constexpr const char* kPagesFile = "pages.json";
constexpr const char* kUiSettingsFile = "ui-settings.json";
// Ids 5 to 255 inclusive: 255 - 5 + 1 = 251.
constexpr std::size_t kMaxCustomPages = 251;

// Parses strictly: no byte order mark, no trailing text, and a record key given twice is an
// error rather than "last one wins".
std::optional<Json> parse_strict(std::string_view text, const std::set<std::string>& record_keys) {
  // The JSON library would skip a byte order mark silently, so it is refused by hand.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  bool duplicate = false;
  // One set of keys per object still open, so the same key in two list elements is no repeat,
  // while {"id":1,"id":2} is.
  std::vector<std::set<std::string>> seen;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) seen.emplace_back();
    if (event == Json::parse_event_t::object_end) seen.pop_back();
    if (event == Json::parse_event_t::key && record_keys.count(parsed.get<std::string>()) &&
        !seen.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // The last argument turns exceptions off; a syntax error then yields a discarded value.
  Json doc = Json::parse(text.begin(), text.end(), watch, false);
  if (doc.is_discarded() || duplicate || !doc.is_array()) return std::nullopt;
  return doc;
}

std::optional<std::uint8_t> as_u8(const Json& v) {
  // Compared at full width, since narrowing first would turn 256 into 0. Negative numbers and
  // fractions such as 1.0 are not unsigned and fail too.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v.get<std::uint64_t>());
}

// A file that cannot be taken as it is gets a copy beside it before any save writes over it:
// the user's data is never lost to a typo. keep: the file itself stays (it is partly used).
void keep_aside(const fs::path& file, bool keep) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Seconds since the epoch in the name keep copies from different times apart, as in
  // pages.json.unreadable-1700000000.
  const fs::path aside = file.string() + ".unreadable-" +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  std::error_code ec;
  if (keep)
    fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
  else
    fs::rename(file, aside, ec);
  if (ec)
    spdlog::error("{} cannot be read as saved and could not be kept aside: {}", file.string(), ec.message());
  else
    spdlog::warn("{} cannot be read as saved; it is kept as {}", file.string(), aside.string());
}

Status write_data_file(const DataDir& dir, const char* name, const std::string& content) {
  if (!dir) return {};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  const Status written = files::replace_file(*dir / name, content);
  if (written.ok()) return {};
  return Error{"the change could not be saved to " + (*dir / name).string() + ": " + written.error().message};
}

// None when there is no file to take. One that is there but cannot be read (no right to it, an
// I/O error) is kept aside like a damaged one: the next save must not replace it unseen.
std::optional<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;  // a folder in its place is no file to keep
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  if (in) buf << in.rdbuf();
  if (!in || in.bad()) {
    keep_aside(path, false);
    return std::nullopt;
  }
  return std::move(buf).str();
}

}  // namespace

std::optional<std::vector<SavedWorkspace>> parse_workspaces(std::string_view text) {
  const std::array<const char*, 3> keys = {"id", "name", "current_page"};
  auto doc = parse_strict(text, {keys.begin(), keys.end()});
  if (!doc) return std::nullopt;
  std::vector<SavedWorkspace> out;
  for (const Json& element : *doc) {
    // The order of keys fixes the positions in f: 0 is id, 1 is name, 2 is current_page. One bad
    // element rejects the whole file.
    auto f = record(element, keys);
    if (!f) return std::nullopt;
    auto id = as_u8(*(*f)[0]);
    auto page = as_u8(*(*f)[2]);
    if (!id || !page || !(*f)[1]->is_string()) return std::nullopt;
    out.push_back({*id, (*f)[1]->get<std::string>(), *page});
  }
  return out;
}

std::optional<std::vector<SavedPage>> parse_pages(std::string_view text) {
  const std::array<const char*, 3> keys = {"name", "exe", "args"};
  auto doc = parse_strict(text, {keys.begin(), keys.end()});
  if (!doc) return std::nullopt;
  std::vector<SavedPage> out;
  for (const Json& element : *doc) {
    auto f = record(element, keys);
    if (!f) return std::nullopt;
    for (const Json* v : *f)
      if (!v->is_string()) return std::nullopt;
    out.push_back({(*f)[0]->get<std::string>(), (*f)[1]->get<std::string>(), (*f)[2]->get<std::string>()});
  }
  return out;
}

std::string format_workspaces(const std::vector<SavedWorkspace>& list) {
  Json doc = Json::array();
  for (const auto& w : list)
    doc.push_back({{"id", w.id}, {"name", w.name}, {"current_page", w.current_page}});
  return doc.dump(2);
}

std::string format_pages(const std::vector<SavedPage>& list) {
  Json doc = Json::array();
  for (const auto& p : list) doc.push_back({{"name", p.name}, {"exe", p.exe}, {"args", p.args}});
  return doc.dump(2);
}

void remove_leftover_temporaries(const DataDir& dir) {
  if (!dir) return;
  files::remove_leftover_temporaries(*dir / kWorkspacesFile);
  files::remove_leftover_temporaries(*dir / kPagesFile);
  files::remove_leftover_temporaries(*dir / kUiSettingsFile);
}

std::vector<WorkspaceRef> load_workspaces(const DataDir& dir) {
  std::optional<std::vector<SavedWorkspace>> saved;
  if (dir) {
    if (auto content = read_file(*dir / kWorkspacesFile)) {
      saved = parse_workspaces(*content);
      if (!saved) keep_aside(*dir / kWorkspacesFile, false);
    }
  }
  // A valid but empty list also ends here, without being set aside.
  if (!saved || saved->empty()) return {std::make_shared<Workspace>(0, "WORKSPACE-1")};
  // A repeated id would make two workspaces answer to one: later ones take free ids.
  std::set<std::uint8_t> used;
  // The saved ids are all reserved before a new one is handed out, so it cannot clash with a later
  // entry: 0, 0, 1 becomes 0, 2, 1.
  for (const auto& s : *saved) used.insert(s.id);
  std::set<std::uint8_t> seen;
  bool renumbered = false;
  for (auto& s : *saved) {
    if (seen.insert(s.id).second) continue;
    std::uint8_t free = 0;
    while (used.count(free)) ++free;  // 256 ids: a file with a repeat leaves one free
    used.insert(free);
    s.id = free;
    renumbered = true;
  }
  if (renumbered) keep_aside(*dir / kWorkspacesFile, true);
  std::vector<WorkspaceRef> out;
  for (const auto& s : *saved) {
    auto w = std::make_shared<Workspace>(s.id, s.name);
    w->current_page.set(s.current_page);
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<CustomPage> load_custom_pages(const DataDir& dir) {
  if (!dir) return {};
  auto content = read_file(*dir / kPagesFile);
  auto saved = content ? parse_pages(*content) : std::nullopt;
  if (content && !saved) keep_aside(*dir / kPagesFile, false);
  if (!saved) return {};
  // Ids run from 5 to 255: the pages beyond have none and are kept in the copy only.
  if (saved->size() > kMaxCustomPages) {
    // keep is true because the first 251 pages are still used; the copy is what preserves the rest
    // once a save writes the shortened list.
    keep_aside(*dir / kPagesFile, true);
    saved->resize(kMaxCustomPages);
  }
  std::vector<CustomPage> out;
  for (std::size_t k = 0; k < saved->size(); ++k) {
    const auto& p = (*saved)[k];
    // The id comes from the position, 5 for the first page and 255 for the 251st; it is not in the
    // file.
    out.push_back({static_cast<std::uint8_t>(k + 5), p.name, p.exe, p.args});
  }
  return out;
}

Status save_workspaces(const DataDir& dir, const std::vector<WorkspaceRef>& snapshot) {
  if (!dir) return {};
  std::vector<SavedWorkspace> list;
  for (const auto& w : snapshot) {
    // The name stays locked only for this round, so it is not held during the disk write.
    auto name = w->name.lock();
    list.push_back({w->id, *name, w->current_page.get()});
  }
  return write_data_file(dir, kWorkspacesFile, format_workspaces(list));
}

Status save_custom_pages(const DataDir& dir, const std::vector<CustomPage>& pages) {
  if (!dir) return {};
  std::vector<SavedPage> list;
  for (const auto& p : pages) list.push_back({p.name, p.exe, p.args});
  return write_data_file(dir, kPagesFile, format_pages(list));
}

Json load_ui_settings(const DataDir& dir) {
  if (!dir) return Json::object();
  const auto content = read_file(*dir / kUiSettingsFile);
  if (!content) return Json::object();
  Json doc = Json::parse(content->begin(), content->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    keep_aside(*dir / kUiSettingsFile, false);
    return Json::object();
  }
  return doc;
}

Status save_ui_settings(const DataDir& dir, const Json& settings) {
  return write_data_file(dir, kUiSettingsFile,
                         settings.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

std::optional<Json> load_settings(const DataDir& dir, const char* name) {
  if (!dir) return std::nullopt;
  const auto content = read_file(*dir / name);
  if (!content) return std::nullopt;
  Json value = Json::parse(*content, nullptr, false);
  if (!value.is_discarded()) return value;
  keep_aside(*dir / name, false);
  return std::nullopt;
}

Status save_settings(const DataDir& dir, const char* name, const Json& value) {
  return write_data_file(dir, name, value.dump(2));
}

}  // namespace lumenor::persistence
