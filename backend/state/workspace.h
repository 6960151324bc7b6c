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
  Guarded<Page> current_page{page::dashboard};
  Guarded<bool> im_view{false};  // false: split, true: full

  // Copies taken under the field's lock, for work done without it: a window call may block
  // on a hung program, and no lock may be held then.
  std::vector<ManagedWindow> managed_windows() {
    auto table = windows.lock();
    std::vector<ManagedWindow> out;
    out.reserve(table->size());
    for (const auto& [key, w] : *table) out.push_back(w);
    return out;
  }
  std::vector<win::Hwnd> managed_handles() {
    auto table = windows.lock();
    std::vector<win::Hwnd> out;
    out.reserve(table->size());
    for (const auto& [key, w] : *table) out.push_back(w.window);
    return out;
  }
  std::vector<win::Hwnd> ide_handles() {
    auto list = ide_instances.lock();
    std::vector<win::Hwnd> out;
    out.reserve(list->size());
    for (const IdeInstance& ide : *list) out.push_back(ide.window);
    return out;
  }
  std::vector<win::Hwnd> instance_handles() {
    auto lists = custom_instances.lock();
    std::vector<win::Hwnd> out;
    for (const auto& [page, list] : *lists) out.insert(out.end(), list.begin(), list.end());
    return out;
  }
  // Every window the workspace holds with the kind that decides how it is given back: the
  // managed windows, the IDE instances (kind ide) and the custom-page instances (kind custom).
  std::vector<std::pair<win::Hwnd, SlotKind>> held_windows() {
    std::vector<std::pair<win::Hwnd, SlotKind>> out;
    for (const ManagedWindow& w : managed_windows()) out.emplace_back(w.window, w.kind);
    for (win::Hwnd h : ide_handles()) out.emplace_back(h, SlotKind::ide);
    for (win::Hwnd h : instance_handles()) out.emplace_back(h, SlotKind::custom);
    return out;
  }
};

using WorkspaceRef = std::shared_ptr<Workspace>;

}  // namespace lumenor
