// The types of a V2 project, as the records that callers are handed.
#pragma once

#include <deque>
#include <span>
#include <vector>

#include "obrinda/symarti.h"

namespace obrinda::symbolic {

// Owns the details of its records, which stay in place when it is moved. The texts are not its own.
class TypeList {
 public:
  TypeList() = default;
  TypeList(TypeList&&) = default;
  TypeList& operator=(TypeList&&) = default;

  void Add(const TypeListEntry& type) { entries_.push_back(type); }

  // Each answers the details for a record.
  const SymArrayDetails* KeepArray(uint32_t element_type, std::vector<SymArrayBounds> bounds) {
    const auto& kept = bounds_.emplace_back(std::move(bounds));
    arrays_.push_back({element_type, static_cast<uint32_t>(kept.size()), kept.data()});
    return &arrays_.back();
  }
  const SymStructDetails* KeepStruct(std::vector<SymStructMember> members) {
    const auto& kept = members_.emplace_back(std::move(members));
    structs_.push_back({static_cast<uint32_t>(kept.size()), kept.data()});
    return &structs_.back();
  }
  const uint32_t* KeepValue(uint32_t value) { return &values_.emplace_back(value); }

  bool empty() const { return entries_.empty(); }
  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  const TypeListEntry& operator[](size_t id) const { return entries_[id]; }

 private:
  std::vector<TypeListEntry> entries_;
  std::deque<SymArrayDetails> arrays_;
  std::deque<SymStructDetails> structs_;
  std::deque<uint32_t> values_;
  std::vector<std::vector<SymArrayBounds>> bounds_;
  std::vector<std::vector<SymStructMember>> members_;
};

}  // namespace obrinda::symbolic
