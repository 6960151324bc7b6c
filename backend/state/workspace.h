#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state/guarded.h"
#include "state/types.h"

namespace lumenor {

// Locks inside one workspace are taken in this order when nested: name before current_page;
// slot_rects, windows, ide_instances, ide_active; custom_instances before custom_active.
struct Workspace {
  Workspace(std::uint8_t workspace_id, std::string workspace_name)
      : id(workspace_id), name(std::move(workspace_name)) {}

  const std::uint8_t id;
  Guarded<std::string> name;
  Guarded<std::vector<IdeInstance>> ide_instances;
  Guarded<std::size_t> ide_active{0};
  Guarded<std::map<std::string, SlotReport>> slot_rects;
  Guarded<std::map<std::string, ManagedWindow>> windows;
  Guarded<std::map<std::uint8_t, std::vector<win::Hwnd>>> custom_instances;
  Guarded<std::map<std::uint8_t, std::size_t>> custom_active;
  Guarded<std::uint8_t> current_page{1};
  Guarded<bool> im_view{false};  // false: split, true: full

  // Copies of the window handles, taken under the field's lock, for work done without it.
  std::vector<win::Hwnd> managed_handles() {
    auto table = windows.lock();
    std::vector<win::Hwnd> out;
    for (const auto& [key, w] : *table) out.push_back(w.window);
    return out;
  }
  std::vector<win::Hwnd> ide_handles() {
    auto list = ide_instances.lock();
    std::vector<win::Hwnd> out;
    for (const IdeInstance& ide : *list) out.push_back(ide.window);
    return out;
  }
  std::vector<win::Hwnd> instance_handles() {
    auto lists = custom_instances.lock();
    std::vector<win::Hwnd> out;
    for (const auto& [page, list] : *lists) out.insert(out.end(), list.begin(), list.end());
    return out;
  }
};

using WorkspaceRef = std::shared_ptr<Workspace>;

}  // namespace lumenor
