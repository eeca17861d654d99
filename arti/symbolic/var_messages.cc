#include "arti/symbolic/var_messages.h"

#include <algorithm>
#include <utility>

#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace obrinda::symbolic {
namespace {

constexpr uint32_t kRequestHeaderSize = 6;
constexpr uint32_t kReplyHeaderSize = 6;
constexpr uint32_t kAddressSize = 10;
constexpr uint32_t kValidFlagSize = 1;
constexpr uint32_t kProjectIdSize = 4;

int32_t ErrorOf(ByteReader& reply, int32_t failure) {
  const uint16_t result = reply.U16();
  if (result == arti::kControllerHasOtherProject) return SYMARTI_SYMBOLS_CHANGED;
  return reply.ok() && result == arti::kControllerDone ? 0 : failure;
}

// The value bytes that one more record can carry in a block that has these sizes so far.
uint32_t Room(bool reading, uint32_t buffer_size, uint32_t request_size, uint32_t reply_size) {
  const int64_t usable = int64_t{buffer_size} - kProjectIdSize;
  const int64_t in_request = usable - request_size - kAddressSize;
  const int64_t in_reply = usable - reply_size - kValidFlagSize;
  if (in_request < 0) return 0;
  return static_cast<uint32_t>(std::max<int64_t>(reading ? in_reply : in_request, 0));
}

}  // namespace

ByteView Blocks::request(size_t block) const {
  return ByteView(requests_).subspan(blocks_[block].request_start, blocks_[block].request_size);
}

std::span<const Blocks::Piece> Blocks::PiecesOf(const Block& block) const {
  return std::span(pieces_).subspan(block.first_piece, block.piece_count);
}

int32_t Blocks::Build(Service service, std::vector<Variable> variables, const BlockFormat& format,
                      bool single_message) {
  uint64_t total = 0;
  for (const Variable& variable : variables) total += ByteCount(variable.size);
  if (total > kMaxListBytes) return ARTI_ERR_MEMORYFATAL;

  order_ = format.order;
  variables_ = std::move(variables);
  if (const int32_t error = Cut(service, format.buffer_size, single_message)) return error;
  Encode(service, format.project_id);
  return 0;
}

// Only a value that no block could take is split, and then between two of its elements.
int32_t Blocks::Cut(Service service, uint32_t buffer_size, bool single_message) {
  const bool reading = service == Service::kReadVariables;
  const int32_t too_large = reading ? SYMARTI_BLOCK_TOO_SMALL : SYMARTI_VALUE_TOO_LARGE;
  const int32_t too_many = reading ? SYMARTI_BLOCK_TOO_SMALL : SYMARTI_WRITE_INCONSISTENT;
  const uint32_t empty_room = Room(reading, buffer_size, kRequestHeaderSize, kReplyHeaderSize);

  pieces_.reserve(variables_.size());
  OpenBlock();
  for (uint32_t index = 0; index < variables_.size(); ++index) {
    const uint32_t bytes = ByteCount(variables_[index].size);
    const uint32_t unit = ByteCount(variables_[index].swap_unit);
    const bool split = bytes > empty_room;
    for (uint32_t start = 0;; OpenBlock()) {
      const Block& block = blocks_.back();
      const uint32_t room = Room(reading, buffer_size, block.request_size, block.reply_size);
      if (bytes - start <= room) {
        AddPiece(service, {index, start, bytes - start});
        break;
      }
      if (single_message) return split ? too_large : too_many;
      const uint32_t length = split ? room / unit * unit : 0;
      if (length == 0 && block.piece_count == 0) return too_large;
      if (pieces_.size() - index >= kMaxCuts) return ARTI_ERR_MEMORYFATAL;
      if (length != 0) AddPiece(service, {index, start, length});
      start += length;
    }
  }
  return 0;
}

void Blocks::OpenBlock() {
  blocks_.push_back({.first_piece = static_cast<uint32_t>(pieces_.size()),
                     .request_size = kRequestHeaderSize,
                     .reply_size = kReplyHeaderSize});
}

void Blocks::AddPiece(Service service, const Piece& piece) {
  pieces_.push_back(piece);
  Block& block = blocks_.back();
  ++block.piece_count;
  block.request_size += kAddressSize;
  if (service == Service::kReadVariables) {
    block.reply_size += kValidFlagSize + piece.length;
  } else {
    block.request_size += piece.length;
  }
}

void Blocks::Encode(Service service, uint32_t project_id) {
  uint32_t total = 0;
  for (Block& block : blocks_) {
    block.request_start = total;
    block.request_size += kProjectIdSize;
    total += block.request_size;
  }
  requests_.resize(total);

  ByteWriter out(requests_, order_);
  for (const Block& block : blocks_) {
    out.U8(static_cast<uint8_t>(service)).U8(0).U32(block.piece_count);
    for (const Piece& piece : PiecesOf(block)) {
      const Variable& variable = variables_[piece.variable];
      out.U16(variable.area).U32(variable.offset + piece.start);
      out.U32(variable.size != 0 ? piece.length : 0);
      if (service == Service::kWriteVariables) out.Zeros(piece.length);
    }
    out.U32(project_id);
  }
}

bool Blocks::Swap(ByteSpan bytes, const Variable& variable) const {
  const size_t unit = variable.swap_unit;
  if (order_ == kHostOrder || unit <= 1) return true;
  if (bytes.size() % unit != 0) return false;
  for (size_t at = 0; at < bytes.size(); at += unit) std::ranges::reverse(bytes.subspan(at, unit));
  return true;
}

size_t ReadBlocks::largest_reply() const {
  return std::ranges::max(blocks_, {}, &Block::reply_size).reply_size;
}

uint32_t ReadBlocks::CompleteAfter(size_t block) const {
  if (block + 1 == blocks_.size()) return static_cast<uint32_t>(variables_.size());
  return pieces_[blocks_[block + 1].first_piece].variable;
}

int32_t ReadBlocks::Unpack(size_t block, ByteView reply, VarValues& values) {
  ByteReader in(reply, order_);
  if (const int32_t error = ErrorOf(in, SYMARTI_READ_FAILED)) return error;
  const uint32_t word = in.U32();
  if (reply.size() != reply_size(block)) in.Fail();

  for (const Piece& piece : PiecesOf(blocks_[block])) {
    const bool flagged = in.U8() != 0;
    const ByteView bytes = in.Bytes(piece.length);
    split_valid_ = flagged && (piece.start == 0 || split_valid_);
    VarValue& value = values[piece.variable];
    value.valid = 0;
    if (!split_valid_) continue;

    const ByteSpan whole = values.data(piece.variable);
    const ByteSpan target = whole.subspan(piece.start, piece.length);
    std::ranges::copy(bytes, target.begin());
    if (!Swap(target, variables_[piece.variable])) return SYMARTI_SWAP_ERROR;
    value.word = word;
    if (piece.start + piece.length == whole.size()) value.valid = 1;
  }
  return 0;
}

int32_t WriteBlocks::Fill(const void* const* values) {
  for (const Block& block : blocks_) {
    size_t position = block.request_start + kRequestHeaderSize;
    for (const Piece& piece : PiecesOf(block)) {
      const auto* value = static_cast<const uint8_t*>(values[piece.variable]);
      if (value == nullptr) return SYMARTI_BAD_PARAMETER;
      const ByteSpan target = ByteSpan(requests_).subspan(position + kAddressSize, piece.length);
      std::copy_n(value + piece.start, piece.length, target.begin());
      if (!Swap(target, variables_[piece.variable])) return SYMARTI_SWAP_ERROR;
      position += kAddressSize + piece.length;
    }
  }
  return 0;
}

int32_t WriteBlocks::Judge(ByteView reply) const {
  ByteReader in(reply, order_);
  return ErrorOf(in, SYMARTI_WRITE_FAILED);
}

}  // namespace obrinda::symbolic
