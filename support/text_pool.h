// Many small texts that live and die together, such as the names of a symbol table.
#pragma once

#include <forward_list>
#include <string_view>
#include <vector>

namespace obrinda {

// The texts lie back to back in large blocks, and stay in place also when the pool is moved.
class TextPool {
 public:
  TextPool() = default;
  TextPool(TextPool&&) = default;
  TextPool& operator=(TextPool&&) = default;

  // A terminated copy.
  const char* Keep(std::string_view text);
  // Takes over the other's texts.
  void Merge(TextPool&& other) { blocks_.splice_after(blocks_.before_begin(), other.blocks_); }

 private:
  // The newest comes first. None grows beyond its first capacity.
  std::forward_list<std::vector<char>> blocks_;
};

}  // namespace obrinda
