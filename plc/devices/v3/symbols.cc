// CPLCComBase3: browsing the controller's symbol tree, and the symbol list that is made from it.
#include <algorithm>
#include <utility>

#include "plc/devices/v3/com_base3.h"
#include "plc/devices/v3/expansion.h"
#include "plc/devices/v3/symbol_messages.h"
#include "support/text.h"

namespace obrinda {

// The branches that are still to be browsed, held to the same limits as the nodes.
class v3::BranchStack {
 public:
  bool empty() const { return branches_.empty(); }

  [[nodiscard]] bool Push(Branch branch) {
    name_bytes_ += branch.name.size();
    if (++pushed_ > SymbolTable::kMaxNodes || branch.name.size() > SymbolTable::kMaxNameLength ||
        name_bytes_ > SymbolTable::kMaxNameBytes) {
      return false;
    }
    branches_.push_back(std::move(branch));
    return true;
  }

  Branch Pop() {
    Branch top = std::move(branches_.back());
    branches_.pop_back();
    return top;
  }

 private:
  std::vector<Branch> branches_;
  size_t pushed_ = 0;
  size_t name_bytes_ = 0;
};

namespace {

// One lost type request costs only that type's expansion. So many in a row mean that the controller
// is gone, and each further one would wait out a time-out.
constexpr int kMaxLostTypeRequests = 3;

bool IsType(v3::TypeReference type) {
  constexpr uint32_t kNone = 0xFFFFFFFF;
  return type.interface != kNone && type.node != kNone;
}

char AccessLetter(uint32_t access) {
  constexpr std::string_view kLetters = "nrwb";
  return access < kLetters.size() ? kLetters[access] : 'n';
}

}  // namespace

DeviceResult CPLCComBase3::LoadSymbols() {
  TraceLine("CPLCComBase3: ->LoadSymbols()");
  const auto fail = [this](const char* reason, int32_t result) {
    types_.ForgetFailures();
    LogPrint(kLogError, ERR_FAILED, "CPLCComBase3: No symbols available on PLC%s", reason);
    TraceFailedStep("CPLCComBase3: <-LoadSymbols() (Result = %d)", result);
    return kDeviceFailed;
  };
  constexpr const char* kBrowseFailed = " (browse failed)";

  const v3::Reply reply = Call(v3::kBrowseRoots);
  const auto roots = reply.other_kind() ? v3::Roots() : v3::DecodeRoots(reply);
  if (!roots) return fail(kBrowseFailed, ERR_FAILED);
  if (!roots->branches.empty()) {
    TraceLine("CPLCComBase3: LoadSymbols() %zu RootNodes found", roots->branches.size());
  }
  if (roots->result != ERR_OK) return fail(kBrowseFailed, roots->result);
  if (roots->branches.empty()) return fail("", roots->result);

  // The device takes the nodes only when all are there.
  v3::SymbolTable loaded;
  if (!BrowseTree(*roots, &loaded) || !ExpandTypes(&loaded)) return fail(kBrowseFailed, ERR_FAILED);
  symbol_table_.Merge(std::move(loaded));
  TraceLine("CPLCComBase3: <-LoadSymbols() %zu LeafNodes found", symbol_table_.size());
  return kDeviceOk;
}

bool CPLCComBase3::BrowseTree(const v3::Roots& roots, v3::SymbolTable* table) {
  for (const v3::V3AreaEntry& area : roots.areas) table->AddArea(area);
  v3::BranchStack pending;
  for (const v3::Branch& root : roots.branches) {
    if (!pending.Push(root)) return false;
  }
  while (!pending.empty()) {
    if (!BrowseTop(pending, table)) return false;
  }
  return true;
}

bool CPLCComBase3::BrowseTop(v3::BranchStack& pending, v3::SymbolTable* table) {
  const v3::Branch branch = pending.Pop();
  std::string name = branch.name + '.';
  const size_t prefix_length = name.size();
  const auto full_name = [&](std::string_view child) -> const std::string& {
    return name.replace(prefix_length, std::string::npos, child);
  };

  for (uint32_t received = 0;;) {
    const auto children = v3::DecodeChildren(
        Call(v3::kBrowseChildren, v3::EncodeBrowse, branch, received, address_resolution_));
    if (!children) return false;
    if (children->earlier_area && table->size() != 0) {
      table->nodes().back().variable.area = *children->earlier_area;
    }
    for (const std::string_view child : children->branches) {
      if (!pending.Push({full_name(child), branch.type_interface})) return false;
    }
    for (const auto& [child, variable] : children->leaves) {
      if (!table->InsertNode(full_name(child), variable)) return false;
    }

    if (!children->more) return true;
    const size_t count = children->branches.size() + children->leaves.size();
    if (count == 0) return false;
    received += count;
  }
}

bool CPLCComBase3::ExpandTypes(v3::SymbolTable* table) {
  lost_type_requests_ = 0;
  bool broken = false;
  const auto describe = [&](v3::TypeReference type) {
    const v3::V3TypeDesc* description = nullptr;
    if (broken) return description;
    const bool malformed = GetTypeDesc(type, &description) == kDeviceFailed && IsType(type);
    broken = malformed || lost_type_requests_ >= kMaxLostTypeRequests;
    return description;
  };
  const v3::ExpansionOptions options{.with_addresses = address_resolution_,
                                     .simple_arrays = expand_simple_arrays_};
  return v3::ExpandNodes(table, describe, options) && !broken;
}

int32_t CPLCComBase3::GetTypeDesc(v3::TypeReference type, const v3::V3TypeDesc** description) {
  TraceLine("CPLCComBase3: ->GetTypeDesc()");
  if (!IsType(type) || description == nullptr) {
    TraceFailedStep(
        "CPLCComBase3: <-GetTypeDesc() Invalid parameter, ulInterface = %d, ulTypeNode = %d, "
        "ppTypedesc = %td",
        static_cast<int32_t>(type.interface), static_cast<int32_t>(type.node),
        reinterpret_cast<ptrdiff_t>(description));
    return kDeviceFailed;
  }
  const v3::TypeAnswer* answer = types_.Find(type);
  if (answer == nullptr) answer = &types_.Add(type, RequestType(type));
  *description = answer->description ? &*answer->description : nullptr;
  return answer->result;
}

v3::TypeAnswer CPLCComBase3::RequestType(v3::TypeReference type) {
  if (lost_type_requests_ >= kMaxLostTypeRequests) return {.result = ERR_FAILED};
  const v3::Reply reply = Call(v3::kDescribeType, v3::EncodeTypeRequest, type, address_resolution_);
  lost_type_requests_ = reply.lost() ? lost_type_requests_ + 1 : 0;
  if (reply.lost()) return {.result = ERR_FAILED};
  if (reply.other_kind()) return {};
  return v3::DecodeType(reply).value_or(v3::TypeAnswer{.result = kDeviceFailed});
}

const char* CPLCComBase3::GetTypeName(const v3::BrowseNode& node) {
  const v3::VarDescription& variable = node.variable;
  if (variable.type_class == v3::kClassArray) {
    const v3::V3TypeDesc* array = nullptr;
    const v3::V3TypeDesc* element = nullptr;
    GetTypeDesc(variable.type, &array);
    if (array != nullptr) {
      GetTypeDesc({variable.type.interface, array->element_type_node}, &element);
    }
    if (element != nullptr) return types_.ArrayName(*array, element->type_class);
  }
  return v3::TypeClassName(variable.type_class);
}

DeviceResult CPLCComBase3::GetSymbols(const SymbolListEntry** symbols, uint32_t* count) {
  TraceLine("CPLCComBase3: ->GetSymbols()");
  if (count == nullptr) {
    TraceFailedStep("CPLCComBase3: <-GetSymbols() Invalid Parameters, pulNumOfSymbols = 0x%p",
                    count);
    return kDeviceFailed;
  }
  if (symbol_table_.size() == 0) LoadSymbols();
  if (symbol_table_.size() == 0) {
    TraceFailedStep("CPLCComBase3: <-GetSymbols() No symbols");
    return kDeviceNoSymbols;
  }

  // A list that was handed out stays as it is, whatever a further load has added.
  if (symbol_list_.empty()) BuildSymbolList();
  *count = symbol_list_.size();
  if (symbols != nullptr) *symbols = symbol_list_.data();
  TraceLine("CPLCComBase3: <-GetSymbols() %u Symbols available", *count);
  return kDeviceOk;
}

void CPLCComBase3::BuildSymbolList() {
  std::vector<SymbolListEntry> list;
  list.reserve(symbol_table_.size());
  for (const v3::BrowseNode& node : symbol_table_.nodes()) {
    const char* type_name = GetTypeName(node);
    list.push_back({.name = node.text,
                    .type = GetTypeClass(type_name, node.variable.size),
                    .type_name = type_name,
                    .size = node.variable.size,
                    .access = {AccessLetter(node.variable.access)}});
  }
  symbol_list_ = std::move(list);
}

const SymbolListEntry* CPLCComBase3::FindSymbol(std::string_view name) const {
  const auto found = std::ranges::partition_point(
      symbol_list_, [&](const SymbolListEntry& symbol) { return StrICmp(symbol.name, name) < 0; });
  return found != symbol_list_.end() && EqualsNoCase(found->name, name) ? &*found : nullptr;
}

DeviceResult CPLCComBase3::DeleteSymbols() {
  TraceLine("CPLCComBase3: ->DeleteSymbols()");
  symbol_list_ = std::vector<SymbolListEntry>();
  symbol_table_ = {};
  types_ = {};
  TraceLine("CPLCComBase3: <-DeleteSymbols()");
  return kDeviceOk;
}

}  // namespace obrinda
