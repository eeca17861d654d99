// One call of a public operation: it traces the entry and the exit, and keeps the Connection alive,
// since a callback on the way may destroy the CVelmor.
#pragma once

#include <cinttypes>
#include <memory>

#include "plc/velmor/connection.h"

namespace obrinda {

class Operation : Pinned {
 public:
  // The format gives the operation's name and, in parentheses, its arguments.
  [[gnu::format(printf, 3, 4)]] Operation(std::shared_ptr<Connection> connection,
                                          const char* format, ...);
  [[gnu::format(printf, 4, 5)]] Operation(std::shared_ptr<Connection> connection,
                                          uint32_t log_class, const char* format, ...);

  Connection* operator->() const { return connection_.get(); }
  Connection& operator*() const { return *connection_; }

  // Each traces the exit and passes on what it was given.
  int Answer(int result, const char* remark = "") const;
  [[gnu::format(printf, 3, 4)]] int AnswerWithLine(int result, const char* format, ...) const;
  // For an answer that is no CVelmorResult.
  template <typename T>
  T Give(T value) const {
    if constexpr (std::is_pointer_v<T>) {
      TraceValue(reinterpret_cast<intptr_t>(value));
    } else {
      TraceValue(static_cast<int64_t>(value));
    }
    return value;
  }
  uintptr_t GiveList(uintptr_t handle) const;
  void End() const;

 private:
  [[gnu::format(printf, 2, 0)]] void TraceEntry(const char* format, va_list args) const;
  void TraceValue(int64_t value) const;
  int NameLength() const;

  std::shared_ptr<Connection> connection_;
  uint32_t log_class_ = kLogDebug;
  const char* name_;  // Ends at the parenthesis.
};

}  // namespace obrinda
