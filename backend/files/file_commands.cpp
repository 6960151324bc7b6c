#include "files/file_commands.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "platform/local_files.h"
#include "platform/paths.h"
#include "text/lower.h"
#include "text/text.h"

namespace lumenor::files {

namespace {

#ifdef _WIN32
constexpr char separator = '\\';
constexpr const char* root = "C:\\";
#else
constexpr char separator = '/';
constexpr const char* root = "/";
#endif

constexpr std::uint64_t kMiB = 1u << 20;

}  // namespace

Status refuse_nul(const std::string& path) {
  if (path.find('\0') == std::string::npos) return {};
  return Error{"invalid path: it contains a NUL character"};
}

Error too_large(std::uint64_t size) {
  return Error{"file too large to open: " + std::to_string((size + kMiB - 1) / kMiB) + " MiB (limit 16 MiB)"};
}

Status write_refused(const WriteOutcome& outcome) {
  if (!outcome) return {};
  if (auto* other = std::get_if<NotAFile>(&*outcome))
    return Error{"cannot write to " + other->kind + " as a text file"};
  return std::get<Error>(*outcome);
}

void sort_entries(std::vector<DirEntry>& entries) {
  // The lower-cased names side by side in one buffer, sorted as views with each entry's place as
  // the last tie-break: a stable order from the faster sort, and no name moved until the end.
  std::string lowered;
  std::vector<std::size_t> ends;
  ends.reserve(entries.size());
  for (const DirEntry& e : entries) {
    const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii)  // as the Unicode tables lower it, without them
      for (const char c : e.name) lowered += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    else
      lowered += text::to_lower_unicode(e.name);
    ends.push_back(lowered.size());
  }
  struct Key {
    std::string_view lower;
    std::size_t place;
    bool is_dir;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0, start = 0; i < entries.size(); start = ends[i++])
    keys.push_back({std::string_view(lowered).substr(start, ends[i] - start), i, entries[i].is_dir});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    if (const int order = a.lower.compare(b.lower); order != 0) return order < 0;  // bytes, unsigned
    return a.place < b.place;
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.place]));
  entries = std::move(sorted);
}

Result list_dir(Shell& shell, std::optional<std::string> path) {
  const std::string folder = path ? *path : paths::profile(shell.platform.environment).value_or(root);
  std::vector<DirEntry> entries;
  // A folder that cannot be opened lists nothing; one cut short at a NUL would list another.
  if (folder.find('\0') == std::string::npos) entries = list_folder(folder).value_or(std::vector<DirEntry>{});
  sort_entries(entries);
  Json list = Json::array();
  try {
    list.get_ref<Json::array_t&>().reserve(entries.size());
    for (DirEntry& e : entries) {
      // Built in place: each key looked up and its object grown would cost more than the rest.
      Json item = Json::object();
      auto& fields = item.get_ref<Json::object_t&>();
      fields.reserve(3);
      std::string path = text::join_path(folder, e.name, separator);
      fields.emplace_back("name", std::move(e.name));
      fields.emplace_back("path", std::move(path));
      fields.emplace_back("is_dir", e.is_dir);
      list.push_back(std::move(item));
    }
  } catch (const std::bad_alloc&) {
    // The JSON library's destructor asks for memory in proportion to a full array, which would
    // end the process now; emptied from the back, each step needs next to none.
    auto& items = list.get_ref<Json::array_t&>();
    while (!items.empty()) items.pop_back();
    return Error{"not enough memory to list " + std::to_string(entries.size()) + " entries"};
  }
  return Result::success(std::move(list));
}

Result read_file(Shell&, std::string path) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  auto content = read_whole(path, kReadLimit);
  if (auto* error = std::get_if<Error>(&content)) return *error;
  if (auto* other = std::get_if<NotAFile>(&content))
    return Error{"cannot open " + other->kind + " as a text file"};
  if (auto* large = std::get_if<TooLarge>(&content)) return too_large(large->size);
  std::string& bytes = std::get<std::string>(content);
  if (!text::is_valid_utf8(bytes)) return Error{"stream did not contain valid UTF-8"};
  return Result::success(std::move(bytes));
}

Result write_file(Shell&, std::string path, std::string content) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  if (auto status = write_refused(write_whole(path, content)); !status.ok()) return status;
  return Result::success();
}

}  // namespace lumenor::files
