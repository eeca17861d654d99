// A question to the name service that can be dropped before the service has done with it.
#pragma once

#include <functional>

#include "components/cmpnameserviceclient/cmpnameserviceclient.h"
#include "platform/sync.h"

namespace obrinda {

// The name service calls back for 10 s and can't be told to stop. It is therefore given a ticket
// in place of a pointer, and a ticket whose query is gone leads nowhere.
class NameQuery : Pinned {
 public:
  struct Answer {
    ResultCode result = ERR_OK;
    bool last = false;
    // Both are empty unless the result is ERR_OK.
    NodeAddress address;
    NodeDescription node;
  };
  using Listener = std::function<void(const Answer& answer)>;

  explicit NameQuery(Listener listener);
  // Waits for a call that is under way, so the listener must not destroy its own query.
  ~NameQuery();

  ResultCode AskForName(const char16_t* name) { return NSResolveName(name, ticket(), OnAnswer); }
  ResultCode AskAll() { return NSResolveAll2(ticket(), OnAnswer); }

 private:
  static void OnAnswer(ResultCode result, NodeAddress address, const NSNodeInfo* info,
                       uint16_t version, void* ticket, int32_t last);
  static NameQuery* BeginCall(void* ticket);
  void EndCall();
  void* ticket() const { return reinterpret_cast<void*>(number_); }

  const Listener listener_;
  Word number_ = 0;
  platform::Event call_ended_;
  // These two are guarded by the lock of the list of all queries.
  NameQuery* next_ = nullptr;
  uint32_t running_calls_ = 0;
};

}  // namespace obrinda
