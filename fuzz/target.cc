/*
 * Packs the messages of an input into one run of bytes and takes them apart again, and holds the
 * checks behind the targets. Split undoes Join as long as no piece contains kMark itself. A failed
 * REQUIRE ends in Fail, which aborts the process.
 */
#include "fuzz/target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace obrinda::fuzz {
namespace {

constexpr uint8_t kMark[] = {0xF5, 0x7C, 0x9E, 0x7C};

// Volatile, so that the reads in Touch cannot be optimised away.
volatile uint32_t g_sink = 0;

}  // namespace

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: does not hold: %s\n", file, line, condition);
  std::abort();
}

Inputs Split(ByteView input) {
  Inputs pieces;
  for (;;) {
    const auto mark = std::search(input.begin(), input.end(), std::begin(kMark), std::end(kMark));
    pieces.emplace_back(input.begin(), mark);
    if (mark == input.end()) return pieces;
    // An input that ends in a mark leaves an empty rest here, which becomes the last piece.
    input = input.subspan(pieces.back().size() + sizeof kMark);
  }
}

ByteVector Join(const Inputs& pieces) {
  ByteVector input = pieces.front();
  for (const ByteVector& piece : Messages(pieces)) input = Concat({input, kMark, piece});
  return input;
}

ByteVector BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

ByteVector Concat(std::initializer_list<ByteView> parts) {
  ByteVector whole;
  for (const ByteView part : parts) whole.insert(whole.end(), part.begin(), part.end());
  return whole;
}

void Touch(ByteView bytes) { g_sink = std::accumulate(bytes.begin(), bytes.end(), 0U); }

void Touch(const char* text) { Touch(AsBytes(text)); }

void Touch(const char16_t* text) { g_sink = std::u16string_view(text).size(); }

bool LiesWithin(ByteView part, ByteView whole) {
  // An empty part passes wherever it points, even to null.
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace obrinda::fuzz
