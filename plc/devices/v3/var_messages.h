// The requests and replies of service group 9 by which variables are read and written. Values keep
// the controller's layout. Nothing that a read or a write uses allocates.
#pragma once

#include <optional>
#include <vector>

#include "obrinda/symbol.h"
#include "plc/devices/v3/service_frame.h"
#include "plc/devices/v3/symbol_table.h"

namespace obrinda::v3 {

inline constexpr Service kDefineList{9, 1};
inline constexpr Service kDeleteList{9, 2};
inline constexpr Service kReadList{9, 3};
inline constexpr Service kWriteValues{9, 4};

enum ListFlag : uint32_t { kFlagBigEndianClient = 0x1, kFlagChangesOnly = 0x4 };
inline constexpr uint32_t kClientFlags = kHostOrder == ByteOrder::kBig ? kFlagBigEndianClient : 0u;

inline constexpr uint32_t kNoListHandle = 0xFFFFFFFF;

// The node and the area entry by which a variable is defined with address resolution.
struct VarAddress {
  const VarDescription* variable;
  const V3AreaEntry* area;
};

struct V3VarInfo {
  // The controller's list has no place for such a variable.
  bool placeholder() const { return kind == kClassNone; }

  uint32_t kind = 0;
  uint32_t size = 0;
  uint32_t id = 0;  // By which a changed value is reported.
};

struct Definition {
  struct Variable {
    std::optional<V3VarInfo> info;
    uint16_t error = 0;
  };

  uint32_t handle = kNoListHandle;
  std::optional<uint32_t> flags;
  uint16_t result = 0;      // Of the list as a whole.
  uint16_t last_error = 0;  // Of the list or of a variable.
  bool cut_short = false;   // The controller took only the variables that it answered.
  std::vector<Variable> variables;
};

// Each takes variables from the front for as long as they fit, and answers how many.
uint32_t EncodeDefinition(Request& request, uint32_t flags, std::span<const char* const> names);
uint32_t EncodeDefinition(Request& request, uint32_t flags, std::span<const VarAddress> addresses);
std::optional<Definition> DecodeDefinition(const Reply& reply);

void EncodeDeletion(Request& request, uint32_t handle);
// The controller's result.
std::optional<uint16_t> DecodeDeletion(const Reply& reply);

void EncodeRead(Request& request, uint32_t handle, uint32_t list_flags, bool changes_only);

// A tag of the reply to a read or a write.
struct ReplyItem {
  enum Kind : uint8_t { kResult, kVariableResult, kValue, kChangedId };

  Kind kind;
  uint32_t number;  // The result, the value's quality or the variable's id.
  ByteView value;   // With the fill behind it.
};

// Empty at the end of the reply, and where it does not fit.
std::optional<ReplyItem> NextReadItem(TagWalk& tags);
// Results only.
std::optional<ReplyItem> NextWriteItem(TagWalk& tags);

// A write begins with one of these two. Values follow in the list's order, or each behind a name.
void EncodeListWrite(Request& request, uint32_t handle);
void EncodeNamedWrite(Request& request);
void EncodeValue(Request& request, ByteView value);
// Texts are cut to fit the symbol, and terminated. Without a symbol the value is empty.
void EncodeNamedValue(Request& request, std::string_view name, const SymbolListEntry* symbol,
                      const void* value);

}  // namespace obrinda::v3
