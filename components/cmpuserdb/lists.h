// The lists of the user database. Each runs newest first, and finds an item, goes on from it and
// takes it out in constant time, so that a caller who steps through a long list one handle at a
// time pays for each step alone; the one exception is told at MemberList.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <list>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "components/cmpmempool/pool.h"

namespace obrinda::userdb {

// Two iterators, for a range-based for. The ranges library of an older Clang can't build views.
template <typename Iterator>
struct Stretch {
  Iterator begin() const { return first; }
  Iterator end() const { return last; }

  Iterator first;
  Iterator last;
};

// The records of one kind, each in a block of the component's pool. A handle is a record's address.
template <typename T>
class Records : Pinned {
  struct Node {
    T record;
    Node* newer = nullptr;
    Node* older = nullptr;
  };

 public:
  // Runs towards the older records, or towards the newer ones.
  template <Node* Node::*kStep>
  class Walk {
   public:
    class Iterator {
     public:
      using value_type = T;
      using difference_type = std::ptrdiff_t;

      Iterator() = default;
      explicit Iterator(Node* node) : node_(node) {}
      T& operator*() const { return node_->record; }
      T* operator->() const { return &node_->record; }
      Iterator& operator++() {
        node_ = node_->*kStep;
        return *this;
      }
      Iterator operator++(int) { return std::exchange(*this, Iterator(node_->*kStep)); }
      bool operator==(const Iterator&) const = default;

     private:
      Node* node_ = nullptr;
    };

    explicit Walk(Node* first) : first_(first) {}
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(); }

   private:
    Node* first_;
  };

  Records(const char* component, uint32_t reserved) : pool_(component, reserved) {}
  ~Records() { clear(); }

  // Throws std::bad_alloc.
  T* Prepend(T record) {
    Node* node = pool_.Make(Node{.record = std::move(record), .older = newest_});
    if (node == nullptr) throw std::bad_alloc();
    try {
      known_.emplace(&node->record, node);
    } catch (...) {
      pool_.Unmake(node);
      throw;
    }
    (newest_ != nullptr ? newest_->newer : oldest_) = node;
    newest_ = node;
    return &node->record;
  }

  void Erase(T* record) {
    const auto found = known_.find(record);
    Node* node = found->second;
    known_.erase(found);
    (node->newer != nullptr ? node->newer->older : newest_) = node->older;
    (node->older != nullptr ? node->older->newer : oldest_) = node->newer;
    pool_.Unmake(node);
  }

  void clear() {
    while (newest_ != nullptr) Erase(&newest_->record);
  }

  // Null when the handle is not, or no longer, one of these records.
  T* FromHandle(const void* handle) const {
    const auto found = known_.find(handle);
    return found != known_.end() ? &found->second->record : nullptr;
  }
  // The next in the order of the walk, null after the oldest.
  T* Older(const T& record) const {
    Node* older = known_.at(&record)->older;
    return older != nullptr ? &older->record : nullptr;
  }
  T* newest() const { return newest_ != nullptr ? &newest_->record : nullptr; }

  auto begin() const { return Walk<&Node::older>(newest_).begin(); }
  auto end() const { return Walk<&Node::older>(newest_).end(); }
  Walk<&Node::newer> oldest_first() const { return Walk<&Node::newer>(oldest_); }
  bool empty() const { return newest_ == nullptr; }
  size_t size() const { return known_.size(); }

 private:
  Pool<Node> pool_;
  Node* newest_ = nullptr;
  Node* oldest_ = nullptr;
  // Each record's node, by the record's address.
  std::unordered_map<const void*, Node*> known_;
};

// Pointers to records, newest first, where an item may stand more than once. A walk meets each
// item once, at its newest place. Only for an item that stands more than once does the list walk:
// a step passes over the older places that come next, and taking out its newest place looks for
// the one after it.
template <typename Item>
class MemberList {
  using Items = std::list<Item>;

 public:
  bool contains(const void* item) const { return places_.contains(item); }
  size_t size() const { return items_.size(); }
  // The item that the pointer stands for; null when it has no place.
  Item find(const void* item) const {
    const auto found = places_.find(item);
    return found != places_.end() ? *found->second.newest : nullptr;
  }

  // Throws std::bad_alloc, and then holds what it held before.
  void push_front(Item item) {
    items_.push_front(item);
    try {
      Places& places = places_.try_emplace(item, Places{.newest = items_.begin()}).first->second;
      places.newest = items_.begin();
      ++places.count;
    } catch (...) {
      items_.pop_front();
      throw;
    }
  }

  // False when the item has no place.
  bool erase_newest(const void* item) {
    const auto found = places_.find(item);
    if (found == places_.end()) return false;
    Places& places = found->second;
    const auto newest = places.newest;
    if (--places.count == 0) {
      places_.erase(found);
    } else {
      places.newest = std::find(std::next(newest), items_.end(), *newest);
    }
    items_.erase(newest);
    return true;
  }
  void erase_all(const void* item) {
    while (erase_newest(item)) {
    }
  }
  void clear() {
    items_.clear();
    places_.clear();
  }

  // The first item; null when there is none.
  Item first() const { return FirstFrom(items_.begin()); }
  // The item after this one; null at the end, nothing when the item has no place.
  std::optional<Item> after(const void* item) const {
    const auto found = places_.find(item);
    if (found == places_.end()) return std::nullopt;
    return FirstFrom(std::next(found->second.newest));
  }

  // Every place, newest first and oldest first.
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto oldest_first() const {
    return Stretch<typename Items::const_reverse_iterator>{items_.rbegin(), items_.rend()};
  }

 private:
  struct Places {
    typename Items::iterator newest;
    size_t count = 0;
  };

  // An older place of an item that stood before is passed over.
  Item FirstFrom(typename Items::const_iterator place) const {
    for (; place != items_.end(); ++place) {
      if (places_.at(*place).newest == place) return *place;
    }
    return nullptr;
  }

  Items items_;
  std::unordered_map<const void*, Places> places_;
};

}  // namespace obrinda::userdb
