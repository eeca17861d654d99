#include "plc/devices/v3/var_messages.h"

#include <utility>

namespace obrinda::v3 {
namespace {

enum Tag : uint32_t {
  kTagListHandle = 0x10,
  TAG_IECVARACC_FLAGS = 0x13,
  TAG_IECVARACC_RESULT = 0x14,
  kTagVariableCount = 0x18,
  kTagVariableName = 0x19,
  kTagVariableInfo = 0x1B,
  TAG_IECVARACC_VAR_ERROR = 0x1C,
  TAG_IECVARACC_VAR_READ = 0x1D,
  kTagValueToWrite = 0x1E,
  kTagChangedId = 0x1F,
  TAG_IECVARACC_VAR_RESULT = 0x20,
  kTagNameToWrite = 0x21,
  kTagAreaEntry = 0x38,
  kTagAddress = 0x41,
};

// The most that a name's tag adds to the name: its head, the size and the fill.
constexpr size_t kNameTagReserve = 11;
constexpr V3VarInfo kPlaceholder{.kind = kClassNone, .size = 0xFFFFFFFF, .id = 0xFFFFFFFF};

// `add` writes the variable of an index, and says whether there was room for it.
template <typename Add>
uint32_t EncodeVariables(Request& request, uint32_t flags, size_t count, Add add) {
  request.U32Tag(TAG_IECVARACC_FLAGS, flags);
  const ByteSpan count_field = request.ReserveU32Tag(kTagVariableCount);
  uint32_t taken = 0;
  while (taken < count && add(taken)) ++taken;
  request.Fill(count_field, taken);
  return taken;
}

// The characters that leave room for a terminator in `size` bytes. Reads no further than those.
template <typename Character>
ByteView TextToFit(const void* text, uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(text);
  size_t length = 0;
  while (length + 2 * sizeof(Character) <= size && Load<Character>(bytes + length) != 0) {
    length += sizeof(Character);
  }
  return {bytes, length};
}

void EncodeFilledValue(Request& request, ByteView value, uint32_t size) {
  request.Open(kTagValueToWrite).U32(size).Bytes(value);
  request.Zeros(size - value.size()).Close(kTagValueToWrite);
}

std::optional<ReplyItem> DecodeResult(TagWalk& tags) {
  if (tags.id() == TAG_IECVARACC_RESULT) return {{ReplyItem::kResult, tags.content().U16()}};
  if (tags.id() != TAG_IECVARACC_VAR_RESULT) return std::nullopt;
  return {{ReplyItem::kVariableResult, tags.content().U16()}};
}

}  // namespace

uint32_t EncodeDefinition(Request& request, uint32_t flags, std::span<const char* const> names) {
  return EncodeVariables(request, flags, names.size(), [&](size_t index) {
    const std::string_view name = names[index];
    return request.room() >= name.size() + 1 + kNameTagReserve &&
           request.SizedTextTag(kTagVariableName, name).ok();
  });
}

uint32_t EncodeDefinition(Request& request, uint32_t flags, std::span<const VarAddress> addresses) {
  return EncodeVariables(request, flags, addresses.size(), [&](size_t index) {
    const VarDescription& variable = *addresses[index].variable;
    const V3AreaEntry* area = addresses[index].area;
    return request.TryToAdd([&] {
      if (index == 0 || area != addresses[index - 1].area) {
        request.Open(kTagAreaEntry).U32(area->type_interface).Bytes(area->bytes);
        request.Close(kTagAreaEntry);
      }
      request.Open(kTagAddress).U32(variable.area).U32(variable.offset).U32(variable.size);
      request.Close(kTagAddress);
    });
  });
}

std::optional<Definition> DecodeDefinition(const Reply& reply) {
  Definition definition;
  TagWalk tags(reply);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    switch (tags.id()) {
      case kTagListHandle:
        definition.handle = in.U32();
        break;
      case TAG_IECVARACC_FLAGS:
        definition.flags = in.U32();
        break;
      case TAG_IECVARACC_RESULT:
        if (const uint16_t result = in.U16(); result == kResultMore) {
          definition.cut_short = true;
        } else if (result != ERR_OK) {
          definition.last_error = definition.result = result;
        }
        break;
      case kTagVariableInfo:
        definition.variables.push_back({V3VarInfo{in.U32(), in.U32(), in.U32()}});
        break;
      case TAG_IECVARACC_VAR_ERROR: {
        Definition::Variable& variable = definition.variables.emplace_back();
        variable.error = in.U16();
        if (variable.error != ERR_OK) definition.last_error = variable.error;
        if (variable.error == ERR_BUFFER_SIZE) variable.info = kPlaceholder;
        break;
      }
    }
  }
  return tags.IfOk(std::move(definition));
}

void EncodeDeletion(Request& request, uint32_t handle) { request.U32Tag(kTagListHandle, handle); }

std::optional<uint16_t> DecodeDeletion(const Reply& reply) {
  uint16_t result = ERR_OK;
  TagWalk tags(reply);
  while (tags.Next()) {
    if (tags.id() == TAG_IECVARACC_RESULT && result == ERR_OK) result = tags.content().U16();
  }
  return tags.IfOk(result);
}

void EncodeRead(Request& request, uint32_t handle, uint32_t list_flags, bool changes_only) {
  if (changes_only != ((list_flags & kFlagChangesOnly) != 0)) {
    request.U32Tag(TAG_IECVARACC_FLAGS, list_flags ^ kFlagChangesOnly);
  }
  request.U32Tag(kTagListHandle, handle);
}

std::optional<ReplyItem> NextReadItem(TagWalk& tags) {
  std::optional<ReplyItem> item;
  while (!item && tags.Next()) {
    ByteReader& in = tags.content();
    if (tags.id() == TAG_IECVARACC_VAR_READ) {
      item = {ReplyItem::kValue, in.U32(), in.Rest()};
    } else if (tags.id() == kTagChangedId) {
      item = {ReplyItem::kChangedId, in.U32()};
    } else {
      item = DecodeResult(tags);
    }
  }
  return tags.ok() ? item : std::nullopt;
}

std::optional<ReplyItem> NextWriteItem(TagWalk& tags) {
  std::optional<ReplyItem> item;
  while (!item && tags.Next()) item = DecodeResult(tags);
  return tags.ok() ? item : std::nullopt;
}

void EncodeNamedWrite(Request& request) { request.U32Tag(TAG_IECVARACC_FLAGS, kClientFlags); }

void EncodeListWrite(Request& request, uint32_t handle) {
  request.U32Tag(TAG_IECVARACC_FLAGS, kClientFlags).U32Tag(kTagListHandle, handle);
}

void EncodeValue(Request& request, ByteView value) {
  EncodeFilledValue(request, value, value.size());
}

void EncodeNamedValue(Request& request, std::string_view name, const SymbolListEntry* symbol,
                      const void* value) {
  request.Open(kTagNameToWrite).TerminatedText(name).Close(kTagNameToWrite);
  if (symbol == nullptr) {
    EncodeValue(request, {});
  } else if (symbol->type == TYPE_STRING) {
    EncodeFilledValue(request, TextToFit<uint8_t>(value, symbol->size), symbol->size);
  } else if (symbol->type == TYPE_WSTRING) {
    EncodeFilledValue(request, TextToFit<uint16_t>(value, symbol->size), symbol->size);
  } else {
    EncodeValue(request, AsBytes(value, symbol->size));
  }
}

}  // namespace obrinda::v3
