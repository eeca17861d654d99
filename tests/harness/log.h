// What a logger holds in its ring. A null logger is the default one.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "components/cmplog/logger_list.h"

namespace obrinda::test {

// The oldest first; none when there is no such logger.
inline std::vector<LogEntry> LoggedEntries(Handle logger = nullptr) {
  std::vector<LogEntry> entries;
  if (const auto found = logging::FindLogger(logger)) {
    found->ReadRing([&](const logging::Ring& ring) {
      for (uint64_t n = ring.first(); n != ring.end(); ++n) entries.push_back(ring.entry(n));
    });
  }
  return entries;
}

inline std::vector<std::string> LoggedLines(Handle logger = nullptr) {
  std::vector<std::string> lines;
  for (const LogEntry& entry : LoggedEntries(logger)) lines.emplace_back(entry.text);
  return lines;
}

// Whether any line contains the text.
inline bool Logged(std::string_view part, Handle logger = nullptr) {
  return std::ranges::any_of(LoggedLines(logger), [part](const std::string& line) {
    return line.find(part) != std::string::npos;
  });
}

}  // namespace obrinda::test
