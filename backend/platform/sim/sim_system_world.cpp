#include "platform/sim/sim_system_world.h"

#include <stdexcept>

namespace lumenor::sim {

namespace {

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

template <class T>
T get(const Json& object, const char* key, const std::string& where, T fallback) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  try {
    return v->get<T>();
  } catch (const Json::exception&) {
    throw std::runtime_error("sim world: " + where + "." + key + " has the wrong type");
  }
}

RegistryRoot root_of(const std::string& name) {
  if (name == "HKLM") return RegistryRoot::local_machine;
  if (name == "HKCU") return RegistryRoot::current_user;
  throw std::runtime_error("sim world: registry root must be HKLM or HKCU, not " + name);
}

void load_system(const Json& system, SystemSeams seams) {
  if (const Json* audio = member(system, "audio")) {
    if (audio->is_null())
      seams.controls.remove_endpoint();
    else
      seams.controls.set_audio(get<float>(*audio, "volume", "system.audio", 0.5f),
                               get<bool>(*audio, "muted", "system.audio", false));
  }
  seams.controls.set_bluetooth(get<bool>(system, "bluetooth", "system", false));
  // PowerShell and netsh answer with this text; without it they are missing programs.
  if (member(system, "brightness")) {
    const auto answer = get<std::string>(system, "brightness", "system", "");
    seams.processes.on_capture("powershell", [answer](const std::vector<std::string>& args) -> CaptureResult {
      const bool query = !args.empty() && args.back().find("WmiMonitorBrightness)") != std::string::npos;
      return Captured{0, query ? answer : ""};
    });
  }
  if (member(system, "netsh")) {
    const auto report = get<std::string>(system, "netsh", "system", "");
    seams.processes.on_capture("netsh", [report](const std::vector<std::string>&) -> CaptureResult {
      return Captured{0, report};
    });
  }
}

void load_shortcuts(const Json& shortcuts, SimShellLinks& links) {
  if (!shortcuts.is_array()) throw std::runtime_error("sim world: shortcuts must be a list");
  for (const Json& s : shortcuts) {
    const auto folder = get<std::string>(s, "folder", "shortcuts[]", "C:\\Users\\Public\\Desktop");
    const auto file = get<std::string>(s, "file", "shortcuts[]", "");
    std::optional<LinkData> link;
    if (!get<bool>(s, "damaged", "shortcuts[]", false))
      link = LinkData{get<std::string>(s, "target", "shortcuts[]", ""),
                      get<std::string>(s, "args", "shortcuts[]", "")};
    links.add_file(folder, file, link);
    if (const Json* icon = member(s, "icon")) {
      const int width = get<int>(*icon, "width", "shortcuts[].icon", 32);
      const int height = get<int>(*icon, "height", "shortcuts[].icon", 32);
      const auto rgba = get<std::vector<std::uint8_t>>(*icon, "rgba", "shortcuts[].icon", {0, 0, 0, 255});
      if (width <= 0 || height <= 0 || rgba.size() != 4)
        throw std::runtime_error("sim world: shortcuts[].icon needs a positive size and four rgba bytes");
      IconPixels pixels{width, height, {}};
      for (int i = 0; i < width * height; ++i)
        pixels.bgra.insert(pixels.bgra.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
      links.set_icon(link ? link->target : "", std::move(pixels));
    }
  }
}

void load_registry(const Json& registry, SimRegistry& sim) {
  if (!get<bool>(registry, "hklm_writable", "registry", true)) sim.refuse_open(RegistryRoot::local_machine);
  const Json* values = member(registry, "values");
  if (!values) return;
  if (!values->is_array()) throw std::runtime_error("sim world: registry.values must be a list");
  for (const Json& v : *values)
    sim.set(root_of(get<std::string>(v, "root", "registry.values[]", "HKLM")),
            get<std::string>(v, "key", "registry.values[]", ""),
            {get<std::string>(v, "name", "registry.values[]", ""),
             get<std::string>(v, "data", "registry.values[]", ""),
             get<bool>(v, "expand", "registry.values[]", false)});
}

}  // namespace

void load_system_world(const Json& world, SystemSeams seams) {
  if (!world.is_object()) throw std::runtime_error("sim world: the file must hold one JSON object");
  if (const Json* system = member(world, "system")) load_system(*system, seams);
  if (const Json* shortcuts = member(world, "shortcuts")) load_shortcuts(*shortcuts, seams.links);
  if (const Json* registry = member(world, "registry")) load_registry(*registry, seams.registry);
}

}  // namespace lumenor::sim
