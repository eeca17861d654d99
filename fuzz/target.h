// A fuzz target, and what the targets share.
#pragma once

#include <span>
#include <vector>

#include "support/byte_order.h"
#include "support/bytes.h"

// Ends the run, as a finding, unless the condition holds.
#define REQUIRE(condition) \
  ((condition) ? void() : ::obrinda::fuzz::Fail(#condition, __FILE__, __LINE__))

namespace obrinda::fuzz {

using Inputs = std::vector<ByteVector>;

struct Target {
  const char* name;
  uint32_t brief_runs;  // A few seconds' worth.
  // Called once, in an empty folder. Answers valid inputs for the fuzzer to start from.
  Inputs (*prepare)();
  // True when the library made sense of the input, which it must of every seed.
  bool (*run)(ByteView input);
};

extern const Target kTags, kV3Replies, kGatewayReplies, kRouterPackets, kChannelPackages,
    kSerialFrames, kSharedMemory, kV2Frames, kV2Replies, kSymbolFile, kSymbolXml, kSettings,
    kPlcIni, kUserFiles, kHostParameters;

[[noreturn]] void Fail(const char* condition, const char* file, int line);

// An input of several messages has a mark between them rather than lengths, so that a mutation
// which makes one message longer leaves the others whole. Each piece gets a block of its own, at
// whose ends the sanitizer watches. There is always one.
Inputs Split(ByteView input);
ByteVector Join(const Inputs& pieces);

ByteVector BytesOf(std::string_view text);
ByteVector Concat(std::initializer_list<ByteView> parts);

// The first piece of an input is a few bytes of options; one that is missing is 0.
inline uint8_t Option(const Inputs& pieces, size_t index) {
  return index < pieces[0].size() ? pieces[0][index] : 0;
}
inline ByteOrder OrderOption(const Inputs& pieces) {
  return Option(pieces, 0) % 2 == 0 ? ByteOrder::kLittle : ByteOrder::kBig;
}
inline std::span<const ByteVector> Messages(const Inputs& pieces) {
  return std::span(pieces).subspan(1);
}

// Read what the library handed out to its end, for the sanitizer to judge.
void Touch(ByteView bytes);
void Touch(const char* text);
void Touch(const char16_t* text);

bool LiesWithin(ByteView part, ByteView whole);

}  // namespace obrinda::fuzz
