#include "plc/devices/v3/plc_address.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/stop.h"
#include "plc/config/node_address_text.h"
#include "support/text.h"

namespace obrinda::v3 {
namespace {

constexpr size_t kWordSize = 2;
constexpr size_t kMaxBytes = PlcAddress::kMaxWords * kWordSize;

}  // namespace

PlcAddress::PlcAddress(const std::string& text) : node_name_(Widen(text)) {
  std::array<uint8_t, kMaxBytes> bytes{};
  const uint32_t count = NodeAddressParse(text.c_str(), kMaxWords, bytes.data(), nullptr);
  words_.assign(bytes.begin(), bytes.begin() + count * kWordSize);
}

void PlcAddress::SetResolved(ByteVector words) {
  words_ = std::move(words);
  resolved_ = true;
}

void PlcAddress::DropResolved() {
  if (std::exchange(resolved_, false)) words_.clear();
}

bool NameResolution::Offer(ByteView words) {
  const Guard guard(lock_);
  if (closed_ || words.empty() || words.size() > kMaxBytes) return true;
  if (words_.empty()) words_.assign(words.begin(), words.end());
  // A node that is heard over two ways is still one node.
  if (std::ranges::equal(words, words_)) return true;
  ambiguous_ = true;
  return false;
}

std::optional<ByteVector> NameResolution::Await() {
  bool whole = true;
  while (whole && !window_.passed()) whole = platform::PauseUnlessStopped(window_.remaining_ms());
  const Guard guard(lock_);
  closed_ = true;
  // Cut short, it can't tell whether a second node of the name would have answered.
  if (!whole || words_.empty() || ambiguous_) return std::nullopt;
  return words_;
}

bool NameResolution::ambiguous() const {
  const Guard guard(lock_);
  return ambiguous_;
}

}  // namespace obrinda::v3
