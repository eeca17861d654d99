// Two components whose routines a test supplies, and a manager that is started with them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "components/cm/cm.h"
#include "components/cm/component_list.h"
#include "components/cm/lifecycle.h"
#include "tests/harness/files.h"
#include "tests/harness/process.h"

namespace obrinda::test {

struct Fake {
  std::function<void()> on_export = [] {};
  std::function<ResultCode(uint32_t hook, Word first)> on_hook = [](uint32_t, Word) { return 0; };
  ResultCode entry_answer = ERR_OK;
  ResultCode import_answer = ERR_OK;
  InstanceBase* instance = nullptr;
};

class WithFakes : public testing::Test {
 protected:
  static constexpr uint32_t kIdOfA = 0x1001;
  static constexpr uint32_t kIdOfB = 0x1002;

  WithFakes() { self_ = this; }
  ~WithFakes() override { CMExit(); }

  // The library's components, and then "A" and "B". An empty file would count as a missing one.
  ResultCode Start(std::string_view settings = {}, bool a_is_system = false) {
    WriteFile("Test.cfg", CrLf(settings.empty() ? "; nothing\n" : settings));
    return CMInit("Test.cfg", Table(a_is_system));
  }

  const StaticComponent* Table(bool a_is_system) {
    table_.clear();
    for (auto* row = StaticComponentList; *row->name != '\0'; ++row) table_.push_back(*row);
    table_.push_back({"A", Entry<&WithFakes::a_, 'A', kIdOfA>, a_is_system});
    table_.push_back({"B", Entry<&WithFakes::b_, 'B', kIdOfB>});
    table_.push_back({""});
    return table_.data();
  }

  // The hooks since the last call, as in "A2 B2"; without those for the library's own instances,
  // and those for the going of other components.
  std::string TakeHooks() {
    const std::lock_guard guard(mutex_);
    return std::exchange(hooks_, {});
  }

  Fake a_;
  Fake b_;

 private:
  template <Fake WithFakes::*kFake, char kName, uint32_t kId>
  static ResultCode Entry(ComponentInitRecord* record) {
    record->component_id = kId;
    record->ExportFunctions = []() -> ResultCode {
      (self_->*kFake).on_export();
      return ERR_OK;
    };
    record->ImportFunctions = [] { return (self_->*kFake).import_answer; };
    record->CreateInstance = [](uint32_t, ResultCode*) { return (self_->*kFake).instance; };
    record->DeleteInstance = [](InstanceBase*) -> ResultCode { return kId; };
    record->HookFunction = [](uint32_t hook, Word first, Word) {
      self_->Note(kName, hook, first);
      return (self_->*kFake).on_hook(hook, first);
    };
    return (self_->*kFake).entry_answer;
  }

  void Note(char name, uint32_t hook, Word first) {
    if (hook >= CH_INSTANCE_REGISTERED && first < kIdOfA) return;
    if (hook == CH_COMPONENT_EXIT && reinterpret_cast<const char*>(first) != std::string{name}) {
      return;
    }
    const std::lock_guard guard(mutex_);
    if (!hooks_.empty()) hooks_ += ' ';
    hooks_ += name + std::to_string(hook);
  }

  static inline WithFakes* self_ = nullptr;
  std::vector<StaticComponent> table_;
  std::mutex mutex_;
  std::string hooks_;
};

}  // namespace obrinda::test
