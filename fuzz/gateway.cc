// What a gateway sends: the handshake, and then the replies to one request of each kind. Each piece
// of an input arrives by itself. Every request must end, and the connection be closed once.
#include "components/cmpgwclient/protocol.h"
#include "components/sysevent/sysevent.h"
#include "fuzz/runtime.h"
#include "fuzz/target.h"
#include "support/byte_writer.h"
#include "tests/components/cmpgwclient/scripted_driver.h"
#include "tests/harness/files.h"

namespace obrinda::fuzz {
namespace {

using gw::ReplyKind;
using test::Hex;

// Plays a gateway to the client: a Session begins to connect, hears the input piece by piece, and
// once the connect has succeeded begins five more requests, which later pieces answer. Run ends
// with HangUp, which breaks the link and requires that the requests have ended. Prepare builds two
// conversations in which every request succeeds. The enumerators are request ids counted from that
// of the connect, so their order must be the order in which Session begins the requests.
enum Request : uint32_t { kConnect, kResolveAll, kResolveName, kOpen, kSend, kClose };

// The counts are in 16-bit words, so an address of 2 words has 4 bytes to touch.
void OnNode2(Word, const uint16_t* address, uint16_t count, const uint16_t* parent,
             uint16_t parent_count, uint32_t, uint32_t, uint32_t, uint32_t, const char16_t* node,
             const char16_t* device, const char16_t* vendor) {
  REQUIRE(count <= gw::kMaxAddressWords && parent_count <= gw::kMaxAddressWords);
  Touch(AsBytes(address, 2 * count));
  Touch(AsBytes(parent, 2 * parent_count));
  for (const char16_t* name : {node, device, vendor}) Touch(name);
}

// Goes through OnNode2 with an empty vendor, so both kinds of node meet the same checks.
void OnNode(Word, const uint16_t* address, uint16_t count, const uint16_t* parent,
            uint16_t parent_count, uint32_t, uint32_t, const char16_t* node,
            const char16_t* device) {
  OnNode2(0, address, count, parent, parent_count, 0, 0, 0, 0, node, device, u"");
}

// A limit of 0 makes this a poll: it answers at once whether the event is set.
bool HasEnded(const GWClientAsyncInfo& async) { return SysEventWait(async.event, 0) == ERR_OK; }

class Session {
 public:
  Session() {
    REQUIRE(driver_.Register() == ERR_OK);
    REQUIRE(BeginConnectToGateway(driver_.index, 0, nullptr, nullptr, &connect_) == ERR_PENDING);
  }

  // The ids go on from one input to the next, so a piece counts its first from that of the connect.
  void Hear(ByteVector bytes) {
    constexpr size_t kIdPosition = 4;
    if (bytes.size() >= gw::kHeaderSize) {
      // If the connect got id 12, a piece that says 3 is sent on with 15 and so answers the open.
      // A piece shorter than a header has no id to move.
      Store(&bytes[kIdPosition], connect_.request_id + Load<uint32_t>(&bytes[kIdPosition]));
    }
    driver_.Feed(0, bytes);
    if (!connected_.has_value() && HasEnded(connect_)) EndConnect();
    client_.Cycle();
  }

  // True when every request had succeeded.
  bool HangUp() {
    // Drops what the client has not read yet, so that the next thing it meets is the error; the
    // empty Hear then lets it run a cycle and notice.
    driver_.With(0, [](test::ScriptedDriver::Link& link) {
      link.to_client.clear();
      link.error = ERR_CONNECTION_CLOSED;
    });
    Hear({});
    REQUIRE(connected_.has_value() && driver_.Closes(0) == 1);
    // After a failed connect the five requests were never begun, so there is nothing to end.
    return *connected_ && EndRequests();
  }

 private:
  void EndConnect() {
    GWConnectionId id = 0;
    connected_ = EndConnectToGateway(&connect_, &id) == ERR_OK;
    if (!*connected_) return;
    constexpr uint16_t kAddress[] = {1};
    // A braced list is evaluated from left to right, which gives the requests their ids in the
    // order of Request. The send and the close use channel 7 without waiting for the open's reply.
    const ResultCode results[] = {
        BeginIncrementalResolveAllNodes2(id, 0, OnNode2, &all_),
        BeginIncrementalResolveName(u"A", id, 0, OnNode, &name_),
        BeginOpenChannel(id, kAddress, 1, {.buffer_size = 1000}, nullptr, nullptr, nullptr, &open_),
        BeginSendRequest(id, 7, "abc", 3, nullptr, &send_), BeginCloseChannel(id, 7, &close_)};
    // The bytes that ended the handshake may have ended the connection too.
    connected_ = results[0] == ERR_PENDING;
    // Either all five are pending or all are refused with the same code; a mixture is an error.
    for (const ResultCode result : results) REQUIRE(result == results[0]);
  }

  bool EndRequests() {
    for (const auto* async : {&all_, &name_, &open_, &send_, &close_}) REQUIRE(HasEnded(*async));
    GWChannelId channel = 0;
    uint32_t buffer_size = 0;
    uint8_t motorola = 0;
    // Each request is ended before the results are counted, so one failure does not keep the
    // others from being ended.
    const ResultCode results[] = {EndIncrementalResolveAllNodes(&all_),
                                  EndIncrementalResolveName(&name_),
                                  EndOpenChannel(&open_, &channel, &buffer_size, &motorola),
                                  EndSend(), EndCloseChannel(&close_)};
    return std::ranges::count(results, ERR_OK) == std::ssize(results);
  }

  // Starts with room for 4 bytes on purpose. The 8 bytes in the seeds do not fit, so the first
  // call puts the size needed into reply.size and the second one fetches them.
  ResultCode EndSend() {
    ByteVector data(4);
    GWReplyBuffer reply{data.data(), static_cast<uint32_t>(data.size())};
    if (const ResultCode result = EndSendRequest(&send_, &reply); result != ERR_BUFFER_SIZE) {
      return result;
    }
    data = ByteVector(reply.size);
    reply.data = data.data();
    return EndSendRequest(&send_, &reply);
  }

  // Declared before the components, so it is destroyed after them.
  test::ScriptedDriver driver_;
  const Components client_{CmpGwClient__Entry};
  std::optional<bool> connected_;  // Empty during the handshake.
  GWClientAsyncInfo connect_{}, all_{}, name_{}, open_{}, send_{}, close_{};
};

ByteVector Reply(Request id, ByteView payload, ReplyKind kind = ReplyKind::kFinal) {
  ByteVector reply;
  ByteWriter out(&reply);
  out.U32(0).U32(id).U16(static_cast<uint16_t>(kind)).U16(0).U32(payload.size()).Bytes(payload);
  return reply;
}

Inputs Prepare() {
  StartRuntime();
  // Each address fills 32 bytes: 2 for the count, then the words, then zeros. That is 2 + 4 + 26
  // for the first and 2 + 2 + 28 for the second.
  const ByteVector addresses =
      Concat({Hex("0200 01020304"), ByteVector(26), Hex("0100 0506"), ByteVector(28)});
  const ByteVector node = Concat({Hex("01000000 5e000000 01000000"), addresses,
                                  Hex("02000000 01000000 02000000 41000000 420063000000")});
  const ByteVector node2 = Concat({Hex("01000000 6e000000 01000000"), addresses,
                                   Hex("03000000 02000000 04000000 01000000 02000000 01000000"),
                                   Hex("41000000 420063000000 56000000")});
  const auto conversation = [&](const char* version, ByteView any_node, const char* opened) {
    return Join({Reply(kConnect, Hex(version)), Reply(kConnect, {}),
                 Reply(kResolveAll, any_node, ReplyKind::kPartial), Reply(kResolveAll, any_node),
                 Reply(kResolveName, node), Reply(kOpen, Hex(opened)),
                 Reply(kSend, Hex("01000000 02000000 2200 00 00"), ReplyKind::kProgress),
                 Reply(kSend, Hex("0102030405060708")), Reply(kClose, {})});
  };
  return {conversation("0100 0000", node2, "07000000 e8030000 01000000"),
          conversation("0000 0200", node, "07000000 e8030000")};
}

bool Run(ByteView input) {
  Session session;
  for (const ByteVector& piece : Split(input)) session.Hear(piece);
  return session.HangUp();
}

}  // namespace

const Target kGatewayReplies{"gateway-replies", 5000, Prepare, Run};

}  // namespace obrinda::fuzz
