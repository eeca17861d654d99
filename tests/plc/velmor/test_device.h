// A device that does what a test tells it to, and a fixture that puts it behind a CVelmor.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "obrinda/velmor.h"
#include "plc/devices/factory.h"
#include "support/text.h"
#include "support/var_values.h"
#include "tests/harness/process.h"

namespace obrinda::test {

// The controller behind the devices, which outlives them. Any thread.
class Script {
 public:
  using Answer = std::function<DeviceResult()>;

  // What the named device operation does from now on; it succeeds unless told otherwise.
  void On(const std::string& call, Answer answer) {
    const std::lock_guard guard(mutex_);
    answers_[call] = std::move(answer);
  }
  void Always(const std::string& call, DeviceResult result) {
    On(call, [result] { return result; });
  }
  void Once(const std::string& call, DeviceResult result) {
    On(call, [left = std::make_shared<std::atomic<int>>(result)] { return left->exchange(0); });
  }
  int Count(const std::string& call) {
    const std::lock_guard guard(mutex_);
    return counts_[call];
  }

  DeviceResult Play(const char* call) {
    EXPECT_EQ(++inside_, 1) << call << " overlaps another call";
    std::unique_lock guard(mutex_);
    ++counts_[call];
    const Answer answer = answers_[call];
    guard.unlock();
    const DeviceResult result = answer ? answer() : kDeviceOk;
    --inside_;
    return result;
  }

  // The variables "a", "b" and "C", each a DINT.
  std::atomic<int32_t> memory[3] = {};
  std::atomic<bool> valid = true;
  std::atomic<int32_t> refusal = 0;
  std::atomic<bool> replies_at_once = true;
  std::atomic<platform::Event*> reply_event = nullptr;
  std::atomic<bool> asked_for_changes = false;
  std::atomic<int> devices = 0;
  std::function<void(PlcScanResult)> report_scan;

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> counts_;
  std::atomic<int> inside_ = 0;
};

class TestDevice : public CPLCComBase {
 public:
  TestDevice(Script& script, const DeviceSetup& setup)
      : CPLCComBase(&setup.config, setup.logger), script_(script) {
    init_result_ = InitResult::kReady;
    ++script_.devices;
  }
  ~TestDevice() override {
    const std::lock_guard guard(scan_mutex_);
    --script_.devices;
  }

  DeviceResult ScanNetwork(void* owner, ScanCallback callback) override {
    script_.report_scan = [this, owner, callback](PlcScanResult record) {
      const std::lock_guard guard(scan_mutex_);
      callback(owner, &record);
    };
    return script_.Play("ScanNetwork");
  }
  DeviceResult SetConfig(const PlcConfig*, const PlcDeviceDesc*) override {
    return script_.Play("SetConfig");
  }
  const Trace& log() const { return trace_; }
  DeviceResult Open() override { return script_.Play("Open"); }
  DeviceResult Close() override { return script_.Play("Close"); }
  DeviceResult Login() override { return script_.Play("Login"); }
  DeviceResult Logout() override { return script_.Play("Logout"); }
  DeviceResult CheckProjectIds() override { return script_.Play("CheckProjectIds"); }
  DeviceResult GetProjectName(char* buffer, uint32_t size) override {
    CopyText({buffer, size}, "Bottling");
    return kDeviceOk;
  }
  DeviceResult GetPlcStatus(int32_t*) override { return script_.Play("GetPlcStatus"); }
  DeviceResult GetApplicationList(const char* const**, uint32_t*) override {
    return script_.Play("GetApplicationList");
  }
  DeviceResult FileDelete(const char*, int32_t* refusal) override {
    *refusal = script_.refusal;
    return script_.Play("FileDelete");
  }

  DeviceResult LoadSymbols() override { return script_.Play("LoadSymbols"); }
  DeviceResult LoadSymbolsOffline() override { return script_.Play("LoadSymbolsOffline"); }
  DeviceResult DeleteSymbols() override {
    ++generation_;
    return script_.Play("DeleteSymbols");
  }
  DeviceResult GetSymbols(const SymbolListEntry** symbols, uint32_t* count) override {
    if (symbols != nullptr) *symbols = kSymbols;
    *count = std::size(kSymbols);
    return kDeviceOk;
  }

  std::unique_ptr<DeviceVarList> DefineVarList(const char* const* names, uint32_t count,
                                               bool) override {
    auto list = std::make_unique<List>();
    list->generation = generation_;
    for (const char* name : std::span(names, count)) list->cells.push_back(CellOf(name));
    if (std::ranges::count(list->cells, nullptr) != 0) return nullptr;
    EXPECT_TRUE(list->values.Allocate(std::vector<uint32_t>(count, sizeof(int32_t))));
    return list;
  }
  DeviceResult DeleteVarList(DeviceVarList* list) override {
    Own(list).generation = -1;
    return script_.Play("DeleteVarList");
  }
  DeviceResult GetVarListSizes(DeviceVarList*, uint32_t* sizes, uint32_t count) override {
    std::fill_n(sizes, count, sizeof(int32_t));
    return script_.Play("GetVarListSizes");
  }
  DeviceResult SendVarList(DeviceVarList* list, platform::Event* completed, platform::Lock*,
                           bool* done, bool changes_only) override {
    *done = script_.replies_at_once;
    script_.reply_event = completed;
    script_.asked_for_changes = changes_only;
    Fill(Own(list));
    return script_.Play("SendVarList");
  }
  DeviceResult GetVarList(DeviceVarList* list, VarValue*** values, uint32_t* count) override {
    Fill(Own(list));
    GetVarListValues(list, values, count);
    return script_.Play("GetVarList");
  }
  DeviceResult GetVarListValues(DeviceVarList* list, VarValue*** values, uint32_t* count) override {
    *values = Own(list).values.records();
    *count = Own(list).values.count();
    return kDeviceOk;
  }
  // Always names the second variable.
  DeviceResult GetVarListChanges(DeviceVarList* list, VarValue*** values, uint32_t* count,
                                 const uint32_t** changed, uint32_t* changed_count) override {
    static constexpr uint32_t kChanged[] = {1};
    *changed = kChanged;
    *changed_count = 1;
    GetVarListValues(list, values, count);
    return script_.Play("GetVarListChanges");
  }
  DeviceResult WriteVarList(DeviceVarList*, const void* const*) override { return kDeviceFailed; }
  DeviceResult WriteVars(const char* const* names, uint32_t count,
                         const void* const* values) override {
    for (uint32_t i = 0; i < count; ++i)
      *CellOf(names[i]) = *static_cast<const int32_t*>(values[i]);
    return script_.Play("WriteVars");
  }
  // The reply is the request twice.
  DeviceResult SendService(ByteView request, ByteVector* reply) override {
    for (int i = 0; i < 2; ++i) reply->insert(reply->end(), request.begin(), request.end());
    return script_.Play("SendService");
  }

 private:
  struct List : DeviceVarList {
    int generation = 0;
    std::vector<std::atomic<int32_t>*> cells;
    VarValues values;
  };

  static constexpr SymbolListEntry kSymbols[] = {{.name = "a", .type = TYPE_DINT, .size = 4},
                                                 {.name = "b", .type = TYPE_DINT, .size = 4},
                                                 {.name = "C", .type = TYPE_DINT, .size = 4}};

  List& Own(DeviceVarList* list) const {
    EXPECT_EQ(static_cast<List*>(list)->generation, generation_) << "a list that was over";
    return *static_cast<List*>(list);
  }
  std::atomic<int32_t>* CellOf(const char* name) {
    for (const SymbolListEntry& symbol : kSymbols) {
      if (EqualsNoCase(symbol.name, name)) return &script_.memory[&symbol - kSymbols];
    }
    return nullptr;
  }
  void Fill(List& list) {
    for (size_t i = 0; i < list.cells.size(); ++i) {
      const int32_t value = *list.cells[i];
      list.values.Set(i, AsBytes(&value, sizeof value));
      list.values[i].valid = script_.valid;
    }
  }

  Script& script_;
  int generation_ = 0;
  std::mutex scan_mutex_;
};

// Keeps the values that it is notified of.
class Recorder : public CNotifyCallback {
 public:
  int Notify(CVelmor* plc, NotifyKind, intptr_t value) override {
    if (action) action(plc, value);
    const std::lock_guard guard(mutex_);
    values_.push_back(value);
    return 0;
  }
  std::vector<intptr_t> values() {
    const std::lock_guard guard(mutex_);
    return values_;
  }
  [[nodiscard]] bool Reaches(size_t count) {
    return Eventually([&] { return values().size() >= count; });
  }
  void Clear() {
    const std::lock_guard guard(mutex_);
    values_.clear();
  }

  // Set it while nothing notifies, or under the online access.
  std::function<void(CVelmor*, intptr_t)> action;

 private:
  std::mutex mutex_;
  std::vector<intptr_t> values_;
};

inline int32_t IntOf(const VarValue* value) {
  int32_t result = 0;
  std::memcpy(&result, value->data, sizeof result);
  return result;
}

class WithTestDevice : public testing::Test {
 protected:
  static constexpr const char* kNames[] = {"a", "b"};
  static constexpr uint32_t kLong = 3600000;

  WithTestDevice() {
    script_.Always("LoadSymbolsOffline", kDeviceFailed);
    ReplaceDeviceFactory(&factory_);
  }
  ~WithTestDevice() override {
    plc_.reset();
    ReplaceDeviceFactory(nullptr);
    EXPECT_EQ(script_.devices, 0);
  }

  CVelmor& Make() {
    plc_ = std::make_unique<CVelmor>(&config_, &description_, kInvalidHandle);
    return *plc_;
  }
  // Past the first look of the keep-alive thread, and with no state recorded.
  CVelmor& Running() {
    const int checks = script_.Count("CheckProjectIds");
    EXPECT_EQ(Make().Connect(kLong, &states_, true), RESULT_OK);
    EXPECT_TRUE(Eventually([&] {
      return script_.Count("CheckProjectIds") >= checks + 2 || script_.Count("GetApplicationList");
    }));
    states_.Clear();
    return *plc_;
  }
  VarListHandle Read() { return plc_->SyncReadVarsFromPlc(kNames, 2, &values_, &count_); }
  int Write(const char* name, int32_t value) {
    const void* data = &value;
    return plc_->SyncWriteVarsToPlc(&name, 1, &data);
  }

  Script script_;
  const DeviceFactory factory_ = [this](const DeviceSetup& setup) {
    return std::make_unique<TestDevice>(script_, setup);
  };
  PlcConfig config_{.name = "Line", .timeout = kLong, .reconnecttime = 10};
  PlcDeviceDesc description_;
  Recorder states_;
  Recorder ready_;
  Recorder changed_;
  VarValue** values_ = nullptr;
  uint32_t count_ = 0;
  std::unique_ptr<CVelmor> plc_;
};

}  // namespace obrinda::test
