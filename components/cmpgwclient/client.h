// The gateway client's tables: its comm drivers, its connections and its requests. Any thread may
// call any function at any time, also while the runtime is stopped.
#pragma once

#include <string>
#include <vector>

#include "components/cmpgwclient/connection.h"

namespace obrinda::gw {

struct cCommDriver {
  CommDriverOps ops;
  std::array<uint8_t, 16> guid;
  std::u16string name;
  std::vector<CommDriverParam> params;
  uint32_t driver_word;
};

using DriverPtr = std::shared_ptr<const cCommDriver>;

class Client : Pinned {
 public:
  static constexpr size_t kMaxDrivers = 5;

  struct Target {
    uint32_t driver_index;
    CommDriverParamValues values;
    uint32_t patience_ms;
  };

  static Client& Get();
  // True inside a node callback, where a request that awaits its reply is refused.
  static bool HeldByThisThread();

  // Connects are accepted from the first registration or Open until CloseAllConnections.
  void Open();
  void CloseAllConnections();
  // Forgets the drivers, and the requests that nobody collected.
  void Clear();

  // The driver's index; empty when the table is full.
  std::optional<uint32_t> Register(cCommDriver driver);
  std::array<DriverPtr, kMaxDrivers> Drivers();

  // These two queue a request, and fill in the caller's records before it can end. They throw when
  // they can't, and leave nothing behind. Without `async` the caller goes on to Await.
  void BeginConnect(const RequestPtr& request, const Target& target, GWConnectionId* id,
                    GWClientAsyncInfo* async);
  void Begin(const RequestPtr& request, GWConnectionId id, GWClientAsyncInfo* async);

  // For the one caller that began the request without a record: waits, and takes it off the ring.
  ResultCode Await(cRequest& request);
  // For a caller with a record: null when there is no such request.
  RequestPtr Find(const GWClientAsyncInfo* async);
  void AwaitDone(cRequest& request);
  // False when it was gone already. Its replies are dropped from now on.
  bool Remove(cRequest& request);
  std::optional<GWRequestStatus> Status(const GWClientAsyncInfo* async);

  ResultCode Disconnect(GWConnectionId id);
  void SetPatience(GWConnectionId id, uint32_t patience_ms);

  void PollConnections();
  void ConnectionReady(uint32_t driver_index, Word handle, uint32_t readiness);

 private:
  // Holds the lock. Requests that were finished under it are completed once the thread has let go
  // of it altogether.
  class Turn : Pinned {
   public:
    explicit Turn(Client& client);
    ~Turn() noexcept(false);

   private:
    Client& client_;
  };

  // A connect that a driver is working on. It outlasts a request that was given up, since the
  // driver's result has to be collected all the same.
  struct DriverConnect {
    uint32_t request_id;
    CommDriverOps driver;
  };

  static void ConnectCallback(GWClientAsyncInfo* completion);
  void CollectConnect(const GWClientAsyncInfo& completion);

  // The rest is called with the lock held.
  ConnectionPtr FindConnection(GWConnectionId id) const;
  RequestPtr FindRequest(uint32_t id) const;
  GWConnectionId NextConnectionId();
  void Enqueue(const RequestPtr& request, const cConnection& connection, GWClientAsyncInfo* async);
  void Finish(const RequestPtr& request, ResultCode result);
  // Closes and removes it, and finishes its requests with the reason.
  void Drop(cConnection& connection, ResultCode reason);
  void ExpireSilentRequests();
  // Ends one that is not done with ERR_TIMEOUT, and a connect with its connection.
  void Expire(const RequestPtr& request);

  // Drops the connection when the step answers an error.
  void Serve(cConnection& connection, ResultCode (Client::*step)(cConnection&));
  ResultCode SendPending(cConnection& connection);
  bool BuildNextMessage(cConnection& connection);
  ResultCode ReceivePending(cConnection& connection);
  ResultCode HandleArrivals(cConnection& connection);
  ResultCode HandleReply(cConnection& connection, const RequestPtr& request, const Reply& reply);
  ResultCode HandleVersion(cConnection& connection, cRequest& request, const Reply& reply);

  // Taken before a comm driver's own lock. Guards everything below.
  platform::Lock lock_;
  uint32_t turns_ = 0;
  RequestPtr to_complete_;  // A chain, the oldest first.
  bool open_ = false;
  std::array<DriverPtr, kMaxDrivers> drivers_{};
  std::vector<DriverConnect> driver_connects_;
  std::vector<ConnectionPtr> connections_;
  std::vector<RequestPtr> requests_;  // The oldest first.
  // Both go on counting through a restart, so that no id of an earlier run means anything.
  GWConnectionId next_connection_id_ = 0x423941E2;
  uint32_t next_request_id_ = 0x0837217D;
};

}  // namespace obrinda::gw
