#include "components/cmpgwclient/connection.h"

#include <algorithm>

namespace obrinda::gw {

ByteSpan cInMessage::Room() {
  constexpr size_t kFirstSize = 8192;
  if (begin_ != 0) std::ranges::copy(unread(), bytes_.begin());
  end_ -= std::exchange(begin_, 0);
  if (end_ == bytes_.size()) bytes_.resize(std::max(2 * end_, kFirstSize));
  return ByteSpan(bytes_).subspan(end_);
}

}  // namespace obrinda::gw
