// How the user database grows: a file of users loaded and walked through, and the children of one
// object made, walked through and removed one by one. Work that runs past its bound is given up.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/speed/meter.h"
#include "bench/speed/table.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "obrinda/component.h"
#include "support/scope.h"
#include "tests/peers/common/packing.h"

namespace obrinda::bench {
namespace {

using namespace std::chrono_literals;
using peers::Require;

constexpr size_t kFewUsers = 10'000;
constexpr size_t kManyUsers = 100'000;
constexpr size_t kFewChildren = 10'000;
constexpr size_t kManyChildren = 40'000;
// Beside those of the file, "Owner" is a user and one of "Everyone".
constexpr size_t kBuiltInUsers = 1;
constexpr int kRounds = 3;
constexpr auto kBound = 30s;
// Work at one size that took this long is not timed again: its noise is small beside it.
constexpr auto kRepeatedBelow = 10s;
// The clock is read seldom, so that it costs the work little.
constexpr size_t kStepsPerLook = 64;
constexpr double kMilli = 1e3;
constexpr char kUsersFile[] = "UserMgmtDB.csv";
// None of the runtime's own objects.
constexpr char kFather[] = "Bench";

using Seconds = std::chrono::duration<double>;

// One piece of work at one size, round after round. Once given up it is not tried again.
class Timing {
 public:
  // `step` does a part of the work, and answers whether more is left. False when the work is given
  // up, now or before.
  template <typename Step>
  bool Run(Step step) {
    if (given_up_) return false;
    const auto start = std::chrono::steady_clock::now();
    const auto taken = [start] { return Seconds(std::chrono::steady_clock::now() - start); };
    for (size_t steps = 1; step(); ++steps) {
      if (steps % kStepsPerLook == 0 && taken() > kBound) return GiveUp(taken());
    }
    // A single call is not cut short, but it may still run past the bound.
    const Seconds seconds = taken();
    if (seconds > kBound) return GiveUp(seconds);
    spent_ += seconds;
    seconds_.push_back(seconds.count());
    return true;
  }

  // Also for work that needs what this one would have done.
  bool GiveUp(Seconds taken = {}) {
    spent_ += taken;
    given_up_ = true;
    return false;
  }

  Seconds spent() const { return spent_; }
  std::optional<double> milliseconds() const {
    if (given_up_) return std::nullopt;
    return Median(seconds_) * kMilli;
  }

 private:
  std::vector<double> seconds_;
  Seconds spent_{};
  bool given_up_ = false;
};

// Counts the records of an enumeration, a step at a time.
template <typename First, typename Next>
auto Walk(size_t& seen, First first, Next next) {
  seen = 0;
  return [&seen, first, next, at = kInvalidHandle]() mutable {
    ResultCode result = ERR_OK;
    at = seen == 0 ? first(&result) : next(at, &result);
    if (!IsValid(at)) {
      Require(result == ERR_NO_OBJECT, "an enumeration failed");
      return false;
    }
    ++seen;
    return true;
  };
}

struct RuntimeUse : Pinned {
  ~RuntimeUse() { RuntimeStop(); }
  const ResultCode start_result = RuntimeStart();
};

struct UserTimings {
  Seconds spent() const { return load.spent() + all.spent() + everyone.spent(); }

  size_t count;
  Timing load;
  Timing all;
  Timing everyone;
};

void WriteUsers(size_t count) {
  std::ofstream file(kUsersFile);
  for (size_t i = 0; i < count; ++i) file << "<user name=u" << i << "/>\n";
}

void TimeUsers(UserTimings& timings) {
  WriteUsers(timings.count);
  UserDBRelease();
  if (!timings.load.Run([] {
        Require(UserDBLoad() == ERR_OK, "the users can't be loaded");
        return false;
      })) {
    timings.all.GiveUp();
    timings.everyone.GiveUp();
    return;
  }
  const size_t expected = timings.count + kBuiltInUsers;
  size_t seen = 0;
  if (timings.all.Run(Walk(seen, UserDBGetFirst, UserDBGetNext))) {
    Require(seen == expected, "users are missing");
  }
  const Handle everyone = UserDBGroupOpen(kEveryone, nullptr);
  Require(IsValid(everyone), "\"Everyone\" is missing");
  const auto first = [everyone](ResultCode* result) {
    return UserDBGroupGetFirstUser(everyone, result);
  };
  const auto next = [everyone](Handle user, ResultCode* result) {
    return UserDBGroupGetNextUser(everyone, user, result);
  };
  if (timings.everyone.Run(Walk(seen, first, next))) {
    Require(seen == expected, "users are missing from \"Everyone\"");
  }
}

struct ChildTimings {
  Seconds spent() const { return make.spent() + walk.spent() + remove.spent(); }

  size_t count;
  Timing make;
  Timing walk;
  Timing remove;
};

void TimeChildren(ChildTimings& timings) {
  ResultCode result = ERR_OK;
  const Handle father = UserDBObjectAdd(kFather, &result);
  Require(result == ERR_OK, "an object can't be made");
  // Whatever is left goes with the father.
  const ScopeExit remove([father] { UserDBObjectRemove(father); });
  std::vector<std::string> names;
  for (size_t i = 0; i < timings.count; ++i) names.push_back("child" + std::to_string(i));
  std::vector<Handle> children;
  children.reserve(timings.count);

  if (!timings.make.Run([&] {
        children.push_back(UserDBObjectAddChild(father, names[children.size()].c_str(), &result));
        Require(result == ERR_OK, "a child can't be made");
        return children.size() < timings.count;
      })) {
    timings.walk.GiveUp();
    timings.remove.GiveUp();
    return;
  }
  size_t seen = 0;
  const auto first = [father](ResultCode* answer) {
    return UserDBObjectGetFirstChild(father, answer);
  };
  const auto next = [father](Handle child, ResultCode* answer) {
    return UserDBObjectGetNextChild(father, child, answer);
  };
  if (timings.walk.Run(Walk(seen, first, next))) {
    Require(seen == timings.count, "children are missing");
  }
  size_t removed = 0;
  timings.remove.Run([&] {
    Require(UserDBObjectRemove(children[removed]) == ERR_OK, "a child can't be removed");
    return ++removed < timings.count;
  });
}

}  // namespace

void MeasureUserDatabase(Table& table) {
  for (const auto& file : std::filesystem::directory_iterator(".")) remove_all(file);
  const RuntimeUse runtime;
  Require(runtime.start_result == ERR_OK, "the runtime can't be started");
  const ScopeExit forget([] { std::filesystem::remove(kUsersFile); });

  UserTimings few_users{.count = kFewUsers};
  UserTimings many_users{.count = kManyUsers};
  ChildTimings few_children{.count = kFewChildren};
  ChildTimings many_children{.count = kManyChildren};
  // The sizes take turns, so that a busy moment of the machine hits both.
  for (int round = 0; round < kRounds; ++round) {
    for (UserTimings* users : {&few_users, &many_users}) {
      if (users->spent() < kRepeatedBelow) TimeUsers(*users);
    }
    for (ChildTimings* children : {&few_children, &many_children}) {
      if (children->spent() < kRepeatedBelow) TimeChildren(*children);
    }
  }

  const auto add = [&table](const std::string& work, const Timing& many, const Timing& few,
                            double limit, double aim) {
    table.Add({"user database: " + work, "ms", many.milliseconds(), few.milliseconds(),
               Row::kRelative, limit, aim});
  };
  // Work that grows with the square of the count takes 100 and 16 times as long at these sizes.
  // The caches make even linear work take a few times more than the count alone would.
  add("load of 100,000 users against 10,000", many_users.load, few_users.load, 25, 15);
  add("walk through 100,000 users against 10,000", many_users.all, few_users.all, 25, 15);
  add("walk through the 100,000 users of \"Everyone\" against 10,000", many_users.everyone,
      few_users.everyone, 25, 15);
  add("walk through 100,000 users against their load", many_users.all, many_users.load, 1, 0.5);
  add("40,000 children of one object made, against 10,000", many_children.make, few_children.make,
      10, 6);
  add("40,000 children walked through, against 10,000", many_children.walk, few_children.walk, 10,
      6);
  add("40,000 children removed one by one, against 10,000", many_children.remove,
      few_children.remove, 10, 6);
}

}  // namespace obrinda::bench
