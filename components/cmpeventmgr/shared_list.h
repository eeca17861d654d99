// A global list of objects that other threads may be using while they are taken off it.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "components/cm/component.h"

namespace obrinda::events {

// Newest first. It holds no memory while empty, so it works before the first hook and after the
// last. Predicates run under its lock, which is otherwise a leaf.
template <typename T>
class SharedList : Pinned {
 public:
  using Items = std::vector<std::shared_ptr<T>>;

  // Answers the item that matches, or else adds the new one and answers that.
  template <typename Predicate>
  std::shared_ptr<T> FindOrAdd(Predicate matches, const std::shared_ptr<T>& item) {
    const std::lock_guard guard(mutex_);
    if (std::shared_ptr<T> found = First(matches)) return found;
    if (!items_) items_.Create();
    items_->insert(items_->begin(), item);
    return item;
  }

  template <typename Predicate>
  std::shared_ptr<T> Find(Predicate matches) {
    const std::lock_guard guard(mutex_);
    return First(matches);
  }

  template <typename Predicate>
  Items FindAll(Predicate matches) {
    const std::lock_guard guard(mutex_);
    Items found;
    if (!items_) return found;
    for (const std::shared_ptr<T>& item : *items_) {
      if (matches(*item)) found.push_back(item);
    }
    return found;
  }

  // Takes the first match off the list and answers it.
  template <typename Predicate>
  std::shared_ptr<T> Remove(Predicate matches) {
    const std::lock_guard guard(mutex_);
    std::shared_ptr<T> found = First(matches);
    if (found == nullptr) return nullptr;
    std::erase(*items_, found);
    if (items_->empty()) items_.Destroy();
    return found;
  }

 private:
  template <typename Predicate>
  std::shared_ptr<T> First(Predicate matches) const {
    if (!items_) return nullptr;
    const auto found =
        std::ranges::find_if(*items_, [&](const auto& item) { return matches(*item); });
    return found != items_->end() ? *found : nullptr;
  }

  std::mutex mutex_;
  ComponentState<Items> items_;
};

}  // namespace obrinda::events
