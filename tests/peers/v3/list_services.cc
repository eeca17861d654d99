// Variable lists, and writes by name. A reply's result comes last, behind what it speaks of.
#include "tests/peers/v3/services.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint32_t kTagHandle = 0x10;
constexpr uint32_t kTagFlags = 0x13;
constexpr uint32_t kTagResult = 0x14;
constexpr uint32_t kTagCount = 0x18;
constexpr uint32_t kTagName = 0x19;
constexpr uint32_t kTagInfo = 0x1B;
constexpr uint32_t kTagDefinitionError = 0x1C;
constexpr uint32_t kTagValue = 0x1D;
constexpr uint32_t kTagNewValue = 0x1E;
constexpr uint32_t kTagChangedId = 0x1F;
constexpr uint32_t kTagVariableResult = 0x20;
constexpr uint32_t kTagNameToWrite = 0x21;
constexpr uint32_t kTagAreaEntry = 0x38;
constexpr uint32_t kTagAddress = 0x41;

constexpr uint32_t kChangesOnly = 4;
constexpr uint32_t kVariableKind = 1;
constexpr size_t kSealSize = 16;
// A header, two 32-bit tags and the result.
constexpr size_t kFrameSize = kHeaderSize + 2 * 8 + kResultTagSize;

// What a variable takes in the longest message about its list: the reply to a read of changes.
size_t RoomFor(const ListEntry& entry) {
  constexpr size_t kIdAndQuality = 16;
  return kIdAndQuality + (entry.error == kOk ? Padded(entry.place.size) : 0);
}

Blemish BlemishAt(const State& state, const Place& place) {
  for (const Blemish& blemish : state.blemishes) {
    if (blemish.place.Overlaps(place) && (blemish.quality != 0 || blemish.result != kOk)) {
      return blemish;
    }
  }
  return {};
}

uint16_t Obstacle(const State& state, const ListEntry& entry, Access needed) {
  if (entry.error != kOk) return entry.error;
  if ((entry.place.access & needed) != needed) return kNoRights;
  return BlemishAt(state, entry.place).result;
}

ListEntry EntryAt(const std::optional<Place>& place) {
  return place ? ListEntry{.place = *place} : ListEntry{.error = kNoSuchObject};
}

uint32_t Flags(RequestReader& in, uint32_t known) {
  const uint32_t flags = in.U32(kTagFlags);
  Require((flags & ~known) == 0, "unknown flags");
  return flags;
}

std::vector<ListEntry> ReadNames(Call& call, uint32_t count) {
  std::vector<ListEntry> entries;
  while (!call.in.empty()) {
    entries.push_back(EntryAt(call.state.image.Find(call.in.SizedText(kTagName))));
  }
  Require(entries.size() == count, "the count is not that of the names");
  return entries;
}

uint32_t ReadAreaEntry(Call& call) {
  Unpacker entry = call.in.Data(kTagAreaEntry);
  const uint32_t interface = entry.U32();
  const OctetView seal = entry.Raw(kSealSize);
  entry.End();
  if (std::ranges::equal(seal, AreaSeal(call.state, interface))) return interface;
  Require(call.state.generation > 1, "the area entry is not one that was given out");
  throw Refusal{kProjectChanged};
}

// Clients count the variables for which they have no address, and leave them out.
std::vector<ListEntry> ReadAddresses(Call& call, uint32_t count) {
  std::vector<ListEntry> entries;
  uint32_t interface = 0;
  while (!call.in.empty()) {
    if (entries.empty() || call.in.NextIs(kTagAreaEntry)) interface = ReadAreaEntry(call);
    Unpacker address = call.in.Data(kTagAddress);
    const uint32_t area = address.U32();
    const uint32_t offset = address.U32();
    const auto place = call.state.image.Find(interface, area, offset, address.U32());
    address.End();
    Require(place.has_value(), "an address lies outside the areas of its interface");
    entries.push_back(EntryAt(place));
  }
  Require(entries.size() <= count, "the count is below that of the addresses");
  return entries;
}

// Keeps as many entries as can be read and written in one message; false when that is not all.
bool Admit(Call& call, std::vector<ListEntry>& entries) {
  const size_t room = call.channel.buffer_size - kFrameSize;
  size_t used = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    ListEntry& entry = entries[i];
    entry.id = call.state.next_variable_id++;
    entry.error =
        RoomFor(entry) > room ? uint16_t{kTooLarge} : Obstacle(call.state, entry, kNoAccess);
    used += RoomFor(entry);
    if (used > room || i == call.options.variables_per_list) {
      entries.resize(i);
      return false;
    }
  }
  return true;
}

void DefineList(Call& call) {
  List list{.generation = call.state.generation, .flags = Flags(call.in, kChangesOnly)};
  const uint32_t count = call.in.U32(kTagCount);
  list.entries = call.in.NextIs(kTagName) ? ReadNames(call, count) : ReadAddresses(call, count);
  const bool whole = Admit(call, list.entries);

  const uint32_t handle = call.state.lists.Add(call.channel, std::move(list));
  const List& defined = call.state.lists.At(handle);
  call.out.U32Tag(kTagHandle, handle);
  call.out.U32Tag(kTagFlags, defined.flags);
  for (const ListEntry& entry : defined.entries) {
    if (entry.error != kOk) {
      call.out.U16Tag(kTagDefinitionError, entry.error);
    } else {
      call.out.Open(kTagInfo).U32(kVariableKind).U32(entry.place.size).U32(entry.id);
      call.out.Close();
    }
  }
  call.out.U16Tag(kTagResult, whole ? kOk : kMoreFollow);
}

void DeleteList(Call& call) {
  const uint32_t handle = call.in.U32(kTagHandle);
  call.in.End();
  call.state.lists.Take(handle);
  call.out.U16Tag(kTagResult, kOk);
}

List& CurrentList(Call& call) {
  List& list = call.state.lists.At(call.in.U32(kTagHandle));
  if (list.generation != call.state.generation) throw Refusal{kProjectChanged};
  return list;
}

void ReadEntry(Call& call, ListEntry& entry, bool changes_only, bool remember) {
  // Clients hold a placeholder for it, and expect nothing.
  if (entry.error == kTooLarge) return;
  if (const uint16_t obstacle = Obstacle(call.state, entry, kReadOnly); obstacle != kOk) {
    entry.sent.reset();
    if (changes_only && entry.error == kOk) call.out.U32Tag(kTagChangedId, entry.id);
    if (!changes_only || entry.error == kOk) call.out.U16Tag(kTagVariableResult, obstacle);
    return;
  }
  const OctetView value = call.state.image.Memory(entry.place);
  const uint32_t quality = BlemishAt(call.state, entry.place).quality;
  if (quality != 0) entry.sent.reset();
  if (changes_only) {
    if (entry.sent && std::ranges::equal(*entry.sent, value)) return;
    call.out.U32Tag(kTagChangedId, entry.id);
  }
  call.out.Open(kTagValue).U32(quality).Raw(value);
  call.out.Close();
  if (remember && quality == 0) entry.sent.emplace(value.begin(), value.end());
}

void ReadList(Call& call) {
  const bool other_mode = call.in.NextIs(kTagFlags);
  const uint32_t flags = other_mode ? Flags(call.in, kChangesOnly) : 0;
  List& list = CurrentList(call);
  call.in.End();
  Require(!other_mode || flags != list.flags, "the flags repeat those of the list");

  const bool changes_only = (list.flags == kChangesOnly) != other_mode;
  const bool remember = changes_only || list.flags == kChangesOnly;
  for (ListEntry& entry : list.entries) ReadEntry(call, entry, changes_only, remember);
  call.out.U16Tag(kTagResult, kOk);
}

struct Write {
  ListEntry entry;
  OctetView value;
};

OctetView NewValue(RequestReader& in) {
  Unpacker content = in.Data(kTagNewValue);
  const OctetView value = content.Raw(content.U32());
  content.End(kMostFill);
  return value;
}

// For a variable that the definition refused, clients may send an empty value or none.
std::vector<Write> ReadListWrites(Call& call) {
  std::vector<Write> writes;
  for (const ListEntry& entry : CurrentList(call).entries) {
    if (entry.error != kOk) {
      RequestReader ahead = call.in;
      if (ahead.empty() || !NewValue(ahead).empty()) continue;
    }
    const OctetView value = NewValue(call.in);
    Require(entry.error != kOk || value.size() == entry.place.size, "a value has the wrong size");
    writes.push_back({{.place = entry.place, .error = entry.error}, value});
  }
  return writes;
}

std::vector<Write> ReadNamedWrites(Call& call) {
  std::vector<Write> writes;
  do {
    const auto place = call.state.image.Find(call.in.Text(kTagNameToWrite, kAt0));
    writes.push_back({EntryAt(place), NewValue(call.in)});
  } while (!call.in.empty());
  return writes;
}

void WriteValues(Call& call) {
  Flags(call.in, 0);
  const auto writes = call.in.NextIs(kTagHandle) ? ReadListWrites(call) : ReadNamedWrites(call);
  call.in.End();
  for (const auto& [entry, value] : writes) {
    uint16_t result = Obstacle(call.state, entry, kWriteOnly);
    if (result == kOk && value.size() != entry.place.size) result = kBadParameter;
    if (result == kOk) std::ranges::copy(value, call.state.image.Memory(entry.place).begin());
    call.out.U16Tag(kTagVariableResult, result);
  }
  call.out.U16Tag(kTagResult, kOk);
}

constexpr ServiceRow kServices[] = {
    {kReadList, ReadList, RefuseWith<kTagResult>},
    {kWriteValues, WriteValues, RefuseWith<kTagResult>},
    {kDefineList, DefineList, RefuseWith<kTagResult>},
    {kDeleteList, DeleteList, RefuseWith<kTagResult>},
};

}  // namespace

std::span<const ServiceRow> ListServices() { return kServices; }

}  // namespace obrinda::peers::v3
