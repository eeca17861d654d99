// The benchmark's results as a Markdown table, and what fills it.
#pragma once

#include <optional>
#include <string>

namespace obrinda::bench {

struct Row {
  // Whether limit and aim are multiples of the baseline, or in the unit.
  enum Scale { kRelative, kAbsolute };

  std::string work;
  const char* unit = "";
  // Empty for work that was given up, which misses the limit.
  std::optional<double> measured = 0;
  std::optional<double> baseline = 0;
  Scale scale = kRelative;
  double limit = 0;
  std::optional<double> aim;
};

// Prints each row as it comes.
class Table {
 public:
  Table();

  void Add(const Row& row);
  int missed() const { return missed_; }

 private:
  int missed_ = 0;
};

// They throw when the library fails, or reads a wrong value.
void MeasureReads(Table& table);
void MeasureSymbolLoads(Table& table);
void MeasureIdleness(Table& table);
void MeasureUserDatabase(Table& table);

}  // namespace obrinda::bench
