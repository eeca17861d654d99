// The connects that are under way. Each looks its host up on a thread of its own, and is then
// driven by the cyclic hook.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/cmpgwclient/comm_driver.h"
#include "components/cmpmempool/pool.h"
#include "components/syssocket/socket.h"
#include "components/systask/task.h"

namespace obrinda::gwtcp {

struct TcpConnectRequest;

// Any thread may call any function.
class Connector : Pinned {
 public:
  Connector();
  ~Connector();

  // ERR_PENDING or ERR_NO_FREE_ENTRY.
  ResultCode Begin(const std::string& host, uint16_t port, GWClientAsyncInfo* completion);
  // Waits until the connect has finished.
  ResultCode End(uint32_t request_id, Socket* socket);
  // Finishes at most one.
  void Advance();
  // Refuses further connects, and waits for the lookups, whose callbacks still need this object.
  void Stop();

 private:
  using RequestPtr = std::shared_ptr<TcpConnectRequest>;

  void LookUp(uint32_t request_id, const std::string& host);
  RequestPtr Find(uint32_t request_id) const;

  // Taken after the gateway client's lock. Guards the rest, and every request.
  platform::Lock lock_;
  std::vector<RequestPtr> requests_;
  uint32_t next_request_id_ = 0;
  std::unique_ptr<Pool<Task>> lookups_;
};

}  // namespace obrinda::gwtcp
