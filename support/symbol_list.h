// A controller's symbols as they are handed out, with the texts that they point to.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "obrinda/symbol.h"
#include "support/text_pool.h"

namespace obrinda {

// A symbol costs its record, its name and a slot or two of an index; equal type names are kept
// once. Adding and finding take constant time. Records and texts stay in place when the list is
// moved. Add and Sort may move the records, but never the texts.
class SymbolList {
 public:
  SymbolList() = default;
  SymbolList(SymbolList&&) = default;
  SymbolList& operator=(SymbolList&&) = default;

  // Appends a record that is zero but for its two texts, for the caller to fill in.
  SymbolListEntry& Add(std::string_view name, std::string_view type_name);
  // The same once records have been handed out: an array that is outgrown stays, as it was.
  SymbolListEntry& AddLate(std::string_view name, std::string_view type_name);
  // Nothing moves until there are this many.
  void Reserve(size_t count);
  // A terminated copy that lives as long as the names.
  const char* Keep(std::string_view text) { return texts_.Keep(text); }
  void Clear() { *this = SymbolList(); }

  // Into the order of StrICmp, which CVelmor's binary search relies on. Equal names keep
  // their order.
  void Sort();

  // The index of the first symbol of that name, whatever its case, sorted or not.
  std::optional<uint32_t> Find(std::string_view name) const;

  bool empty() const { return entries_.empty(); }
  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  const SymbolListEntry* data() const { return entries_.data(); }
  std::span<const SymbolListEntry> entries() const { return entries_; }
  const SymbolListEntry& operator[](size_t index) const { return entries_[index]; }
  // Any field but the name may be changed.
  SymbolListEntry& operator[](size_t index) { return entries_[index]; }

 private:
  const char* KeepOnce(std::string_view type_name);

  // The slot that holds the name, or the free one where it belongs.
  size_t SlotOf(std::string_view name) const;
  void Enter(uint32_t index);
  void RebuildIndex(size_t slot_count);

  std::vector<SymbolListEntry> entries_;
  std::vector<std::vector<SymbolListEntry>> outgrown_;
  TextPool texts_;
  std::unordered_set<std::string_view> type_names_;
  std::vector<uint32_t> slots_;  // A hash table of indexes, at most half full.
};

}  // namespace obrinda
