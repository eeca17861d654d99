// Where a V3 controller is found: by a node address, or by a node name that the network resolves.
#pragma once

#include <optional>
#include <string>

#include "platform/sync.h"
#include "support/bytes.h"

namespace obrinda::v3 {

// The parameter "Address", and the words that it stands for.
class PlcAddress {
 public:
  static constexpr uint32_t kMaxWords = 15;

  PlcAddress() = default;
  // A text that is no node address is a node name.
  explicit PlcAddress(const std::string& text);

  // Two bytes a word, high byte first. Empty while the name is not resolved.
  ByteView words() const { return words_; }
  uint32_t word_count() const { return static_cast<uint32_t>(words_.size() / 2); }
  bool known() const { return !words_.empty(); }
  // Whether the words came from a resolution, and so may have grown stale.
  bool resolved() const { return resolved_; }
  // The parameter as it was given, also when it is an address; empty without one.
  const std::u16string& node_name() const { return node_name_; }

  void SetResolved(ByteVector words);
  // Forgets the words of a resolution; configured ones stay.
  void DropResolved();

 private:
  std::u16string node_name_;
  ByteVector words_;
  bool resolved_ = false;
};

// Collects the answers to one question for a node name. It knows no device, so a callback that may
// outlive the device can hold it by shared_ptr.
class NameResolution : Pinned {
 public:
  // Always waited out, since a second controller of the name may answer late.
  static constexpr uint32_t kWindowMs = 5000;

  // From any thread. False when another node has answered before. An address that is empty or too
  // long is ignored, as is everything after the window.
  bool Offer(ByteView words);

  // Waits out the window. Empty unless exactly one node answered, and when a stop cut it short.
  std::optional<ByteVector> Await();
  // Whether several nodes answered.
  bool ambiguous() const;

 private:
  const platform::Deadline window_{kWindowMs};
  mutable platform::Lock lock_;  // A leaf; guards the rest.
  ByteVector words_;
  bool ambiguous_ = false;
  bool closed_ = false;
};

}  // namespace obrinda::v3
