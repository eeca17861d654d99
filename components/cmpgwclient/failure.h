// How the gateway client reports what goes wrong. No exception leaves its exported functions.
#pragma once

#include <exception>

#include "components/cmplog/cmplog.h"

namespace obrinda::gw {

// Stands for the component's files in log lines.
inline constexpr char kSourceName[] = "components/cmpgwclient/cmpgwclientimpl";

class cException : public std::exception {};
class cMemoryException : public cException {};
class cParameterException : public cException {};

class cResultException : public cException {
 public:
  explicit cResultException(ResultCode result) : result_(result) {}
  ResultCode result() const { return result_; }

 private:
  ResultCode result_;
};

[[gnu::format(printf, 1, 2)]] inline void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogAddArg(nullptr, ComponentId::kCmpGwClient, kLogError, ERR_FAILED, 0, format, args);
  va_end(args);
}

// For an exception that nothing here throws.
inline ResultCode LogUnexpected(const char* heading, int line) {
  LogAdd(nullptr, ComponentId::kCmpGwClient, kLogException, ERR_FAILED, 0, "%s %s(%d)\n", heading,
         kSourceName, line);
  return ERR_FAILED;
}

}  // namespace obrinda::gw
