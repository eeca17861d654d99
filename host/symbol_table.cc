#include "host/symbol_table.h"

#include <algorithm>

#include "support/text.h"

namespace obrinda::host {

void ComDrvSymbolTable::Fill(CVelmor& plc) {
  const SymbolListEntry* entries = nullptr;
  uint32_t count = 0;
  ++generation_;
  Forget();
  if (plc.GetAllItems(&entries, &count) == RESULT_OK) entries_.emplace(entries, count);
}

std::optional<Symbol> ComDrvSymbolTable::Find(std::string_view name) const {
  if (!entries_) return std::nullopt;
  const std::string wanted = (StartsWithNoCase(name, prefix_) ? "" : prefix_) + std::string(name);
  const auto entry = std::ranges::partition_point(
      *entries_, [&](const auto& it) { return StrICmp(TextOf(it.name), wanted) < 0; });
  if (entry == entries_->end() || !EqualsNoCase(TextOf(entry->name), wanted)) return std::nullopt;
  return Symbol{std::string(TextOf(entry->name)), entry->type,
                has_bits_ ? std::max<uint32_t>(entry->size, 1) : entry->size};
}

}  // namespace obrinda::host
