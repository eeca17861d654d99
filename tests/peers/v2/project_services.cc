// Login, run state, identity, and the reads and writes of variables.
#include "tests/peers/v2/services.h"

namespace obrinda::peers::v2 {
namespace {

constexpr size_t kBufferSizeOffset = 14;
constexpr size_t kProjectRecordSize = 206;
constexpr size_t kIdentityGap = 16;
constexpr uint8_t kNoLetter = 0xFF;
// Counted from the start of the reply, which is why Reload takes the result's size off the fill.
constexpr size_t kReloadTextOffset = 7;

void Login(Call& call) {
  // Also settles the byte order: a 3 sent the other way round reads as 0x03000000 and is refused.
  Require(call.in.U32() == 3 && call.in.U32() == 5 && call.in.U32() == 1,
          "wrong values or byte order");
  call.in.Zeros(1);
  call.in.End();
  call.out.U16(kLoggedIn);
  if (call.options.short_login) return;
  // Fills up to 206 bytes in all, result included, so that the buffer size has room to be patched
  // in.
  call.out.Fill(kProjectRecordSize - call.out.size());
  call.out.Patch(kBufferSizeOffset, call.options.buffer_size);
}

// Of a request that is its service's byte alone.
Packer& Done(Call& call) {
  // Whoever has a payload must read it before calling this, as Reload does.
  Require(call.in.empty(), "bytes are left over");
  return call.out.U16(kDone);
}

void Identify(Call& call) {
  const Project& project = call.state.project;
  Done(call).U32(*project.id).U32(project.date);
  if (call.options.long_identity) call.out.Fill(kIdentityGap, kNoLetter);
  call.out.Text(project.name);
  for (const std::string& text : project.texts) call.out.Text(text);
}

void Reload(Call& call) {
  call.in.Zeros(4);
  Require(call.in.Text() == "reload", "unknown command");
  Done(call).Fill(kReloadTextOffset - sizeof(Result)).Text("reload");
}

// Answers the count of records.
uint32_t BeginRecords(Call& call) {
  // The 1 is the service's byte, which has been read already but counts towards the buffer.
  Require(1 + call.in.remaining() <= call.options.buffer_size,
          "the request is longer than the buffer");
  call.in.Zeros(1);
  return call.in.U32();
}

// Braces make the three reads run from left to right, as the record has them: area, offset,
// length. Parentheses of a function call would not promise that order.
Place TakePlace(Unpacker& in) { return {{in.U16(), in.U32()}, in.U32()}; }

// Takes the project id off the end of the request.
bool ForThisProject(Call& call) {
  // Right only once all records have been read. An id of 0 never matches, and a mismatch is
  // answered rather than thrown, so that the client can learn its symbols are out of date.
  const uint32_t id = call.in.U32();
  Require(call.in.empty(), "bytes are left over");
  return id != 0 && id == call.state.project.id;
}

// A user may ask for any direct address, but no symbol leads outside the data.
bool Reaches(const State& state, const Place& place) {
  const bool held = state.image.Holds(place);
  // Outside the image, a marker, input or output address yields false, while one in kData or above
  // throws Malformed.
  Require(held || place.at.area < kData, "an address lies outside the project's data");
  return held;
}

bool IsValid(const State& state, const Place& place) {
  return Reaches(state, place) && std::ranges::none_of(state.invalid, [&](const Address& invalid) {
           // One unsigned comparison checks both ends. For 4 octets at offset 4, an invalid 6
           // gives 2 and hits, 8 gives 4 and misses, and 3 wraps round to a huge number and misses
           // too.
           return invalid.area == place.at.area &&
                  invalid.offset - place.at.offset < place.octets();
         });
}

void ReadVariables(Call& call) {
  const uint32_t count = BeginRecords(call);
  // A second cursor on the records. The first pass only moves call.in on to the project id behind
  // them, which must be checked before any value goes into the reply.
  Unpacker records = call.in;
  for (uint32_t i = 0; i < count; ++i) TakePlace(call.in);
  if (!ForThisProject(call)) {
    call.out.U16(kSymbolsChanged);
    return;
  }
  call.out.U16(kDone).U32(call.options.timestamp);
  for (uint32_t i = 0; i < count; ++i) {
    const Place place = TakePlace(records);
    // The 1 is the flag ahead of each value. A reply begins with 6 bytes, so one DINT makes it 6 +
    // 1 + 4 = 11. The 64-bit sum can't wrap on a huge length.
    Require(uint64_t{place.octets()} + 1 + call.out.size() <= call.options.buffer_size,
            "the reply would be longer than the buffer");
    if (IsValid(call.state, place)) {
      call.state.image.Read(place, call.out.U8(1));
    } else {
      // As many zeros as the value would have had, so that the records behind it stay where the
      // client expects them.
      call.out.U8(0).Fill(place.octets());
    }
  }
}

// All or nothing.
Result WriteVariables(Call& call) {
  // Holds the writes back until the id and every address have passed; a refusal at the last record
  // thus leaves the image untouched.
  std::vector<std::pair<Place, OctetView>> writes;
  for (uint32_t left = BeginRecords(call); left > 0; --left) {
    const Place place = TakePlace(call.in);
    writes.emplace_back(place, call.in.Raw(place.octets()));
  }
  if (!ForThisProject(call)) return kSymbolsChanged;
  for (const auto& [place, value] : writes) {
    if (!Reaches(call.state, place)) return kFailed;
  }
  for (const auto& [place, value] : writes) call.state.image.Write(place, value);
  return kDone;
}

}  // namespace

bool ServeProject(uint8_t service, Call& call) {
  switch (service) {
    case kLogin:
      Login(call);
      return true;
    case kLogout:
      Done(call);
      return true;
    case kStop:
    case kRun:
      // Comes first because it throws on leftover bytes, and then the run state must not have
      // changed.
      Done(call);
      call.state.run_state = service == kRun ? kRunning : kStopped;
      return true;
    case kRunState:
      Done(call).U8(call.state.run_state);
      return true;
    case kIdentity:
      Identify(call);
      return true;
    case kReadVariables:
      ReadVariables(call);
      return true;
    case kWriteVariables:
      call.out.U16(WriteVariables(call));
      return true;
    case kReload:
      Reload(call);
      return true;
    case kEcho:
      call.out.U16(kDone).Raw(call.in.Rest());
      return true;
    default:
      return false;
  }
}

}  // namespace obrinda::peers::v2
