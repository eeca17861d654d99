// The controller's symbols, as the driver finds the host's items among them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "obrinda/velmor.h"
#include "support/scope.h"

namespace obrinda::host {

// The driver's only lock. CVelmor holds it while it notifies, and before it frees its symbols.
class OnlineAccess : Pinned {
 public:
  explicit OnlineAccess(CVelmor& plc) : plc_(plc) { plc_.EnterOnlineAccess(); }
  ~OnlineAccess() { plc_.LeaveOnlineAccess(); }

 private:
  CVelmor& plc_;
};

// A copy, which outlives the connection that it was found in.
struct Symbol {
  std::string name;
  uint32_t type;
  uint32_t size;
};

// Guarded by the online access.
class ComDrvSymbolTable {
 public:
  // Changes with every Fill. What was found in one generation says nothing about the next: the
  // project may have changed, and with it the sizes.
  using Generation = uint64_t;

  // Where `has_bits`, a symbol of size 0 is a bit, which travels as one byte.
  ComDrvSymbolTable(std::string prefix, bool has_bits)
      : prefix_(std::move(prefix)), has_bits_(has_bits) {}

  void Fill(CVelmor& plc);
  void Forget() { entries_.reset(); }

  bool valid() const { return entries_.has_value(); }
  Generation generation() const { return generation_; }

  // In any case, with or without the prefix.
  std::optional<Symbol> Find(std::string_view name) const;

 private:
  const std::string prefix_;
  const bool has_bits_;
  std::optional<std::span<const SymbolListEntry>> entries_;  // CVelmor's, sorted by name.
  Generation generation_ = 0;
};

}  // namespace obrinda::host
