// A running runtime for the length of a test, and calls into it by name.
#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "components/cm/api_entry.h"
#include "support/scope.h"
#include "tests/harness/files.h"

namespace obrinda::test {

class ScopedRuntime : Pinned {
 public:
  // The settings, with plain line feeds, become "Velmor.ini".
  explicit ScopedRuntime(std::string_view settings = {}) {
    if (!settings.empty()) WriteFile("Velmor.ini", CrLf(settings));
    EXPECT_EQ(RuntimeStart(), ERR_OK);
  }
  ~ScopedRuntime() { EXPECT_EQ(RuntimeStop(), ERR_OK); }
};

template <typename Function>
Function* Lookup(const char* name) {
  ApiFunction function = nullptr;
  if (CMGetAPI(name, &function, 0) != ERR_OK) throw std::runtime_error(std::string("no ") + name);
  return reinterpret_cast<Function*>(function);
}

// Calls a lower-case wrapper as a controller program would, and answers its record's last field.
template <typename... Args>
Word CallWrapper(const char* name, Args... args) {
  std::array<Word, sizeof...(Args) + 1> record{api_detail::ToField(args)...};
  Lookup<Word(Word*)>(name)(record.data());
  return record.back();
}

}  // namespace obrinda::test
