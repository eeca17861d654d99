/*
 * Prints the head of a Markdown table on construction and then one line per result, judged against
 * its limit and aim as it is added. Rows are not kept; only the number of those that missed their
 * limit stays behind.
 */
#include "bench/speed/table.h"

#include <cstdio>
#include <optional>

#include "support/text.h"

namespace obrinda::bench {
namespace {

std::string Figure(double value, const char* unit) {
  // Keeps about three digits: 9.5 gives 9.50, 42 gives 42.0 and 1234 stays 1234.
  const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  return Format("%.*f%s%s", decimals, value, *unit != 0 ? " " : "", unit);
}

std::string Figure(const std::optional<double>& value, const char* unit) {
  return value ? Figure(*value, unit) : "given up";
}

}  // namespace

Table::Table() {
  std::puts("| work | measured | baseline | ratio | limit | aim | verdict |");
  std::puts("|---|--:|--:|--:|--:|--:|---|");
}

void Table::Add(const Row& row) {
  const bool relative = row.scale == Row::kRelative;
  const bool complete = row.measured && row.baseline;
  // Turns a goal into the row's unit: a limit of 15 on a baseline of 20 ms allows 300 ms, while an
  // absolute goal is multiplied by 1.
  const double bound = relative && complete ? *row.baseline : 1;
  const auto reaches = [&](double goal) { return complete && *row.measured <= goal * bound; };
  const auto text_of = [&](double goal) {
    return Format("%g %s", goal, relative ? "x" : row.unit);
  };

  const char* verdict = row.aim && reaches(*row.aim) ? "aim met" : "within the limit";
  if (!reaches(row.limit)) {
    verdict = complete ? "**missed**" : "**over the bound**";
    ++missed_;
  }
  // A baseline of zero leaves the ratio blank instead of dividing by it.
  const bool has_ratio = complete && *row.baseline > 0;
  std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.work.c_str(),
              Figure(row.measured, row.unit).c_str(), Figure(row.baseline, row.unit).c_str(),
              has_ratio ? Figure(*row.measured / *row.baseline, "x").c_str() : "",
              text_of(row.limit).c_str(), row.aim ? text_of(*row.aim).c_str() : "", verdict);
}

}  // namespace obrinda::bench
