// A driver owns the link to one target, and its comm thread serves the requests of all channels
// that share it. The classes in link/ add a protocol, and those in transport/ a socket or a serial
// port beneath it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "arti/driver/access_lock.h"
#include "arti/driver/mailbox.h"
#include "arti/driver/target.h"
#include "components/systask/task.h"

namespace obrinda::arti {

// No reply may be longer, whatever its frames announce.
inline constexpr size_t kMaxReplySize = size_t{64} << 20;

enum class Match : uint8_t {
  kSameTarget,
  kConflict,  // The same port, but with other line settings or a host that is not known.
  kOtherTarget,
  kOtherType,
};

// Any thread may call what is public, except Exchange. The class that gives the transport calls
// Close in its destructor.
class ARTIDriver : Pinned {
 public:
  virtual ~ARTIDriver() = default;

  Match Matches(const Target& target) const;
  // Opens the transport and starts the comm thread, unless that is done. Those who call while it
  // connects share the outcome: a failure sets the comm error.
  int32_t Open();
  // Breaks off the exchange that is under way and joins the comm thread.
  void Close();

  Mailbox& mailbox() { return mailbox_; }
  AccessLock& access() { return access_; }
  // Ends the channel's waits, and drops what the driver keeps for it.
  void Detach(Subscriber& channel);

  uint32_t GetType() const { return target_.driver_type; }
  // A size of 0 is the protocol's default. A block is no larger than the buffer.
  void SetSizes(int32_t block_size, int32_t buffer_size);
  int32_t GetBlockSize() const { return block_size_; }
  int32_t GetBufferSize() const { return buffer_size_; }
  // Keeps the block size, lowered to the buffer where it is larger. Answers 1.
  int32_t SetBufferSize(int32_t buffer_size) {
    SetSizes(GetBlockSize(), buffer_size);
    return 1;
  }
  void SetTimeout(uint32_t timeout_ms) { timeout_ms_ = timeout_ms; }
  uint32_t GetTimeout() const { return timeout_ms_; }
  int32_t SetThreadPriority(uint8_t priority);
  void SetLogger(Handle logger) { logger_ = logger; }
  Handle logger() const { return logger_; }

  // Carries one request to the controller and appends its reply; false when the link failed. For
  // the comm thread, or for whoever drives the protocol of a driver that is not open.
  virtual bool Exchange(const ARTIRequest& request, ByteVector* reply) = 0;

 protected:
  struct Protocol {
    int32_t block_size;
    int32_t buffer_size;
    bool outlives_failure;  // Else the comm thread ends with the first request that fails.
  };
  static constexpr int kAttempts = 3;

  ARTIDriver(const Target& target, const Protocol& protocol);

  const Target& target() const { return target_; }
  void SetBlockSize(int32_t size) { block_size_ = size; }
  bool exiting() const { return exiting_; }

  // The transport. Interrupt alone is called while another thread uses it.
  virtual Match MatchesLine(const Target& target) const = 0;
  virtual bool OpenTransport() = 0;
  virtual void CloseTransport() = 0;
  // Ends the transfer that is under way.
  virtual void Interrupt() = 0;
  virtual void SetTransportTimeout(uint32_t timeout_ms) = 0;
  // Fills the buffer; answers a smaller count when the time-out passes or the line fails.
  virtual size_t ReceiveRaw(ByteSpan buffer) = 0;
  // Answers how much of the data it took, which is 0 only for a time-out or a failure.
  virtual size_t SendRaw(ByteView data) = 0;
  // Discards pending input, where the line can have noise.
  virtual void Flush() {}
  // False when the driver is closed meanwhile.
  virtual bool Pause(uint32_t ms);

  // Empties the work buffer, for an encoder to fill.
  ByteVector* NewFrame();
  // Sends the work buffer: from where it stopped after a failure, else from its start.
  bool SendFrame();
  bool frame_half_sent() const { return frame_sent_ != 0; }
  bool ReceivePart(ByteSpan part) { return ReceiveRaw(part) == part.size(); }
  // Appends as many bytes as a header announced.
  bool ReceiveData(uint32_t size, ByteVector* reply);

 private:
  static constexpr uint32_t kDefaultTimeoutMs = 10000;

  // The comm thread's body, which runs the requests and, whatever way they end, ends the thread.
  void CommThreadEntry();
  void Run();
  // The comm thread's last act: Close waits for it.
  void EndThread();
  bool Serve(const ARTIRequest& request, ByteVector* reply);

  const Target target_;
  const Protocol protocol_;
  std::atomic<int32_t> block_size_;
  std::atomic<int32_t> buffer_size_;
  std::atomic<uint32_t> timeout_ms_ = kDefaultTimeoutMs;
  std::atomic<Handle> logger_ = kInvalidHandle;

  // The comm thread's own.
  ByteVector frame_;
  size_t frame_sent_ = 0;

  std::mutex opening_;  // Held through Open and Close, with no other lock outside it.
  bool open_ = false;   // Guarded by opening_.
  std::atomic<bool> exiting_ = false;
  platform::Event exit_requested_;
  platform::Event thread_ended_;

  Task comm_thread_;
  Mailbox mailbox_{comm_thread_};
  AccessLock access_;
};

}  // namespace obrinda::arti
