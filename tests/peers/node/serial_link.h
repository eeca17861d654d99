// The link of a stand-in V3 node over a serial line.
#pragma once

#include <deque>
#include <optional>

#include "tests/peers/common/complaints.h"
#include "tests/peers/common/pty.h"
#include "tests/peers/node/link.h"

namespace obrinda::peers::v3 {

// It never begins to settle addresses or to negotiate; it only answers.
enum class LineMode { kPlain, kAutoAddressing, kHalfDuplex };

struct SerialOptions {
  LineMode mode = LineMode::kPlain;
  // On a plain line the other end is 1, and can't reach an odd address.
  uint8_t address = 2;
};

class SerialLink : public NodeLink {
 public:
  // Throws std::system_error.
  explicit SerialLink(const SerialOptions& options = {});

  Octets address() const override { return {options_.address}; }
  uint32_t address_bits() const override { return options_.mode == LineMode::kPlain ? 1 : 8; }
  void Start(Receiver receiver) override;
  void Stop() override { line_.Stop(); }
  void Send(OctetView to, OctetView packet) override;

  // For OBRINDA_COMn.
  const std::string& path() const { return line_.path(); }
  // Changes a byte of each of the next so many data frames, and sends stray bytes ahead of them.
  void SpoilFrames(int count);
  int frames_to_spoil() const;
  // Of the frames that it got.
  std::vector<std::string> complaints() const { return complaints_.List(); }

 private:
  void Serve(Stream& stream);
  void WriteFrames(Stream& stream, const std::stop_token& stop);
  void OnData(OctetView content);
  void OnAddresses(OctetView content);
  void OnToken(OctetView content);
  void TakeTurn();
  void Post(Octets frame);

  const SerialOptions options_;
  Complaints complaints_;
  Receiver receiver_;
  // Once it has been negotiated. Only the reading thread uses it.
  std::optional<uint16_t> token_id_;

  mutable std::mutex mutex_;
  std::condition_variable_any posted_;
  std::deque<Octets> outbox_;
  std::deque<Octets> awaiting_turn_;
  int frames_to_spoil_ = 0;

  Pty line_;
};

}  // namespace obrinda::peers::v3
