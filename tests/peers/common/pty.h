// A serial line: a pseudo-terminal whose one end is served on a thread, and whose other end a
// client opens by its path.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/peers/common/stream.h"

namespace obrinda::peers {

// Start and Stop are for one thread at a time, the rest for any.
class Pty {
 public:
  // A line can't be hung up: when the handler returns, what it has not read is dropped and it is
  // called again.
  using Handler = std::function<void(Stream&)>;

  // Serves at once. Throws std::system_error.
  explicit Pty(Handler handler);
  ~Pty();

  // For OBRINDA_COMn.
  const std::string& path() const { return path_; }

  // As though the peer were switched off: the line stays, and what is sent meanwhile is lost.
  void Stop();
  void Start();
  // Makes the handler begin anew.
  void HangUp();

 private:
  void Run();

  const Handler handler_;
  int master_ = -1;
  // Held open, so that the line outlasts its clients.
  int slave_ = -1;
  std::string path_;
  std::thread thread_;

  std::mutex mutex_;
  std::unique_ptr<Stream> stream_;
  bool stopping_ = false;
};

}  // namespace obrinda::peers
