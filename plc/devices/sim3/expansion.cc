#include "plc/devices/sim3/expansion.h"

#include <algorithm>

#include "support/text.h"

namespace obrinda::sim3 {
namespace {

constexpr uint32_t kArrayOfOther = uint32_t{TYPE_CLASS_ARRAY} | uint32_t{TYPE_OTHER};

// What an array without any dimension is taken to have.
constexpr Bounds kUnstatedDimensions[kMaxDimensions] = {};

// Stops counting just beyond kMaxSymbols.
uint64_t CountElements(std::span<const Bounds> dimensions) {
  uint64_t count = 1;
  for (const auto& [lower, upper] : dimensions) {
    const uint64_t length = std::max<int64_t>(int64_t{upper} - lower + 1, 0);
    count = std::min<uint64_t>(count * length, kMaxSymbols + 1);
  }
  return count;
}

class Expander {
 public:
  Expander(const SymbolConfig& config, bool expand_simple_arrays, SymbolList* symbols,
           std::string* reason)
      : config_(config),
        expand_simple_arrays_(expand_simple_arrays),
        symbols_(*symbols),
        reason_(*reason) {}

  bool AddVariable(const Variable& variable) {
    name_ = variable.name;
    access_ = variable.access;
    return Add(variable.type);
  }

 private:
  // The symbol called name_, and all that it contains.
  bool Add(const std::string& type_name) {
    const auto found = config_.types.find(type_name);
    if (found == config_.types.end()) return Refuse(type_name, "is not available");
    const Type& type = found->second;
    if (std::ranges::count(enclosing_, &type) != 0) return Refuse(type_name, "contains itself");
    if (enclosing_.size() > kMaxNesting) return Refuse(type_name, "is nested too deeply");
    text_bytes_ += name_.size() + type_name.size() + type.iec_name.size();
    if (symbols_.size() == kMaxSymbols || text_bytes_ > kMaxTextBytes) {
      return Refuse(type_name, "gives too many symbols");
    }

    SymbolListEntry& symbol = symbols_.Add(name_, type.iec_name);
    symbol.type = type.code;
    symbol.size = type.size;
    symbol.access[0] = access_;

    enclosing_.push_back(&type);
    const bool added =
        type.kind == Type::Kind::kArray ? AddArray(type_name, type) : AddMembers(type);
    enclosing_.pop_back();
    return added;
  }

  bool AddMembers(const Type& type) {
    const size_t stem = name_.size();
    return std::all_of(type.members.rbegin(), type.members.rend(), [&](const Member& member) {
      name_.erase(stem).append(".").append(member.name);
      return Add(member.type);
    });
  }

  bool AddArray(const std::string& type_name, const Type& type) {
    if (!expand_simple_arrays_ && type.code != kArrayOfOther) return true;
    std::span<const Bounds> dimensions = type.dimensions;
    if (dimensions.empty()) dimensions = kUnstatedDimensions;
    const uint64_t count = CountElements(dimensions);
    if (count > kMaxSymbols - symbols_.size()) return Refuse(type_name, "gives too many symbols");
    // The other dimensions of an empty array may still be huge.
    if (count == 0) return true;
    name_ += '[';
    return AddElements(type.element_type, dimensions);
  }

  // Goes through the first dimension; name_ holds the indexes of those before it.
  bool AddElements(const std::string& type_name, std::span<const Bounds> dimensions) {
    const size_t stem = name_.size();
    const auto inner = dimensions.subspan(1);
    for (int64_t index = dimensions[0].upper; index >= dimensions[0].lower; --index) {
      name_.erase(stem).append(std::to_string(index)).append(inner.empty() ? "]" : ",");
      if (!(inner.empty() ? Add(type_name) : AddElements(type_name, inner))) return false;
    }
    return true;
  }

  bool Refuse(const std::string& type_name, const char* why) {
    reason_ = Format("Type description %s %s", type_name.c_str(), why);
    return false;
  }

  const SymbolConfig& config_;
  bool expand_simple_arrays_;
  SymbolList& symbols_;
  std::string& reason_;

  std::string name_;
  char access_ = 'n';
  std::vector<const Type*> enclosing_;
  size_t text_bytes_ = 0;
};

}  // namespace

bool ExpandSymbols(const SymbolConfig& config, bool expand_simple_arrays, SymbolList* symbols,
                   std::string* reason) {
  Expander expander(config, expand_simple_arrays, symbols, reason);
  return std::all_of(config.variables.rbegin(), config.variables.rend(),
                     [&](const Variable& variable) { return expander.AddVariable(variable); });
}

}  // namespace obrinda::sim3
