// The requests that read and write variables, cut to the communication buffer, and their replies.
// They are built once for a list; a read then only copies values out, and a write copies them in.
#pragma once

#include <vector>

#include "arti/client/service_messages.h"
#include "obrinda/symarti.h"
#include "support/byte_order.h"
#include "support/var_values.h"

namespace obrinda::symbolic {

// Sizes come from the symbol file and the buffer size from the controller, so both have limits: on
// the values of one list together, and on the cuts that splitting them takes.
inline constexpr size_t kMaxListBytes = size_t{64} << 20;
inline constexpr size_t kMaxCuts = size_t{1} << 20;

// A bit travels as one byte.
constexpr uint32_t ByteCount(uint32_t size) { return size != 0 ? size : 1; }

struct Variable {
  uint16_t area = 0;
  uint8_t swap_unit = 0;
  uint32_t offset = 0;
  uint32_t size = 0;  // 0 for a bit.
};

struct BlockFormat {
  uint32_t buffer_size = 0;
  ByteOrder order = ByteOrder::kLittle;
  uint32_t project_id = 0;
};

// What reads and writes have in common: the requests, and which bytes of which value each carries.
class Blocks {
 public:
  // 0 until they are built.
  size_t count() const { return blocks_.size(); }
  ByteView request(size_t block) const;
  std::span<const Variable> variables() const { return variables_; }

 protected:
  using Service = arti::Service;

  // One address record: a whole value, or a stretch of one that is split.
  struct Piece {
    uint32_t variable;
    uint32_t start;
    uint32_t length;
  };
  struct Block {
    uint32_t first_piece = 0;
    uint32_t piece_count = 0;
    uint32_t request_start = 0;
    uint32_t request_size = 0;
    uint32_t reply_size = 0;
  };

  // Answers 0 or the error.
  int32_t Build(Service service, std::vector<Variable> variables, const BlockFormat& format,
                bool single_message);
  std::span<const Piece> PiecesOf(const Block& block) const;
  // Between the controller's byte order and ours. False when the bytes are no whole elements.
  bool Swap(ByteSpan bytes, const Variable& variable) const;

  ByteOrder order_ = ByteOrder::kLittle;
  std::vector<Variable> variables_;
  std::vector<Piece> pieces_;
  std::vector<Block> blocks_;
  ByteVector requests_;

 private:
  int32_t Cut(Service service, uint32_t buffer_size, bool single_message);
  void OpenBlock();
  void AddPiece(Service service, const Piece& piece);
  void Encode(Service service, uint32_t project_id);
};

class ReadBlocks : public Blocks {
 public:
  int32_t Build(std::vector<Variable> variables, const BlockFormat& format, bool single_message) {
    return Blocks::Build(Service::kReadVariables, std::move(variables), format, single_message);
  }

  size_t reply_size(size_t block) const { return blocks_[block].reply_size; }
  size_t largest_reply() const;
  // The number of values that are complete once this block is in.
  uint32_t CompleteAfter(size_t block) const;

  // Takes the replies in the order of the blocks, into one record for each variable. Answers 0 or
  // the error. A reply of the wrong length is no error, but none of its values is valid.
  int32_t Unpack(size_t block, ByteView reply, VarValues& values);

 private:
  bool split_valid_ = false;  // Every piece so far of the value that is being put together.
};

class WriteBlocks : public Blocks {
 public:
  int32_t Build(std::vector<Variable> variables, const BlockFormat& format, bool single_message) {
    return Blocks::Build(Service::kWriteVariables, std::move(variables), format, single_message);
  }

  // Both answer 0 or the error.
  int32_t Fill(const void* const* values);
  int32_t Judge(ByteView reply) const;
};

}  // namespace obrinda::symbolic
