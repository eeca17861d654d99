#include "support/text_pool.h"

#include <algorithm>

namespace obrinda {
namespace {

constexpr size_t kBlockSize = size_t{16} << 10;

}  // namespace

const char* TextPool::Keep(std::string_view text) {
  if (blocks_.empty() || blocks_.front().capacity() - blocks_.front().size() <= text.size()) {
    blocks_.emplace_front().reserve(std::max(text.size() + 1, kBlockSize));
  }
  std::vector<char>& block = blocks_.front();
  const size_t start = block.size();
  block.insert(block.end(), text.begin(), text.end());
  block.push_back('\0');
  return &block[start];
}

}  // namespace obrinda
