#include "plc/devices/arti3/name_query.h"

#include <utility>

namespace obrinda {
namespace {

constinit std::mutex g_queries_mutex;  // Taken inside the router's lock; guards the next two.
constinit NameQuery* g_queries = nullptr;
constinit Word g_last_number = 0;

}  // namespace

NameQuery::NameQuery(Listener listener) : listener_(std::move(listener)) {
  const std::lock_guard guard(g_queries_mutex);
  number_ = ++g_last_number;
  next_ = std::exchange(g_queries, this);
}

NameQuery::~NameQuery() {
  std::unique_lock guard(g_queries_mutex);
  NameQuery** link = &g_queries;
  while (*link != this) link = &(*link)->next_;
  *link = next_;
  while (running_calls_ != 0) {
    guard.unlock();
    call_ended_.Wait();
    guard.lock();
  }
}

NameQuery* NameQuery::BeginCall(void* ticket) {
  const std::lock_guard guard(g_queries_mutex);
  NameQuery* query = g_queries;
  while (query != nullptr && query->ticket() != ticket) query = query->next_;
  if (query != nullptr) ++query->running_calls_;
  return query;
}

void NameQuery::EndCall() {
  const std::lock_guard guard(g_queries_mutex);
  --running_calls_;
  call_ended_.Set();
}

void NameQuery::OnAnswer(ResultCode result, NodeAddress address, const NSNodeInfo* info,
                         uint16_t version, void* ticket, int32_t last) {
  NameQuery* query = BeginCall(ticket);
  if (query == nullptr) return;
  const ScopeExit end([query] { query->EndCall(); });
  Answer answer{.result = result, .last = last != 0, .address = address};
  if (result == ERR_OK) answer.node = DescribeNode(info, version);
  // Without memory, the answer is as good as lost on its way.
  CatchingExhaustion(false, [&] {
    query->listener_(answer);
    return true;
  });
}

}  // namespace obrinda
