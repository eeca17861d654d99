// CPLCComBase3: writing variables. A write succeeds only when the controller has taken every value.
#include "plc/devices/v3/com_base3.h"
#include "plc/devices/v3/var_list.h"

namespace obrinda {
namespace {

// Writes values to the controller either through the handles of a variable list or by variable
// name. Both ways build a kWriteValues request and have WriteResult boil the reply down to one
// error code. A list goes out as one request per part, in which EncodePart leaves out
// placeholders; names are packed into as many requests as they need.
void EncodePart(v3::Request& request, const v3::V3VarList& list, const v3::VarListPart& part,
                const void* const* values) {
  v3::EncodeListWrite(request, part.handle);
  for (uint32_t i = part.first; i < part.end; ++i) {
    if (!list.placeholder(i)) v3::EncodeValue(request, AsBytes(values[i], list.size(i)));
  }
}

}  // namespace

// The last refusal in the reply; ERR_FAILED for a reply that can't be read.
int32_t CPLCComBase3::WriteResult(const char* operation, const v3::Reply& reply) const {
  int32_t result = ERR_OK;
  v3::TagWalk tags(reply);
  while (const auto item = v3::NextWriteItem(tags)) {
    // An accepted item leaves an earlier refusal standing: results of 5, ERR_OK, 7, ERR_OK give 7.
    if (item->number == ERR_OK) continue;
    result = static_cast<int32_t>(item->number);
    TraceLine("CPLCComBase3: %s[TAG_IECVARACC_%s] failed: Result=%d", operation,
              item->kind == v3::ReplyItem::kResult ? "RESULT" : "VAR_RESULT", result);
  }
  // Checked ahead of the result, so a reply that breaks off gives ERR_FAILED even if a refusal was
  // read from it.
  if (!tags.ok()) return ERR_FAILED;
  return result != ERR_OK ? result : v3::DecodeRefusal(reply);
}

DeviceResult CPLCComBase3::WriteVarList(DeviceVarList* list, const void* const* values) {
  TraceLine("CPLCComBase3: ->WriteVarList() hVarList = 0x%p", list);
  auto* own = static_cast<v3::V3VarList*>(list);
  if (own == nullptr || values == nullptr || !WriteParts(*own, values)) {
    TraceFailedStep("CPLCComBase3: <-WriteVarList() failed: hVarList = 0x%p", list);
    return kDeviceFailed;
  }
  TraceLine("CPLCComBase3: <-WriteVarList() successful: hVarList = 0x%p", list);
  return kDeviceOk;
}

bool CPLCComBase3::WriteParts(v3::V3VarList& list, const void* const* values) {
  bool all_known = true;
  // Looks through the whole list before anything is sent, so a missing value fails with nothing
  // written. An entry that has_value denies doesn't stop the others; it only turns the final
  // answer to false.
  for (uint32_t i = 0; i < list.total(); ++i) {
    if (list.has_value(i) && values[i] == nullptr) return false;
    all_known = all_known && list.has_value(i);
  }
  for (const v3::VarListPart& part : list.parts()) {
    if (part.handle == v3::kNoListHandle) return false;
    const v3::Reply reply = Call(v3::kWriteValues, EncodePart, list, part, values);
    // Later parts are not sent after a refusal, and earlier ones are not taken back.
    if (WriteResult("WriteVarList", reply) != ERR_OK) return false;
  }
  return all_known;
}

DeviceResult CPLCComBase3::WriteVars(const char* const* names, uint32_t count,
                                     const void* const* values) {
  TraceLine("CPLCComBase3: ->WriteVars()");
  // With a count of 0 both arrays may be null: WriteByName then sends nothing and returns ERR_OK.
  const bool given = count == 0 || (AllGiven(names, count) && AllGiven(values, count));
  const int32_t result = given ? WriteByName({names, count}, values) : ERR_PARAMETER;
  if (result != ERR_OK) {
    TraceFailedStep("CPLCComBase3: <-WriteVars() failed: iResult=%d", result);
    return kDeviceFailed;
  }
  TraceLine("CPLCComBase3: <-WriteVars() successful");
  return kDeviceOk;
}

int32_t CPLCComBase3::WriteByName(std::span<const char* const> names, const void* const* values) {
  int32_t result = ERR_OK;
  // If three of five names fit, the first request carries 0 to 2 and the next begins at 3.
  for (size_t next = 0; next < names.size();) {
    v3::Request request = Begin(v3::kWriteValues);
    v3::EncodeNamedWrite(request);
    const size_t first = next;
    for (; next < names.size(); ++next) {
      const SymbolListEntry* symbol = FindSymbol(names[next]);
      const auto encode = [&] { v3::EncodeNamedValue(request, names[next], symbol, values[next]); };
      if (!request.TryToAdd(encode)) break;
      // Its size is unknown, so none of the value goes out, however the controller takes that.
      if (symbol == nullptr) result = ERR_NO_OBJECT;
    }
    // A value that doesn't fit even as the first of a request would keep this loop going for ever.
    if (next == first) return ERR_FAILED;

    const v3::Reply reply = Send(request);
    if (!reply.answered()) return ERR_FAILED;
    // A refusal is kept while the remaining names still go out; only a missing answer ends the
    // write early.
    if (const int32_t refusal = WriteResult("WriteVars", reply); refusal != ERR_OK) {
      result = refusal;
    }
  }
  return result;
}

}  // namespace obrinda
