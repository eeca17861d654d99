// Helpers that tie an action or a failure to the end of a scope.
#pragma once

#include <exception>
#include <utility>

namespace obrinda {

// Base of the classes whose address is handed out.
class Pinned {
 public:
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 protected:
  constexpr Pinned() = default;
  ~Pinned() = default;
};

// Runs an action when the scope is left, unless dismissed.
template <typename Action>
class [[nodiscard]] ScopeExit : Pinned {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  void Dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

// The body of a function that C may call: answers `failure` when memory runs out. It catches no
// more than std::exception, since the unwinding of a thread that is being ended must pass.
template <typename Body>
auto CatchingExhaustion(decltype(std::declval<Body>()()) failure, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception&) {
    return failure;
  }
}

}  // namespace obrinda
