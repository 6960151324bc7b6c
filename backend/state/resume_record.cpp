#include "state/resume_record.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/replace_file.h"
#include "text/json_reader.h"

#include <spdlog/spdlog.h>

namespace lumenor::resume {

namespace fs = std::filesystem;
using json_reader::FormatError;

namespace {

constexpr char kFile[] = "resume.json";

constexpr json_reader::Reader kRead{[](const std::string& where, std::string_view key) {
  return where + "." + std::string(key) + ": wrong type";
}};

std::string_view holder_name(Holder h) {
  switch (h) {
    case Holder::ide:
      return "ide";
    case Holder::custom:
      return "custom";
    default:
      return "managed";
  }
}

Holder holder_from(const std::string& name) {
  if (name == "managed") return Holder::managed;
  if (name == "ide") return Holder::ide;
  if (name == "custom") return Holder::custom;
  throw FormatError("unknown holder " + name);
}

template <class T>
T required(const Json& j, std::string_view key) {
  const Json* v = json_reader::member(j, key);
  if (!v) throw FormatError("missing " + std::string(key));
  auto value = json_reader::as<T>(*v);
  if (!value) throw FormatError(std::string(key) + ": wrong type");
  return *std::move(value);
}

}  // namespace

std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::off:
      return "off";
    case Mode::reopen:
      return "reopen";
    default:
      return "take_back";
  }
}

std::optional<Mode> mode_from_name(std::string_view name) {
  for (Mode m : {Mode::off, Mode::take_back, Mode::reopen})
    if (mode_name(m) == name) return m;
  return std::nullopt;
}

std::string format_record(const Record& record) {
  Json windows = Json::array();
  for (const Placement& p : record.windows) {
    Json w = {{"holder", holder_name(p.holder)}, {"workspace", p.workspace},    {"page", p.page},
              {"kind", slot_kind_name(p.kind)},  {"slot", p.slot_key},          {"order", p.order},
              {"program", p.who.program},        {"class", p.who.window_class}, {"title", p.who.title},
              {"stable", p.who.stable},          {"hwnd", p.who.handle}};
    if (p.folder) w["folder"] = *p.folder;
    if (!p.page_program.empty()) w["page_program"] = p.page_program;
    windows.push_back(std::move(w));
  }
  Json ide = Json::array(), custom = Json::array();
  for (const auto& [ws, index] : record.ide_active) ide.push_back({{"workspace", ws}, {"active", index}});
  for (const auto& [where, index] : record.custom_active)
    custom.push_back({{"workspace", where.first}, {"page", where.second}, {"active", index}});
  const Json doc = {{"mode", mode_name(record.mode)},
                    {"windows", std::move(windows)},
                    {"ide_active", std::move(ide)},
                    {"custom_active", std::move(custom)}};
  return doc.dump(2) + "\n";
}

std::optional<Record> parse_record(std::string_view text) {
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  try {
    Record r;
    const auto mode = mode_from_name(kRead.field<std::string>(doc, "mode", "take_back", "resume"));
    if (!mode) return std::nullopt;
    r.mode = *mode;
    for (const Json& w : kRead.field<Json>(doc, "windows", Json::array(), "resume")) {
      Placement p;
      p.holder = holder_from(required<std::string>(w, "holder"));
      p.workspace = required<std::uint8_t>(w, "workspace");
      p.page = required<std::uint8_t>(w, "page");
      const auto kind = slot_kind_from_name(required<std::string>(w, "kind"));
      if (!kind) return std::nullopt;
      p.kind = *kind;
      p.slot_key = required<std::string>(w, "slot");
      p.order = required<std::size_t>(w, "order");
      p.who.program = required<std::string>(w, "program");
      p.who.window_class = required<std::string>(w, "class");
      p.who.title = required<std::string>(w, "title");
      p.who.stable = kRead.field<std::string>(w, "stable", "", "window");
      p.who.handle = kRead.field<win::Hwnd>(w, "hwnd", 0, "window");
      if (json_reader::member(w, "folder")) p.folder = required<std::string>(w, "folder");
      p.page_program = kRead.field<std::string>(w, "page_program", "", "window");
      r.windows.push_back(std::move(p));
    }
    for (const Json& a : kRead.field<Json>(doc, "ide_active", Json::array(), "resume"))
      r.ide_active[required<std::uint8_t>(a, "workspace")] = required<std::size_t>(a, "active");
    for (const Json& a : kRead.field<Json>(doc, "custom_active", Json::array(), "resume"))
      r.custom_active[{required<std::uint8_t>(a, "workspace"), required<std::uint8_t>(a, "page")}] =
          required<std::size_t>(a, "active");
    return r;
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

Record load_record(const persistence::DataDir& dir) {
  if (!dir) return {};
  const fs::path file = *dir / kFile;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (auto record = parse_record(text.str())) return *record;
  // Kept for the user to see; the next save starts afresh.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const fs::path aside = file.string() + ".unreadable-" +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  fs::rename(file, aside, ec);
  spdlog::error("{} cannot be read; {}", file.string(),
                ec ? "it could not be kept aside" : "kept as " + aside.string());
  return {};
}

Status save_record(const persistence::DataDir& dir, const Record& record) {
  if (!dir) return {};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  const Status written = files::replace_file(*dir / kFile, format_record(record));
  if (written.ok()) return {};
  return Error{"the resume record could not be saved to " + (*dir / kFile).string() + ": " +
               written.error().message};
}

}  // namespace lumenor::resume
