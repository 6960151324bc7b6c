#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/guarded.h"
#include "state/instance_list.h"
#include "state/types.h"

namespace lumenor {

// Locks inside one workspace are taken in this order when nested: name before current_page;
// slot_rects, windows, ide_instances; windows before custom_instances.
struct Workspace {
  Workspace(std::uint8_t workspace_id, std::string workspace_name)
      : id(workspace_id), name(std::move(workspace_name)) {}

  const std::uint8_t id;
  Guarded<std::string> name;
  Guarded<InstanceList<IdeInstance>> ide_instances;
  Guarded<std::map<std::string, SlotReport>> slot_rects;
  Guarded<std::map<std::string, ManagedWindow>> windows;
  // By custom page id; a page without instances has no entry.
  Guarded<std::map<std::uint8_t, InstanceList<win::Hwnd>>> custom_instances;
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
    out.reserve(list->items.size());
    for (const IdeInstance& ide : list->items) out.push_back(ide.window);
    return out;
  }
  std::vector<win::Hwnd> instance_handles() {
    auto lists = custom_instances.lock();
    std::vector<win::Hwnd> out;
    for (const auto& [page, list] : *lists) out.insert(out.end(), list.items.begin(), list.items.end());
    return out;
  }
  // The shown instance of custom page `page`, when it has one.
  std::optional<win::Hwnd> shown_custom_instance(std::uint8_t page) {
    auto lists = custom_instances.lock();
    const auto list = lists->find(page);
    if (list == lists->end() || !list->second.shown()) return std::nullopt;
    return *list->second.shown();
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
