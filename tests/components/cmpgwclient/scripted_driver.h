// A comm driver whose gateway is the test itself.
#pragma once

#include <algorithm>
#include <deque>
#include <mutex>

#include "components/cmpgwclient/cmpgwclient.h"
#include "support/bytes.h"
#include "support/scope.h"

namespace obrinda::test {

// One at a time, and declared before the runtime, which calls it until it stops.
class ScriptedDriver : Pinned {
 public:
  // One record for each BeginConnect, found by its position in links_. The driver's functions and
  // With reach it only under mutex_.
  struct Link {
    ByteVector sent;
    int sends = 0;
    size_t room = SIZE_MAX;  // What it takes before it blocks.
    std::deque<uint8_t> to_client;
    ResultCode error = ERR_OK;  // Of a receive, once all is read.
    int closes = 0;
  };

  ScriptedDriver() { self_ = this; }

  // The core stores the number of the driver in index, which Feed needs, so this comes before the
  // first Feed.
  ResultCode Register() {
    static constexpr CommDriverOps kOps{BeginConnect, EndConnect, Send, Receive, Close};
    const CommDriverInfo info{.name = u"Scripted", .driver_word = 7};
    return GWClientRegisterCommDrv(&kOps, &info, &index);
  }

  // The lock is held while the action runs, so an action must not call With again. A link that was
  // never begun makes at() throw.
  template <typename Action>
  auto With(Word link, Action action) {
    const std::lock_guard guard(mutex_);
    return action(links_.at(link));
  }
  ByteVector TakeSent(Word link) {
    // The exchange leaves the record empty, so each call yields only what was sent since the last
    // one.
    return With(link, [](Link& l) { return std::exchange(l.sent, {}); });
  }
  int Closes(Word link) {
    return With(link, [](Link& l) { return l.closes; });
  }
  // The client has handled the bytes when this returns.
  void Feed(Word link, ByteView bytes) {
    With(link, [&](Link& l) { l.to_client.insert(l.to_client.end(), bytes.begin(), bytes.end()); });
    // The lock is free again by now. A Receive made from inside this call takes the same mutex and
    // would otherwise block.
    GWClientConnectionReady(index, link, kReadyToReceive);
  }
  // Takes no lock, since BeginConnect calls it with the mutex already held.
  Word last_link() const { return links_.size() - 1; }

  uint32_t index = 0;
  ResultCode begin_result = ERR_OK;
  ResultCode end_result = ERR_OK;
  GWClientAsyncInfo completion{};  // Of the last connect.

 private:
  static ResultCode BeginConnect(const CommDriverParamValues*, Word* link,
                                 GWClientAsyncInfo* completion) {
    const std::lock_guard guard(self_->mutex_);
    // The link is added even if begin_result is an error, so a refused connect uses up a number
    // too.
    self_->links_.emplace_back();
    completion->request_id = self_->last_link();
    self_->completion = *completion;
    // With any other result the link reaches the client through request_id and EndConnect.
    if (self_->begin_result == ERR_OK) *link = self_->last_link();
    return self_->begin_result;
  }
  static ResultCode EndConnect(const GWClientAsyncInfo* completion, Word* link) {
    *link = completion->request_id;
    return self_->end_result;
  }
  static ResultCode Send(Word link, const void* data, uint32_t size, uint32_t* sent) {
    return self_->With(link, [&](Link& l) {
      // With a room of 3, a send of 5 bytes takes 3 and succeeds; the next one takes none and is
      // pending.
      const ByteView taken = AsBytes(data, std::min<size_t>(size, l.room));
      l.sent.insert(l.sent.end(), taken.begin(), taken.end());
      l.room -= * sent = taken.size();
      ++l.sends;
      return taken.empty() ? ERR_PENDING : ERR_OK;
    });
  }
  static ResultCode Receive(Word link, CommDriverBuffer* buffer, uint32_t size) {
    return self_->With(link, [&](Link& l) -> ResultCode {
      // Bytes still waiting go out before the error shows.
      if (l.to_client.empty()) return l.error != ERR_OK ? l.error : ERR_PENDING;
      buffer->received = std::min<size_t>(size, l.to_client.size());
      std::copy_n(l.to_client.begin(), buffer->received, static_cast<uint8_t*>(buffer->data));
      l.to_client.erase(l.to_client.begin(), l.to_client.begin() + buffer->received);
      return ERR_OK;
    });
  }
  static ResultCode Close(Word link) {
    self_->With(link, [](Link& l) { ++l.closes; });
    return ERR_OK;
  }

  // The driver functions get no object passed, so they find it here.
  static inline ScriptedDriver* self_ = nullptr;
  std::mutex mutex_;
  std::deque<Link> links_;
};

}  // namespace obrinda::test
