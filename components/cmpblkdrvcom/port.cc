/*
 * Runs one serial port round by round: open it if it is closed, read what came, let the link act
 * on the time, write the frame that is due. Send only leaves a packet in the link; the thread that
 * serves the port puts it on the line. The lock covers the link alone. A failed write closes the
 * port, and a later round opens it again.
 */
#include "components/cmpblkdrvcom/port.h"

#include "components/cmplog/cmplog.h"

namespace obrinda::serial {
namespace {

constexpr ComponentId kId = ComponentId::kCmpBlkDrvCom;
constexpr int32_t kCrcErrorInfo = 3;

constexpr uint32_t kReopenMs = 1500;
constexpr uint32_t kRoundMs = 1;
// A line that never falls silent must not keep the other ports, or the stop, waiting.
constexpr int kReadsPerRound = 8;
// On a link without addresses both ends are node 1.
constexpr uint8_t kOnlyNode = 1;
constexpr uint32_t kOnlyNodeBits = 1;
constexpr uint32_t kAddressBits = 8;

constexpr ComPortSettingsEx kRtsToggle{
    .rts_control = kSignalToggle, .xon_limit = 2048, .xoff_limit = 512};

}  // namespace

void ComPortState::Open() {
  if (line_ || !next_attempt_.passed()) return;
  line_ = OpenComPort(settings_.line, settings_.rts_toggle ? &kRtsToggle : nullptr);
  if (!line_) {
    next_attempt_ = platform::Deadline(kReopenMs);
    return;
  }
  LogAdd(nullptr, kId, kLogInfo, ERR_OK, 0, "Successfully opened COM interface (COM<%d>)",
         settings_.line.port);
  // Half a frame from before the port was closed must not run into the first bytes of the new
  // line.
  reader_ = {};
  LooseGuard guard(lock_);
  link_.emplace(settings_.mode, settings_.local_address);
  guard.unlock();
  // Only after the lock is free: Send takes it under the router's lock, and the reverse order
  // could deadlock.
  Register();
}

void ComPortState::Register() {
  const bool addressed = settings_.mode != LinkMode::kPlain;
  router_.Register(DescribeLink(send_, index_, addressed ? kAddressBits : kOnlyNodeBits,
                                OneByteAddress(addressed ? settings_.local_address : kOnlyNode),
                                settings_.name));
}

// Leaves next_attempt_ alone, so after a failed write the next round tries to open the port at
// once; the 1500 ms follow only a failed attempt to open.
void ComPortState::Close() {
  router_.Unregister();
  line_.reset();
  const Guard guard(lock_);
  link_.reset();
}

ResultCode ComPortState::Send(ByteView packet) {
  const Guard guard(lock_);
  return link_ ? link_->Queue(packet) : ERR_FAILED;
}

uint32_t ComPortState::Serve() {
  Open();
  if (!line_) return next_attempt_.remaining_ms();
  Receive();

  LooseGuard guard(lock_);
  link_->Advance();
  const uint8_t address = link_->local_address();
  // A view into the link, which stays valid without the lock: Queue refuses packets while a frame
  // waits, and only this thread takes the link down.
  const ByteView due = link_->Due();
  guard.unlock();

  if (address != settings_.local_address) AdoptAddress(address);
  if (!due.empty()) Write(due);
  return kRoundMs;
}

void ComPortState::Receive() {
  std::array<uint8_t, 256> buffer;
  // At most 8 times 256 bytes, 2048 in all, in one round. A frame split between two reads goes on
  // in reader_.
  for (int reads = 0; reads < kReadsPerRound; ++reads) {
    const uint32_t size = SysComRead(line_.get(), buffer.data(), buffer.size(), 0, nullptr);
    if (size == 0) return;
    for (const uint8_t byte : ByteView(buffer).first(size)) {
      if (const auto frame = reader_.Take(byte)) Take(*frame);
    }
  }
}

void ComPortState::Take(const Frame& frame) {
  LooseGuard guard(lock_);
  const Link::Received received = link_->Receive(frame);
  guard.unlock();
  if (received == Link::Received::kPacket) {
    router_.Deliver(OneByteAddress(kOnlyNode), frame.WithoutCrc());
  }
  if (received == Link::Received::kBadCrc) {
    LogAdd(nullptr, kId, kLogError, ERR_FAILED, kCrcErrorInfo, "BlockDrvCom: CRC error\n");
  }
}

void ComPortState::AdoptAddress(uint8_t address) {
  settings_.local_address = address;
  StoreLocalAddress(settings_);
  LogAdd(nullptr, kId, kLogInfo, ERR_OK, 0, "reregister COM<%d>", settings_.line.port);
  Register();
}

void ComPortState::Write(ByteView frame) {
  // A short write, say 100 of 120 bytes, counts as a failure; the frame is lost with the link.
  if (SysComWrite(line_.get(), frame.data(), frame.size(), 0, nullptr) == frame.size()) {
    const Guard guard(lock_);
    link_->Written();
    return;
  }
  LogAdd(nullptr, kId, kLogInfo, ERR_OK, 0, "close COM<%d>", settings_.line.port);
  Close();
}

}  // namespace obrinda::serial
