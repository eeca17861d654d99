#include "tests/peers/common/faults.h"

#include <random>

namespace obrinda::peers {

void FaultPlan::Add(const PlannedFault& fault) {
  const std::lock_guard guard(mutex_);
  planned_.push_back(fault);
}

void FaultPlan::Clear() {
  const std::lock_guard guard(mutex_);
  planned_.clear();
}

int FaultPlan::fired() const {
  const std::lock_guard guard(mutex_);
  return fired_;
}

std::optional<PlannedFault> FaultPlan::Next(uint32_t kind) {
  const std::lock_guard guard(mutex_);
  std::optional<PlannedFault> due;
  for (PlannedFault& planned : planned_) {
    if (planned.only.value_or(kind) != kind) continue;
    if (planned.at > 1) {
      --planned.at;
      continue;
    }
    if (!due) due = planned;
    if (planned.times != kAlways) --planned.times;
  }
  std::erase_if(planned_, [](const PlannedFault& planned) { return planned.times <= 0; });
  if (due) ++fired_;
  return due;
}

void Spoil(const PlannedFault& fault, size_t header_size, Octets& reply) {
  if (fault.fault == Fault::kTruncate) reply.resize(reply.size() / 2);
  if (fault.fault != Fault::kGarbage && fault.fault != Fault::kGarbageBody) return;
  std::mt19937 noise(fault.seed);
  for (size_t i = fault.fault == Fault::kGarbage ? 0 : header_size; i < reply.size(); ++i) {
    reply[i] = static_cast<uint8_t>(noise());
  }
}

}  // namespace obrinda::peers
