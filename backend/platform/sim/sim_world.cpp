/*
 * Turns a JSON description of a desktop into calls on the seams: each known top-level key has a
 * loader, which adds files, variables, program behaviour or running processes. Window descriptions
 * are checked while loading, but the windows open when their process starts or their delay runs
 * out. A value that does not fit is thrown as FormatError and comes back from load_world as an
 * error; what was applied before it stays applied.
 */
#include "platform/sim/sim_world.h"

#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "text/json_reader.h"
#include "text/text.h"

namespace lumenor::sim {

namespace {

using namespace win;

using json_reader::FormatError;

// Names the place of a bad field: where "running[0].windows[1]" and key "x" give
// "running[0].windows[1].x: wrong type".
constexpr json_reader::Reader kWorldRead{[](const std::string& where, std::string_view key) {
  return where + "." + std::string(key) + ": wrong type";
}};

const Json& object(const Json& j, const std::string& where) {
  return json_reader::expect(j, j.is_object(), where + ": expected an object");
}
const Json& array(const Json& j, const std::string& where) {
  return json_reader::expect(j, j.is_array(), where + ": expected an array");
}
std::string string(const Json& j, const std::string& where) {
  return json_reader::expect(j, j.is_string(), where + ": expected a string").get<std::string>();
}

// One window a program opens, or a running process has.
struct WindowSpec {
  std::string title;
  std::string image;  // empty: the program's own process
  std::string class_name = "SimWindow";
  int after_ms = 0;
  bool ignores_close = false;
  bool elevated = false;
  bool minimized = false;
  bool visible = true;
  int x = 100, y = 100, width = 800, height = 600;
  // A launcher's hand-over: the window belongs to a process of the image (the program's own
  // without one) that is not the started one's descendant, and the started one ends.
  bool handed_over = false;
};

// Has to list each key that window_spec reads, since a key absent from here is refused before it
// is looked at.
const std::set<std::string> kWindowKeys = {"title",    "image",     "class",      "after_ms", "ignores_close",
                                           "elevated", "minimized", "visible",    "x",        "y",
                                           "width",    "height",    "handed_over"};

WindowSpec window_spec(const Json& j, const std::string& where) {
  object(j, where);
  // A misspelled key such as "widht" fails here instead of quietly leaving the default width.
  for (const auto& [key, value] : j.items())
    if (!kWindowKeys.count(key)) throw FormatError(where + ": unknown key " + key);
  WindowSpec w;
  // A missing title becomes a null Json, which string() rejects, so the title is required while
  // the other keys have defaults.
  w.title = string(j.contains("title") ? j["title"] : Json(), where + ".title");
  w.image = kWorldRead.field<std::string>(j, "image", "", where);
  w.class_name = kWorldRead.field<std::string>(j, "class", w.class_name, where);
  w.after_ms = kWorldRead.field<int>(j, "after_ms", 0, where);
  w.ignores_close = kWorldRead.field<bool>(j, "ignores_close", false, where);
  w.elevated = kWorldRead.field<bool>(j, "elevated", false, where);
  w.minimized = kWorldRead.field<bool>(j, "minimized", false, where);
  w.visible = kWorldRead.field<bool>(j, "visible", true, where);
  w.x = kWorldRead.field<int>(j, "x", w.x, where);
  w.y = kWorldRead.field<int>(j, "y", w.y, where);
  w.width = kWorldRead.field<int>(j, "width", w.width, where);
  w.height = kWorldRead.field<int>(j, "height", w.height, where);
  w.handed_over = kWorldRead.field<bool>(j, "handed_over", false, where);
  return w;
}

std::vector<WindowSpec> window_specs(const Json& j, const std::string& where) {
  std::vector<WindowSpec> out;
  const Json& list = array(j, where);
  for (std::size_t i = 0; i < list.size(); ++i)
    out.push_back(window_spec(list[i], where + "[" + std::to_string(i) + "]"));
  return out;
}

// Opens the windows of a process, each after its delay. A window with an image of its own
// belongs to a child process of that name, started with the first such window.
void open_windows(const WorldSeams& seams, Pid pid, const std::string& image,
                  const std::vector<WindowSpec>& specs) {
  // Shared by the callbacks of this one call, some of which run after it has returned. It lets
  // windows with the same image find the same process, while another spawn of the program gets a
  // map of its own.
  auto children = std::make_shared<std::map<std::string, Pid>>();
  for (const WindowSpec& w : specs) {
    // Everything is captured by value because the callback may run later. The copied seams still
    // hold references, so the seam objects must outlive any pending delay.
    auto open = [seams, pid, image, children, w] {
      Pid owner = pid;
      if (w.handed_over) {
        // The prefix keeps handed-over processes apart from ordinary children of the same image in
        // the one map. Lower case makes "App.exe" and "app.exe" one key, and added tells whether
        // the process has still to be created.
        auto [other, added] = children->try_emplace("handed over: " + text::to_lower_ascii(w.image), 0);
        if (added) {
          // Parent 4 instead of pid keeps the new process out of the started one's descendants.
          // The started process is killed once, with the first such window; later ones with that
          // image reuse the entry.
          other->second = seams.processes.add(w.image.empty() ? image : w.image, 4);
          seams.processes.kill(pid);
        }
        owner = other->second;
      } else if (!w.image.empty() && !text::iequals_ascii(w.image, image)) {
        // Reached only when the image differs from the program's own beyond letter case: "APP.EXE"
        // in a program "app.exe" stays in pid. The first window of an image starts the child and
        // the rest join it.
        auto [child, added] = children->try_emplace(text::to_lower_ascii(w.image), 0);
        if (added) child->second = seams.processes.add(w.image, pid);
        owner = child->second;
      }
      std::uint32_t style = win::ws::overlapped_window;
      if (w.visible) style |= win::ws::visible;
      if (w.minimized) style |= win::ws::minimize;
      seams.desktop.open({.title = w.title,
                          .class_name = w.class_name,
                          .style = style,
                          .ex_style = win::ws_ex::app_window,
                          .x = w.x,
                          .y = w.y,
                          .width = w.width,
                          .height = w.height,
                          .pid = owner,
                          .closes_on_request = !w.ignores_close,
                          .refuses_restyle = w.elevated});
    };
    // A delay of zero or less opens the window before this function returns, in list order.
    if (w.after_ms <= 0)
      open();
    else
      seams.after(std::chrono::milliseconds(w.after_ms), open);
  }
}

void load_files(const Json& j, WorldSeams& seams) {
  const Json& list = array(j, "files");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string path = string(list[i], "files[" + std::to_string(i) + "]");
    // A trailing separator names a folder.
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
      seams.files.add_dir(path);
    else
      seams.files.add_file(path);
  }
}

void load_env(const Json& j, WorldSeams& seams) {
  for (const auto& [name, value] : object(j, "env").items())
    seams.environment.set(name, string(value, "env." + name));
}

void load_programs(const Json& j, WorldSeams& seams) {
  for (const auto& [image, program] : object(j, "programs").items()) {
    const std::string where = "programs." + image;
    object(program, where);
    for (const auto& [key, value] : program.items())
      if (key != "windows") throw FormatError(where + ": unknown key " + key);
    // Parsed now and not at spawn, so a bad window fails the load. A program without "windows" is
    // registered all the same and opens none.
    const auto specs = program.contains("windows") ? window_specs(program["windows"], where + ".windows")
                                                   : std::vector<WindowSpec>{};
    // The hook keeps its own copies of the name and the specs, since it runs after this loop and
    // its JSON may be gone.
    seams.processes.on_spawn(image, [seams, name = image, specs](Pid pid, const std::vector<std::string>&) {
      open_windows(seams, pid, name, specs);
    });
  }
}

void load_running(const Json& j, WorldSeams& seams) {
  const Json& list = array(j, "running");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "running[" + std::to_string(i) + "]";
    object(list[i], where);
    for (const auto& [key, value] : list[i].items())
      if (key != "image" && key != "path" && key != "windows")
        throw FormatError(where + ": unknown key " + key);
    const std::string image = string(list[i].contains("image") ? list[i]["image"] : Json(), where + ".image");
    const auto specs = list[i].contains("windows") ? window_specs(list[i]["windows"], where + ".windows")
                                                   : std::vector<WindowSpec>{};
    // Added with parent 4, like a handed-over process, so it descends from no scripted program.
    const win::Pid pid = seams.processes.add(image, 4);
    if (list[i].contains("path")) seams.processes.set_path(pid, string(list[i]["path"], where + ".path"));
    // Uses the same path as a spawned program, so windows without a delay are already open when
    // loading ends.
    open_windows(seams, pid, image, specs);
  }
}

// Sections of the system seams, which sim::load_system_world reads from the same file.
void read_by_the_system_loader(const Json&, WorldSeams&) {}

using SectionLoader = void (*)(const Json&, WorldSeams&);
// One row per top-level key.
const std::map<std::string, SectionLoader> kSections = {
    {"files", load_files},
    {"env", load_env},
    {"programs", load_programs},
    {"running", load_running},
    {"system", read_by_the_system_loader},
    {"shortcuts", read_by_the_system_loader},
    {"tray", read_by_the_system_loader},  // by the tray loader
    {"registry", read_by_the_system_loader},
};

}  // namespace

// The file check is installed last, and only when each section loaded. It holds a pointer to the
// file seam itself, not to the WorldSeams, so files added after loading count too, and that seam
// must stay alive as long as processes can be started.
Status load_world(const Json& world, WorldSeams& seams) {
  try {
    object(world, "the world");
    // Section names are checked before any loader runs, so an unknown one leaves the seams
    // untouched.
    for (const auto& [key, value] : world.items())
      if (!kSections.count(key)) throw FormatError("unknown section " + key);
    // Loaders run in the map's key order, whatever order the JSON has: env, files, programs, then
    // running among the later ones. Program hooks are thus registered before running processes are
    // added.
    for (const auto& [key, load] : kSections)
      if (world.contains(key)) load(world[key], seams);
    // As on Windows, a program given by its path starts only when its file is there.
    seams.processes.require_file(
        [files = &seams.files](const std::string& exe) { return files->exists(exe); });
  } catch (const FormatError& e) {
    return Error{e.what()};
  }
  return {};
}

Status load_world_file(const std::string& path, WorldSeams& seams) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path};
  // The false argument turns parse exceptions off; bad text gives a discarded value, which the
  // next line tests.
  const Json world = Json::parse(in, nullptr, false);
  if (world.is_discarded()) return Error{path + ": not valid JSON"};
  return load_world(world, seams);
}

}  // namespace lumenor::sim
