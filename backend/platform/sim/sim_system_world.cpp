/*
 * Fills the simulated system controls, processes, shortcuts and registry from one JSON
 * description. load_system_world takes the system, shortcuts and registry sections in that order,
 * and a section that is absent leaves its simulator as it was. The loaders report bad input by
 * throwing FormatError, which load_system_world alone turns into an Error. Values go straight into
 * the simulators, so what was applied before an error stays applied.
 */
#include "platform/sim/sim_system_world.h"

#include "text/json_reader.h"

namespace lumenor::sim {

namespace {

using json_reader::FormatError;
using json_reader::member;

// Builds the message for a field of the wrong type: where system.audio and key volume give
// "system.audio.volume has the wrong type".
constexpr json_reader::Reader kSystemRead{[](const std::string& where, std::string_view key) {
  return where + "." + std::string(key) + " has the wrong type";
}};

RegistryRoot root_of(const std::string& name) {
  if (name == "HKLM") return RegistryRoot::local_machine;
  if (name == "HKCU") return RegistryRoot::current_user;
  // Names are matched exactly, so hklm in lower case is refused as well.
  throw FormatError("registry root must be HKLM or HKCU, not " + name);
}

void load_system(const Json& system, SystemSeams seams) {
  // Three cases: no audio member keeps the simulator's own defaults, null removes the device, and
  // an object sets its volume and mute state.
  if (const Json* audio = member(system, "audio")) {
    if (audio->is_null())
      seams.controls.remove_endpoint();
    else
      seams.controls.set_audio(kSystemRead.field<float>(*audio, "volume", 0.5f, "system.audio"),
                               kSystemRead.field<bool>(*audio, "muted", false, "system.audio"));
  }
  seams.controls.set_bluetooth(kSystemRead.field<bool>(system, "bluetooth", false, "system"));
  // PowerShell and netsh answer with this text; without it they are missing programs.
  if (member(system, "brightness")) {
    const auto answer = kSystemRead.field<std::string>(system, "brightness", "", "system");
    // The handler is kept and called long after this function returns, so it holds its own copy of
    // the answer.
    seams.processes.on_capture("powershell", [answer](const std::vector<std::string>& args) -> CaptureResult {
      // The closing parenthesis is part of the match: a command on WmiMonitorBrightnessMethods)
      // does not count as a query and gets empty output.
      const bool query = !args.empty() && args.back().find("WmiMonitorBrightness)") != std::string::npos;
      return Captured{0, query ? answer : ""};
    });
  }
  if (member(system, "netsh")) {
    const auto report = kSystemRead.field<std::string>(system, "netsh", "", "system");
    seams.processes.on_capture("netsh", [report](const std::vector<std::string>&) -> CaptureResult {
      return Captured{0, report};
    });
  }
}

void load_shortcuts(const Json& shortcuts, SimShellLinks& links) {
  if (!shortcuts.is_array()) throw FormatError("shortcuts must be a list");
  for (const Json& s : shortcuts) {
    const auto folder =
        kSystemRead.field<std::string>(s, "folder", "C:\\Users\\Public\\Desktop", "shortcuts[]");
    const auto file = kSystemRead.field<std::string>(s, "file", "", "shortcuts[]");
    // Stays empty for a damaged shortcut, which add_file then lists as a file that cannot be
    // loaded.
    std::optional<LinkData> link;
    if (!kSystemRead.field<bool>(s, "damaged", false, "shortcuts[]"))
      link = LinkData{kSystemRead.field<std::string>(s, "target", "", "shortcuts[]"),
                      kSystemRead.field<std::string>(s, "args", "", "shortcuts[]")};
    links.add_file(folder, file, link);
    if (const Json* icon = member(s, "icon")) {
      const int width = kSystemRead.field<int>(*icon, "width", 32, "shortcuts[].icon");
      const int height = kSystemRead.field<int>(*icon, "height", 32, "shortcuts[].icon");
      const auto rgba =
          kSystemRead.field<std::vector<std::uint8_t>>(*icon, "rgba", {0, 0, 0, 255}, "shortcuts[].icon");
      // The largest icon a shortcut has; checked before a pixel is made.
      constexpr int kLargestIcon = 256;
      // Bounding both sides first also keeps the products below small: at most 256 * 256 pixels,
      // or 262144 bytes.
      if (width <= 0 || height <= 0 || width > kLargestIcon || height > kLargestIcon || rgba.size() != 4)
        throw FormatError("shortcuts[].icon needs a size of 1 to 256 pixels a side and four rgba bytes");
      IconPixels pixels{width, height, {}};
      pixels.bgra.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
      // One colour fills the whole icon. The input is in red, green, blue, alpha order and the
      // pixels are blue first, so 255, 128, 0, 255 is stored as 0, 128, 255, 255.
      for (int i = 0; i < width * height; ++i)
        pixels.bgra.insert(pixels.bgra.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
      // Icons are filed by target, not by shortcut, so of two shortcuts to one target the later
      // icon wins. add_file got a copy of the link, which is why it can still be read here.
      links.set_icon(link ? link->target : "", std::move(pixels));
    }
  }
}

void load_registry(const Json& registry, SimRegistry& sim) {
  // Refusing the root does not hinder the values below, because set and set_binary do not look at
  // refused_roots_.
  if (!kSystemRead.field<bool>(registry, "hklm_writable", true, "registry"))
    sim.refuse_open(RegistryRoot::local_machine);
  const Json* values = member(registry, "values");
  if (!values) return;
  if (!values->is_array()) throw FormatError("registry.values must be a list");
  for (const Json& v : *values) {
    const RegistryRoot root = root_of(kSystemRead.field<std::string>(v, "root", "HKLM", "registry.values[]"));
    const auto key = kSystemRead.field<std::string>(v, "key", "", "registry.values[]");
    const auto name = kSystemRead.field<std::string>(v, "name", "", "registry.values[]");
    // A REG_BINARY value is given as its bytes.
    if (member(v, "binary")) {
      // The presence of binary decides the type; data and expand are not read for such an entry.
      sim.set_binary(root, key, name,
                     kSystemRead.field<std::vector<std::uint8_t>>(v, "binary", {}, "registry.values[]"));
      continue;
    }
    sim.set(root, key,
            {name, kSystemRead.field<std::string>(v, "data", "", "registry.values[]"),
             kSystemRead.field<bool>(v, "expand", false, "registry.values[]")});
  }
}

}  // namespace

Status load_system_world(const Json& world, SystemSeams seams) {
  try {
    if (!world.is_object()) throw FormatError("the file must hold one JSON object");
    if (const Json* system = member(world, "system")) load_system(*system, seams);
    if (const Json* shortcuts = member(world, "shortcuts")) load_shortcuts(*shortcuts, seams.links);
    if (const Json* registry = member(world, "registry")) load_registry(*registry, seams.registry);
  } catch (const FormatError& e) {
    // Only FormatError is caught here; an exception of another type goes on to the caller.
    return Error{e.what()};
  }
  return {};
}

}  // namespace lumenor::sim
