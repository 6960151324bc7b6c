/*
 * Answers the editor's requests to stat, read, write, create, rename and trash paths. Each command
 * first refuses a path holding a NUL, then hands the work to the platform's file calls and turns
 * their outcome into a Result. Reading and writing also convert between the file's encoding and
 * the text held by the editor. Both report the file's stamp, with the modification time in the
 * same unit, so that a later file_stat can be compared with it.
 */
#include "files/text_commands.h"

#include <cstdint>

#include "files/file_commands.h"
#include "platform/file_info.h"
#include "platform/local_files.h"
#include "text/encoding.h"

namespace lumenor::files {

namespace {

Json stamp_json(const FileStamp& s) {
  Json out = Json::object();
  // Nanoseconds become milliseconds, with the fraction kept: 1,500,250,000 ns gives 1500.25.
  out["mtime"] = static_cast<double>(s.mtime_ns) / 1e6;
  out["size"] = s.size;
  out["is_dir"] = s.is_dir;
  return out;
}

// A missing path is a success holding null, so a caller can tell a file that is gone from one that
// could not be examined, which is an error.
Result stamp_result(const std::string& path) {
  const StatOutcome st = stat_path(path);
  if (const auto* e = std::get_if<Error>(&st)) return *e;
  if (std::holds_alternative<Missing>(st)) return Result::success(nullptr);
  return Result::success(stamp_json(std::get<FileStamp>(st)));
}

Result unknown_encoding(const std::string& name) {
  return Error{"unknown encoding: " + name + " (known: " + text::encoding_names() + ")"};
}

// XDG_DATA_HOME counts only when it is an absolute path; otherwise the folder is built from HOME,
// and with neither the result is empty.
std::string trash_folder(EnvironmentApi& env) {
  if (auto data = env.variable("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/')
    return *data + "/Trash";
  if (auto home = env.variable("HOME"); home && !home->empty()) return *home + "/.local/share/Trash";
  return {};
}

}  // namespace

Result file_stat(Shell&, std::string path) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  return stamp_result(path);
}

Result read_text(Shell&, std::string path, std::optional<std::string> encoding) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  std::optional<text::Encoding> asked;
  if (encoding) {
    asked = text::encoding_named(*encoding);
    if (!asked) return unknown_encoding(*encoding);
  }
  // Measured first: a change after this shows as a newer stamp at the next look, never as none.
  const StatOutcome before = stat_path(path);
  auto content = read_whole(path, kReadLimit);
  if (auto* error = std::get_if<Error>(&content)) return *error;
  if (auto* other = std::get_if<NotAFile>(&content))
    return Error{"cannot open " + other->kind + " as a text file"};
  if (auto* large = std::get_if<TooLarge>(&content)) return too_large(large->size);
  const std::string& bytes = std::get<std::string>(content);
  // A named encoding is used as asked, without detection, so bytes that do not fit it fail in
  // decode.
  const std::optional<text::Encoding> found = asked ? asked : text::detect_encoding(bytes);
  if (!found) return Error{"stream did not contain valid UTF-8"};
  auto decoded = text::decode(bytes, *found);
  if (!decoded) return Error{decoded.error().message};
  // Two bytes of GBK or UTF-16 can be three of UTF-8: the answer has the same bound.
  if (decoded->size() > kReadLimit) return too_large(decoded->size());
  Json out = Json::object();
  out["text"] = std::move(*decoded);
  out["encoding"] = std::string(text::encoding_name(*found));
  // Without a stamp from before the read, the time is 0 and the size is the number of bytes read,
  // not the length of the decoded text.
  const FileStamp* stamp = std::get_if<FileStamp>(&before);
  out["mtime"] = stamp ? static_cast<double>(stamp->mtime_ns) / 1e6 : 0.0;
  out["size"] = stamp ? stamp->size : bytes.size();
  return Result::success(std::move(out));
}

Result write_text(Shell&, std::string path, std::string content, std::string encoding) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  const auto named = text::encoding_named(encoding);
  if (!named) return unknown_encoding(encoding);
  // Encoding comes before the file is touched, so text the encoding cannot hold leaves the old
  // content in place.
  auto bytes = text::encode(content, *named);
  if (!bytes) return Error{bytes.error().message};
  if (auto status = write_refused(write_whole(path, *bytes)); !status.ok()) return status;
  return stamp_result(path);
}

Result new_file(Shell&, std::string path) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  if (Status made = create_new_file(path); !made.ok()) return made;
  return Result::success();
}

Result new_folder(Shell&, std::string path) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  if (Status made = create_folder(path); !made.ok()) return made;
  return Result::success();
}

Result rename_path(Shell&, std::string from, std::string to) {
  if (auto status = refuse_nul(from); !status.ok()) return status;
  if (auto status = refuse_nul(to); !status.ok()) return status;
  if (Status renamed = files::rename_path(from, to); !renamed.ok()) return renamed;
  return Result::success();
}

Result trash_path(Shell& shell, std::string path) {
  if (auto status = refuse_nul(path); !status.ok()) return status;
  return move_to_trash(path, trash_folder(shell.platform.environment));
}

}  // namespace lumenor::files
