#pragma once
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace lumenor {

// The windows of one program on one page and the one of them shown. Kept together under one
// lock, so the shown index always points into the list (or is 0 when it is empty).
template <class T>
struct InstanceList {
  std::vector<T> items;
  std::size_t active = 0;

  // The shown item; none when the list is empty.
  const T* shown() const { return active < items.size() ? &items[active] : nullptr; }
  // Appends item and shows it; its index.
  std::size_t add(T item) {
    items.push_back(std::move(item));
    return active = items.size() - 1;
  }
  // Shows the item at index; false, changing nothing, when there is none.
  bool show(std::size_t index) {
    if (index >= items.size()) return false;
    active = index;
    return true;
  }
  // Removes the items which matches; the shown index stays unless it fell off the end. The
  // number removed.
  template <class Which>
  std::size_t remove_if(Which which) {
    const std::size_t removed = std::erase_if(items, which);
    keep_inside();
    return removed;
  }
  // Takes the item at index out of the list.
  T take(std::size_t index) {
    T item = std::move(items[index]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    keep_inside();
    return item;
  }

  bool operator==(const InstanceList&) const = default;

 private:
  void keep_inside() {
    if (active >= items.size()) active = items.empty() ? 0 : items.size() - 1;
  }
};

}  // namespace lumenor
