#include "components/cmpcommunicationlib/cmpcommunicationlib.h"

#include "components/cm/component.h"
#include "support/byte_reader.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(AddrEquals),
    OBRINDA_FUNCTION(AddrEqualsBuffer),
    OBRINDA_FUNCTION(CopyAddrToBuffer),
};
constexpr Component kCmpCommunicationLib{.id = ComponentId::kCmpCommunicationLib, .api = kApi};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpCommunicationLib__Entry(ComponentInitRecord* record) {
  return Attach<kCmpCommunicationLib>(record);
}

int32_t AddrEquals(NodeAddress first, NodeAddress second) { return first == second ? 1 : 0; }

int32_t AddrEqualsBuffer(NodeAddress address, const uint16_t* words, uint32_t word_count) {
  if (word_count != address.word_count || (words == nullptr && word_count != 0)) return 0;
  return std::ranges::equal(address.bytes(), AsBytes(words, size_t{2} * word_count)) ? 1 : 0;
}

ResultCode CopyAddrToBuffer(uint16_t* destination, uint32_t* count, const uint16_t* words,
                            uint32_t word_count) {
  if (count == nullptr || *count < word_count) return ERR_PARAMETER;
  if (word_count != 0) {
    if (destination == nullptr || words == nullptr) return ERR_PARAMETER;
    std::memmove(destination, words, size_t{2} * word_count);
  }
  *count = word_count;
  return ERR_OK;
}

std::string AddressText(const NodeAddress& address) {
  std::string text;
  for (ByteReader in(address.bytes(), ByteOrder::kBig); !in.empty();) {
    text += Format("%s%04x", text.empty() ? "" : ":", in.U16());
  }
  return text;
}

}  // namespace obrinda
