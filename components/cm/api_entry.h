// The rows in which a component lists its functions: C functions as they are, and the lower-case
// wrappers through which controller programs call them.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "components/cm/types.h"

namespace obrinda {

struct ApiEntry {
  const char* name;
  // A getter, since a cast between function types is no constant expression.
  ApiFunction (*address)();
  bool is_wrapper = false;
  uint32_t signature = 0;
  uint32_t version = 0;
};

namespace api_detail {

template <auto kFunction>
ApiFunction AddressOf() {
  return reinterpret_cast<ApiFunction>(kFunction);
}

// A structure passed by value lies in the record whole.
template <typename T>
constexpr size_t kFieldWords = (sizeof(T) + sizeof(Word) - 1) / sizeof(Word);

template <typename T>
T FromField(const Word* field) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(*field);
  } else if constexpr (std::is_class_v<T>) {
    T value;
    std::memcpy(static_cast<void*>(&value), field, sizeof value);
    return value;
  } else {
    static_assert(sizeof(T) <= sizeof(uint32_t) || std::is_same_v<T, Word>);
    return static_cast<T>(*field);
  }
}

template <typename T>
Word ToField(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<Word>(value);
  } else {
    return static_cast<Word>(value);
  }
}

template <typename Result, typename... Args, size_t... kIndex>
Word Apply(Result (*function)(Args...), Word* record, std::index_sequence<kIndex...>) {
  constexpr auto kOffsets = [] {
    std::array<size_t, sizeof...(Args) + 1> offsets{};
    ((offsets[kIndex + 1] = offsets[kIndex] + kFieldWords<Args>), ...);
    return offsets;
  }();
  return record[kOffsets.back()] = ToField(function(FromField<Args>(record + kOffsets[kIndex])...));
}

template <typename Result, typename... Args>
Word Apply(Result (*function)(Args...), Word* record) {
  return Apply(function, record, std::index_sequence_for<Args...>{});
}

template <auto kFunction>
Word CallWithRecord(Word* record) {
  return Apply(kFunction, record);
}

}  // namespace api_detail

// A wrapper whose record holds the function's arguments, one word each, and then its result. Where
// the record differs from the C function, wrap an adapter whose arguments are the record's fields.
template <auto kFunction>
constexpr ApiEntry Wrapper(const char* name, uint32_t signature = 0, uint32_t version = 0) {
  return {name, api_detail::AddressOf<api_detail::CallWithRecord<kFunction>>, true, signature,
          version};
}

// A wrapper that takes its record itself, because that is no row of words ending in the result.
template <auto kFunction>
constexpr ApiEntry RawWrapper(const char* name, uint32_t signature = 0, uint32_t version = 0) {
  return {name, api_detail::AddressOf<kFunction>, true, signature, version};
}

// A C function under its own name.
#define OBRINDA_FUNCTION(function) \
  ::obrinda::ApiEntry { #function, ::obrinda::api_detail::AddressOf < function> }

}  // namespace obrinda
