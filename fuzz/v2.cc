// What a V2 controller sends: the frames of the three link protocols, and the replies in them.
#include <algorithm>

#include "arti/client/service_messages.h"
#include "arti/link/level2.h"
#include "arti/link/level2_route.h"
#include "arti/link/level4.h"
#include "arti/symbolic/var_messages.h"
#include "fuzz/runtime.h"
#include "fuzz/target.h"
#include "plc/devices/v2_messages.h"
#include "tests/arti/scripted_driver.h"
#include "tests/peers/v2/controller.h"

namespace obrinda::fuzz {
namespace {

namespace stand_in = peers::v2;

// Drives the V2 client code with controller traffic at two depths. The frames target runs a whole
// link driver over a scripted line and asks it twice; the replies target hands replies straight to
// the message decoders. An input is split into pieces: the first holds the options, in a seed the
// byte order and then the link or reply kind, and the rest is what arrives. The Prepare functions
// build one seed for each pairing of order and kind, and the Run functions read the same layout
// back, so both sides must change together.
constexpr ByteOrder kOrders[] = {ByteOrder::kLittle, ByteOrder::kBig};
constexpr size_t kKindOption = 1;

// The values are stored in the inputs, so another order here gives saved inputs another meaning.
// RunFrames takes the option modulo kLinkCount, so no byte is without a link: 5 % 3 = 2 is
// kLevel4.
enum LinkKind : uint8_t { kLevel2Route, kLevel2, kLevel4, kLinkCount };

// Two exchanges. The line falls silent for a while behind each message of the input.
template <typename Link, typename... Args>
bool Converse(const Inputs& pieces, Args... args) {
  // The first request is one byte longer than a block, 9 bytes against 8, so the links with blocks
  // send it as two; the second, of 1 byte, takes one. Answers counts its acknowledgements by these
  // numbers.
  constexpr int32_t kBlockSize = 8;
  test::ScriptedDriver<Link> driver(args...);
  driver.SetSizes(kBlockSize, 0);
  driver.input.assign(pieces.begin() + 1, pieces.end());
  size_t arrived = 0;
  for (const ByteVector& message : Messages(pieces)) arrived += message.size();

  const uint32_t flags =
      ARTI_SYNCHRONOUS | (OrderOption(pieces) == ByteOrder::kBig ? ARTI_MOTOROLA : 0);
  const auto first = driver.Ask(ByteVector(kBlockSize + 1), flags);
  // Asked even when the first exchange failed, so the driver is also tried in the state that a
  // failure leaves behind.
  const auto second = driver.Ask({1}, flags);
  // A failed exchange counts as 0. Two replies together cannot carry more bytes than came in, so a
  // larger sum means that bytes were used twice or came from elsewhere.
  REQUIRE((first ? first->size() : 0) + (second ? second->size() : 0) <= arrived);
  return first && second;
}

// One unbroken run of bytes for both requests of Converse. On Level 2 the first answer is the
// acknowledgements 1 and 2, the blocks "re" and "ply", then acknowledgement 0; the second has only
// acknowledgement 1 before its blocks. Level 2 Route gets one numbered acknowledgement less each
// time: 1, and then none.
ByteVector Answers(LinkKind link, ByteOrder order) {
  ByteVector line;
  // Not called for Level 4, whose answer is a single frame, so a link other than kLevel2 can only
  // mean the route encoder here.
  const auto acknowledge = [&](uint16_t number) {
    (link == kLevel2 ? arti::EncodeLevel2Ack : arti::EncodeRouteAck)({number, true}, order, &line);
  };
  for (const uint16_t request_blocks : {2, 1}) {
    if (link == kLevel4) {
      arti::EncodeLevel4Frame(AsBytes("reply"), order, &line);
      continue;
    }
    // On Level 2 Route the reply stands for the last acknowledgement.
    const int acknowledged = link == kLevel2 ? request_blocks : request_blocks - 1;
    for (uint16_t number = 1; number <= acknowledged; ++number) acknowledge(number);
    for (const arti::Block block : {arti::Block{1, AsBytes("re")}, {2, AsBytes("ply"), true}}) {
      if (link == kLevel2) arti::EncodeLevel2Block(block, order, &line);
      if (link == kLevel2Route) arti::EncodeRouteBlock(block, {}, order, &line);
    }
    acknowledge(0);
  }
  return line;
}

Inputs PrepareFrames() {
  StartRuntime();
  Inputs seeds;
  for (const LinkKind link : {kLevel2Route, kLevel2, kLevel4}) {
    // The same number is the option byte and the index into kOrders, so the bytes of a seed are
    // encoded in the order that its option names.
    for (const uint8_t order : {0, 1}) {
      seeds.push_back(Join({{order, link}, Answers(link, kOrders[order])}));
    }
  }
  return seeds;
}

bool RunFrames(ByteView input) {
  const Inputs pieces = Split(input);
  switch (Option(pieces, kKindOption) % kLinkCount) {
    case kLevel2Route:
      return Converse<arti::ARTIDriverL2Route>(pieces);
    case kLevel2:
      return Converse<arti::ARTIDriverL2>(pieces, 0);
    default:
      return Converse<arti::ARTIDriverL4>(pieces);
  }
}

// The order counts twice: the values are stored in the inputs, and PrepareReplies serves the kinds
// in this order within one session, so the login comes first.
enum ReplyKind : uint8_t {
  kLogin,
  kStatus,
  kIdentity,
  kFile,
  kDirectory,
  kRead,
  kWrite,
  kKindCount
};

constexpr uint32_t kProjectId = 0x1234;
// The last does not fit one request.
const std::vector<symbolic::Variable> kVariables = {
    {.swap_unit = 4, .size = 4}, {.offset = 35}, {.swap_unit = 2, .offset = 8, .size = 100}};

// Reply i is unpacked by block i, so seeds and runs must cut the variables into the same blocks.
// Both therefore build them here, from the same variables, buffer size and project id.
template <typename Blocks>
Blocks BlocksFor(ByteOrder order) {
  Blocks blocks;
  REQUIRE(blocks.Build(kVariables, {.buffer_size = 80, .order = order, .project_id = kProjectId},
                       false) == 0);
  return blocks;
}

// Too few replies fail before the first is unpacked; those beyond the last block are ignored.
bool TakeValues(std::span<const ByteVector> replies, ByteOrder order) {
  auto blocks = BlocksFor<symbolic::ReadBlocks>(order);
  std::vector<uint32_t> sizes;
  for (const auto& variable : kVariables) sizes.push_back(symbolic::ByteCount(variable.size));
  VarValues values;
  REQUIRE(values.Allocate(sizes));
  if (replies.size() < blocks.count()) return false;

  bool right_sizes = true;
  for (size_t i = 0; i < blocks.count(); ++i) {
    if (blocks.Unpack(i, replies[i], values) != 0) return false;
    // A wrong length does not end the loop. It is remembered for the check below, as Unpack may
    // accept the reply and mark values invalid instead.
    right_sizes = right_sizes && replies[i].size() == blocks.reply_size(i);
  }
  const bool all_valid = std::all_of(values.records(), values.records() + values.count(),
                                     [](const VarValue* value) { return value->valid != 0; });
  REQUIRE(right_sizes || !all_valid);
  return all_valid;
}

// ARTI and the devices each have a decoder of their own for some replies.
bool TakeReply(uint8_t kind, ByteView reply, ByteOrder order) {
  // The devices' decoders start at the first byte, those of ARTI two bytes further on. Reading
  // from a copy leaves the first reader where it was.
  const ByteReader whole(reply, order);
  ByteReader body = whole;
  body.U16();
  switch (kind) {
    case kLogin:
      return arti::DecodeLoginBufferSize(body).has_value();
    case kStatus:
      return v2_messages::DecodeStatus(whole).has_value();
    case kIdentity: {
      const auto identity = arti::DecodeIdentity(body);
      // The decoded name is a view, so it must lie inside the reply that it was read from. The
      // data of both file decoders below is held to the same rule.
      REQUIRE(!identity || LiesWithin(AsBytes(identity->project_name), reply));
      return v2_messages::DecodeProjectInfo(whole) && identity;
    }
    case kFile: {
      const auto block = arti::DecodeFileBlock(body);
      const auto upload = v2_messages::DecodeUploadBlock(whole);
      REQUIRE(!block || LiesWithin(block->data, reply));
      REQUIRE(!upload || LiesWithin(upload->data, reply));
      return block && upload;
    }
    case kDirectory: {
      const auto listing = v2_messages::DecodeDirectory(whole);
      // An entry takes up at least one byte, so there can be no more entries than bytes.
      REQUIRE(!listing || listing->entries.size() <= reply.size());
      return listing.has_value();
    }
    // From RunReplies only kWrite comes here, since kRead goes to TakeValues.
    default:
      // Called just to run it over these bytes; its answer does not count.
      v2_messages::IsReloadConfirmed(reply);
      return BlocksFor<symbolic::WriteBlocks>(order).Judge(reply) == 0 &&
             v2_messages::IsAccepted(reply);
  }
}

Inputs RequestsOf(ReplyKind kind, ByteOrder order) {
  // Takes the common base, so that read and write blocks can share it, and copies each request
  // out, since the blocks passed in are temporaries.
  const auto requests = [](const symbolic::Blocks& blocks) {
    Inputs all;
    for (size_t i = 0; i < blocks.count(); ++i) all.push_back(Concat({blocks.request(i)}));
    return all;
  };
  switch (kind) {
    case kLogin: {
      ByteVector login;
      ByteWriter out(&login, order);
      arti::EncodeLogin(out);
      return {login};
    }
    case kStatus:
      return {Concat({v2_messages::kGetStatus})};
    case kIdentity:
      return {Concat({v2_messages::kGetProjectInfo})};
    case kFile:
      return {v2_messages::EncodeUploadFirst("DOWNLOAD.SDB", order).value()};
    case kDirectory:
      return {v2_messages::EncodeReadDirectory("", order).value()};
    case kRead:
      return requests(BlocksFor<symbolic::ReadBlocks>(order));
    default:
      return requests(BlocksFor<symbolic::WriteBlocks>(order));
  }
}

Inputs PrepareReplies() {
  stand_in::Project project = stand_in::NumberedProject(1);
  project.id = kProjectId;
  Inputs seeds;
  for (const uint8_t order : {0, 1}) {
    stand_in::Controller plc(project, {.order = order == 0 ? std::endian::little : std::endian::big,
                                       .long_identity = order == 1});
    stand_in::Session session;
    for (uint8_t kind = 0; kind < kKindCount; ++kind) {
      Inputs pieces = {{order, kind}};
      // The reply to request i becomes piece i + 1, behind the options. TakeValues relies on that
      // order.
      for (const ByteVector& request : RequestsOf(ReplyKind{kind}, kOrders[order])) {
        plc.Serve(session, request, pieces.emplace_back());
      }
      seeds.push_back(Join(pieces));
    }
  }
  return seeds;
}

bool RunReplies(ByteView input) {
  const Inputs pieces = Split(input);
  const uint8_t kind = Option(pieces, kKindOption) % kKindCount;
  if (kind == kRead) return TakeValues(Messages(pieces), OrderOption(pieces));
  // Only the last piece is decoded, so of several replies to a write the earlier ones play no
  // part.
  return TakeReply(kind, pieces.back(), OrderOption(pieces));
}

}  // namespace

const Target kV2Frames{"v2-frames", 10000, PrepareFrames, RunFrames};
const Target kV2Replies{"v2-replies", 20000, PrepareReplies, RunReplies};

}  // namespace obrinda::fuzz
