// The stand-in controller runtime library. Wherever only some bits of a result count, it sets the
// others, and it frees what a caller may no longer use.
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "tests/peers/common/complaints.h"
#include "tests/peers/direct/runtime.h"

namespace obrinda::peers::direct {
namespace {

// Bit 0 is the answer: 0x5A5A0000 is no and 0x5A5A0001 is yes, so a caller that tests the whole
// word takes both for yes.
constexpr uint32_t kNo = 0x5A5A0000;
constexpr uint32_t kYes = kNo | 1;
// The status fills the low 8 bits: 0x10 is reported as 0x5A5A5A10.
constexpr uint32_t kAboveStatus = 0x5A5A5A00;

// Shared with the caller as plain memory, so the order and width of the fields count. The texts
// belong to variables_.
struct SymbolRecord {
  const char* name;
  const char* type_name;
  uint32_t unused;
  uint16_t area;
  uint32_t offset;
  uint32_t size;
  uint16_t access;
};

struct ValueRecord {
  uint32_t word;
  uint32_t size;
  uint8_t* bytes;
};

// With 4-byte pointers the two 16-bit fields are each padded by 2 bytes: 4 + 4 + 4 + 2 + 2 + 4 + 4
// + 2 + 2 = 28.
static_assert(sizeof(void*) != 4 || (sizeof(SymbolRecord) == 28 && sizeof(ValueRecord) == 12));

// Each record points into the entry of values with the same index, so a change to values has to be
// followed by new records, as in Fill.
struct List {
  std::vector<std::string> names;
  std::vector<Octets> values;
  std::vector<ValueRecord> records;
};

// The one mutex covers the symbol table, the values and the lists. Find and Fill expect it to be
// held already, and must not take it themselves.
class StandIn final : public Runtime {
 public:
  void Download(std::vector<Variable> variables, uint32_t identity) override {
    const std::lock_guard guard(mutex_);
    variables_ = std::move(variables);
    identity_ = identity;
    // Assigned rather than cleared, since clear would keep the memory that a caller was given.
    symbols_ = std::vector<SymbolRecord>();
    values_.clear();
    uint32_t offset = 0;
    // The pointers lead into variables_, so its strings must stay untouched until the next
    // Download. Offsets add up without padding: sizes 4, 2 and 8 lie at 0, 4 and 6.
    for (const auto& [name, type_name, size, access] : variables_) {
      symbols_.push_back({name.c_str(), type_name.c_str(), kNo, kArea, offset, size,
                          static_cast<uint8_t>(access)});
      values_[name].resize(size);
      offset += size;
    }
    for (const auto& [handle, list] : lists_) Fill(*list);
  }
  void SetStatus(uint8_t status) override {
    const std::lock_guard guard(mutex_);
    status_ = status;
  }
  void Fail(Call call, bool fails) override {
    const std::lock_guard guard(mutex_);
    failing_.erase(call);
    if (fails) failing_.insert(call);
  }
  void Set(const std::string& name, Octets value) override {
    const std::lock_guard guard(mutex_);
    // Cut or padded with zeros to the variable's size: for 4 bytes, a value of 2 gains two zeros.
    // Lists don't see it before they are filled again.
    value.resize(values_.at(name).size());
    values_.at(name) = std::move(value);
  }
  Octets Get(const std::string& name) const override {
    const std::lock_guard guard(mutex_);
    return values_.at(name);
  }
  uint32_t reads() const override {
    const std::lock_guard guard(mutex_);
    return reads_;
  }
  size_t lists() const override {
    const std::lock_guard guard(mutex_);
    return lists_.size();
  }
  std::vector<std::string> complaints() const override { return complaints_.List(); }

  uint32_t GetAllSymbols(SymbolRecord** symbols, uint32_t* count) {
    const std::lock_guard guard(mutex_);
    *symbols = symbols_.empty() ? nullptr : symbols_.data();
    *count = static_cast<uint32_t>(symbols_.size());
    return symbols_.empty() ? kNo : kYes;
  }

  // The handle is an address, so that a caller that keeps only 32 bits of it is found out.
  void* Define(std::span<const char* const> names) {
    const std::lock_guard guard(mutex_);
    const auto known = [this](const char* name) { return values_.contains(name); };
    // One unknown name refuses the whole list; a list of no names is accepted.
    if (failing_.contains(Call::kDefine) || !std::ranges::all_of(names, known)) return nullptr;
    auto list = std::make_unique<List>();
    list->names.assign(names.begin(), names.end());
    Fill(*list);
    void* const handle = list.get();
    lists_[handle] = std::move(list);
    return handle;
  }

  void Delete(void* handle) {
    const std::lock_guard guard(mutex_);
    if (lists_.erase(handle) == 0) complaints_.Add("runtime: deleting a list that is not defined");
  }

  // The records stay in place as long as the list does, but their bytes pointers may change
  // whenever Fill runs.
  ValueRecord* GetValues(void* handle) {
    const std::lock_guard guard(mutex_);
    List* list = Find(handle, Call::kGetValues);
    return list != nullptr ? list->records.data() : nullptr;
  }

  uint32_t Read(void* handle) {
    const std::lock_guard guard(mutex_);
    List* list = Find(handle, Call::kRead);
    if (list == nullptr) return kNo;
    // Counted before Fill, so the first read marks its records with 1. A refused read changes
    // neither.
    ++reads_;
    Fill(*list);
    return kYes;
  }

  uint32_t Write(void* handle) {
    const std::lock_guard guard(mutex_);
    const List* list = Find(handle, Call::kWrite);
    if (list == nullptr) return kNo;
    for (size_t i = 0; i < list->names.size(); ++i) {
      // The caller has put its bytes into values through the records. A name that has gone is
      // skipped, and the answer is still yes.
      if (values_.contains(list->names[i])) values_[list->names[i]] = list->values[i];
    }
    return kYes;
  }

  uint32_t status() const {
    const std::lock_guard guard(mutex_);
    return kAboveStatus | status_;
  }
  uint32_t identity() const {
    const std::lock_guard guard(mutex_);
    return identity_;
  }

 private:
  // The handle is only compared, not followed, so one that is not in the map ends in a complaint.
  // A planned failure makes none.
  List* Find(void* handle, Call call) {
    const auto list = lists_.find(handle);
    if (list != lists_.end()) return failing_.contains(call) ? nullptr : list->second.get();
    complaints_.Add("runtime: the list is not defined");
    return nullptr;
  }

  // A variable that has gone keeps its last value.
  void Fill(List& list) const {
    list.values.resize(list.names.size());
    list.records.resize(list.names.size());
    for (size_t i = 0; i < list.names.size(); ++i) {
      Octets& value = list.values[i];
      if (values_.contains(list.names[i])) value = values_.at(list.names[i]);
      // Taken after the copy, which may have moved the bytes.
      list.records[i] = {reads_, static_cast<uint32_t>(value.size()), value.data()};
    }
  }

  Complaints complaints_;

  mutable std::mutex mutex_;
  std::vector<Variable> variables_;
  std::vector<SymbolRecord> symbols_;
  std::map<std::string, Octets> values_;
  std::map<void*, std::unique_ptr<List>> lists_;
  std::set<Call> failing_;
  uint32_t identity_ = 0;
  uint32_t reads_ = 0;
  uint8_t status_ = 0;
};

StandIn g_runtime;

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

Runtime* StandInRuntime() { return &g_runtime; }

uint32_t SymGetAllSymbols(void* symbols, uint32_t* count) {
  return g_runtime.GetAllSymbols(static_cast<SymbolRecord**>(symbols), count);
}
void* SymDefineVarList(const char* const* names, uint32_t count) {
  return g_runtime.Define({names, count});
}
uint32_t SymDeleteVarList(void* list) {
  g_runtime.Delete(list);
  return kNo;
}
void* SymGetValueList(void* list) { return g_runtime.GetValues(list); }
uint32_t SymReadVarList(void* list) { return g_runtime.Read(list); }
uint32_t SymWriteVarList(void* list) { return g_runtime.Write(list); }
uint32_t CtrlControllerStatus() { return g_runtime.status(); }

// An older runtime has only the controller's identity. Beside the other, it is the wrong one to
// ask.
#ifdef OLDER_RUNTIME
uint32_t CtrlGetIdentity() { return g_runtime.identity(); }
#else
uint32_t CtrlGetIdentity() { return 0; }
uint32_t SymGetIdentity() { return g_runtime.identity(); }
#endif
}
#pragma GCC visibility pop

}  // namespace obrinda::peers::direct
