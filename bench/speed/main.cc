// speed [reads | symbols | idle | userdb]: prints each figure beside its baseline from the same
// run, and fails when one misses its limit.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "bench/speed/table.h"
#include "tests/harness/isolation.h"

namespace {

using obrinda::bench::Table;

struct Group {
  std::string_view name;
  void (*measure)(Table&);
};

constexpr Group kGroups[] = {
    {"reads", obrinda::bench::MeasureReads},
    {"symbols", obrinda::bench::MeasureSymbolLoads},
    {"idle", obrinda::bench::MeasureIdleness},
    {"userdb", obrinda::bench::MeasureUserDatabase},
};

}  // namespace

int main(int argc, char** argv) {
  const auto wanted = [&](const Group& group) { return argc < 2 || group.name == argv[1]; };
  if (argc > 2 || std::ranges::none_of(kGroups, wanted)) {
    std::fputs("usage: speed [reads | symbols | idle | userdb]\n", stderr);
    return 2;
  }
  const obrinda::test::Isolation isolation;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    Table table;
    for (const Group& group : kGroups) {
      if (wanted(group)) group.measure(table);
    }
    return table.missed() == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "speed: %s\n", error.what());
    return 1;
  }
}
