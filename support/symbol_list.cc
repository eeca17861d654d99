#include "support/symbol_list.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "support/text.h"

namespace obrinda {
namespace {

constexpr size_t kMinSlots = 16;  // A power of two, as every later size.
constexpr uint32_t kFreeSlot = 0xFFFFFFFF;

// FNV-1a. The low bits choose the slot and are mixed the least, so the high ones are folded in.
uint32_t HashNoCase(std::string_view name) {
  uint32_t hash = 0x811C9DC5;
  for (const char character : name) hash = (hash ^ ToLower<uint8_t>(character)) * 0x01000193;
  return hash ^ (hash >> 16);
}

}  // namespace

SymbolListEntry& SymbolList::Add(std::string_view name, std::string_view type_name) {
  if (entries_.size() >= slots_.size() / 2) RebuildIndex(std::max(slots_.size() * 2, kMinSlots));
  entries_.push_back({.name = texts_.Keep(name), .type_name = KeepOnce(type_name)});
  Enter(size() - 1);
  return entries_.back();
}

SymbolListEntry& SymbolList::AddLate(std::string_view name, std::string_view type_name) {
  if (entries_.size() == entries_.capacity()) {
    std::vector<SymbolListEntry> larger;
    larger.reserve(std::max(entries_.size() * 2, kMinSlots));
    larger.assign(entries_.begin(), entries_.end());
    outgrown_.push_back(std::move(entries_));
    entries_ = std::move(larger);
  }
  return Add(name, type_name);
}

void SymbolList::Reserve(size_t count) {
  entries_.reserve(count);
  if (slots_.size() < count * 2) RebuildIndex(std::bit_ceil(std::max(count * 2, kMinSlots)));
}

void SymbolList::Sort() {
  // Names share long beginnings, so each is turned to lower case once and then compared as bytes.
  struct Key {
    std::string_view name;
    uint32_t index;
  };
  TextPool lowered;
  std::vector<Key> keys;
  keys.reserve(size());
  std::string name;
  for (uint32_t index = 0; index < size(); ++index) {
    name = entries_[index].name;
    std::ranges::transform(name, name.begin(), ToLower<char>);
    keys.push_back({{lowered.Keep(name), name.size()}, index});
  }
  std::ranges::stable_sort(keys, {}, &Key::name);

  std::vector<SymbolListEntry> sorted;
  sorted.reserve(entries_.capacity());
  for (const Key& key : keys) sorted.push_back(entries_[key.index]);
  entries_ = std::move(sorted);
  RebuildIndex(slots_.size());
}

std::optional<uint32_t> SymbolList::Find(std::string_view name) const {
  if (empty()) return std::nullopt;
  const uint32_t index = slots_[SlotOf(name)];
  if (index == kFreeSlot) return std::nullopt;
  return index;
}

const char* SymbolList::KeepOnce(std::string_view type_name) {
  auto found = type_names_.find(type_name);
  if (found == type_names_.end()) {
    found = type_names_.emplace(texts_.Keep(type_name), type_name.size()).first;
  }
  return found->data();
}

size_t SymbolList::SlotOf(std::string_view name) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = HashNoCase(name) & mask;
  while (slots_[slot] != kFreeSlot && !EqualsNoCase(entries_[slots_[slot]].name, name)) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void SymbolList::Enter(uint32_t index) {
  uint32_t& slot = slots_[SlotOf(entries_[index].name)];
  if (slot == kFreeSlot) slot = index;
}

void SymbolList::RebuildIndex(size_t slot_count) {
  slots_.assign(slot_count, kFreeSlot);
  for (uint32_t index = 0; index < size(); ++index) Enter(index);
}

}  // namespace obrinda
