// The gateway's side of the ten connection slots in shared memory. Each connection is served on a
// thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/shared_area.h"
#include "tests/peers/common/complaints.h"
#include "tests/peers/common/stream.h"

namespace obrinda::peers {

// Start and Stop are for one thread at a time, the rest for any.
class ShmListener {
 public:
  // The slot is closed when the handler returns.
  using Handler = std::function<void(Stream&)>;

  // Listens at once. Throws std::runtime_error, as does Start.
  explicit ShmListener(Handler handler);
  ~ShmListener() { Stop(); }

  // Closes the connections, and marks the service area as abandoned.
  void Stop();
  // Wipes the service area, whatever clients of an earlier gateway have left in it.
  void Start();
  // Closes the connections, and goes on listening.
  void HangUp();

  int accepted() const { return accepted_; }
  int open_connections() const;
  // Of the chunks that clients wrote.
  std::vector<std::string> slot_complaints() const { return complaints_.List(); }

 private:
  static constexpr size_t kSlots = 10;

  struct Connection {
    std::unique_ptr<Stream> stream;  // null once the handler has returned
    std::thread thread;
  };

  void Watch();
  void Accept(size_t slot);
  void Run(size_t slot);

  const Handler handler_;
  Complaints complaints_;
  std::atomic<int> accepted_ = 0;
  std::atomic<bool> stopping_ = false;
  std::unique_ptr<platform::SharedArea> service_;
  std::thread watcher_;

  mutable std::mutex mutex_;
  std::array<Connection, kSlots> connections_;
};

}  // namespace obrinda::peers
