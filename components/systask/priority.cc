#include "components/systask/priority.h"

#include <algorithm>
#include <optional>
#include <string>

#include "components/cmpsettings/cmpsettings.h"
#include "components/systask/systask.h"
#include "support/scope.h"

namespace obrinda {
namespace {

constexpr char kSection[] = "SysTask";
constexpr uint32_t kClassSize = 32;
constexpr uint32_t kLeastUrgent = 255;

// Without settings, a class's priorities map to `first`, `first + stride` and so on.
struct PriorityClass {
  const char* name;
  uint32_t first;
  uint32_t stride;
};

constexpr PriorityClass kClasses[] = {
    {"System", 0, 2},   {"Realtime", 64, 2},     {"High", 248, 0}, {"AboveNormal", 249, 0},
    {"Normal", 250, 0}, {"BelowNormal", 252, 0}, {"Low", 253, 0},  {"Lowest", 255, 0},
};

std::optional<uint32_t> ReadConfigured(uint32_t priority) {
  if (priority > kLeastUrgent) return std::nullopt;
  const std::string prefix = std::string("OSPriority.") + kClasses[priority / kClassSize].name;
  const std::optional<int32_t> base = FindIntSetting(kSection, prefix + ".Base");
  if (!base) return std::nullopt;

  const auto first = static_cast<uint32_t>(*base);
  const uint32_t place = priority % kClassSize;
  const std::optional<int32_t> end = FindIntSetting(kSection, prefix + ".End");
  if (!end) return first + place;

  const int64_t levels = int64_t{*end} - *base;
  if (levels <= 0 || levels > kClassSize) return first;
  return first + place / (kClassSize / static_cast<uint32_t>(levels));
}

std::optional<uint32_t> Configured(uint32_t priority) {
  return CatchingExhaustion(std::nullopt, [&] { return ReadConfigured(priority); });
}

}  // namespace

uint32_t PlatformPriority(uint32_t priority) {
  const PriorityClass& of = kClasses[std::min(priority, kLeastUrgent) / kClassSize];
  return Configured(priority).value_or(of.first + of.stride * (priority % kClassSize));
}

uint32_t SysTaskGetConfiguredPriority(uint32_t priority, int32_t* unconfigured) {
  const std::optional<uint32_t> configured = Configured(priority);
  if (unconfigured != nullptr) *unconfigured = configured ? 0 : 1;
  return configured.value_or(priority);
}

}  // namespace obrinda
