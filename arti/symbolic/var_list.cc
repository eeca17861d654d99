/*
 * Reads and writes a list of symbols over a channel, block by block. Define resolves the indices
 * to variables and builds the request blocks; StartRead or StartWrite then claims the channel,
 * which carries one list's exchange at a time, and sends block 0. FinishRead and FinishWrite take
 * the pending reply and send the next block until none is left, and EndRead or EndWrite stores the
 * result and frees the channel. Some paths take the entry's lock or the list's own while already
 * holding it, so both have to be recursive.
 */
#include "arti/symbolic/var_list.h"

#include <algorithm>
#include <array>
#include <utility>

#include "arti/symbolic/direct_address.h"

namespace obrinda::symbolic {
namespace {

// Empty for a placeholder, whose zeros would address %MX0.0, and for a symbol that is named like an
// address of another size, whose value the caller would give too few bytes or expect too many of.
std::optional<Variable> VariableOf(const SymbolListEntry& symbol) {
  Variable variable{.area = symbol.area,
                    .swap_unit = symbol.swap_unit,
                    .offset = symbol.offset,
                    .size = symbol.size};
  // A name that reads as an address decides area, offset and size, even when the record has no
  // type; the swap unit stays that of the record.
  if (const auto address = ParseDirectAddress(symbol.name)) {
    if (ByteCount(address->size) != ByteCount(symbol.size)) return std::nullopt;
    variable.area = address->area;
    variable.offset = address->offset;
    variable.size = address->size;
  } else if (symbol.type == SYMARTI_NO_TYPE_ID) {
    return std::nullopt;
  }
  return variable;
}

}  // namespace

VarList::~VarList() {
  const Guard guard(entry_->lock);
  if (entry_->last_write == this) entry_->last_write = nullptr;
  if (activity_ == Activity::kNone) return;
  // Marked before Release gives up the channel, so the next list to claim it finds the flag
  // already set.
  entry_->reply_abandoned = true;
  Release();
}

int32_t VarList::Define(std::span<const uint32_t> indices, const ListOptions& options) {
  // Shares the file, so the indices keep their meaning when a later load gives the entry a new
  // one.
  file_ = entry_->file;
  order_ = entry_->order;
  indices_.assign(indices.begin(), indices.end());
  if (file_->symbols.empty()) return SYMARTI_NO_SYMBOLS;

  std::vector<Variable> variables;
  variables.reserve(indices.size());
  for (const uint32_t index : indices) {
    if (index >= file_->symbols.size()) return SYMARTI_EOT;
    const auto variable = VariableOf(file_->symbols[index]);
    if (!variable) return SYMARTI_UNKNOWN_SYMBOL;
    variables.push_back(*variable);
  }

  if (const int32_t size = ARTIGetCommBufferSize(entry_->channel); size >= 0) {
    // The size only shrinks: 1000 goes to 800 when the channel reports 800, and stays there when
    // it later reports 1200.
    entry_->buffer_size = std::min<uint32_t>(entry_->buffer_size, size);
  }
  const BlockFormat format{entry_->buffer_size, order_, entry_->project_id};
  if ((options.list_flags & SYMARTI_LIST_READ) != 0) {
    const bool single_message = (options.message_flags & CF_READ_CONSISTENCE) != 0;
    if (const int32_t error = DefineRead(variables, format, single_message)) return error;
  }
  if ((options.list_flags & SYMARTI_LIST_WRITE) == 0) return 0;
  return DefineWrite(std::move(variables), format, options);
}

int32_t VarList::DefineRead(std::vector<Variable> variables, const BlockFormat& format,
                            bool single_message) {
  std::vector<uint32_t> sizes;
  sizes.reserve(variables.size());
  // Taken before Build, which is handed the variables by move.
  for (const Variable& variable : variables) sizes.push_back(ByteCount(variable.size));
  if (const int32_t error = read_.Build(std::move(variables), format, single_message)) return error;
  reply_.resize(read_.largest_reply());
  return values_.Allocate(sizes) ? 0 : ARTI_ERR_MEMORYFATAL;
}

int32_t VarList::DefineWrite(std::vector<Variable> variables, const BlockFormat& format,
                             const ListOptions& options) {
  reduced_ = options.pairs != nullptr;
  for (size_t i = 0; reduced_ && i < variables.size(); ++i) {
    const uint32_t size = options.pairs[i].size;
    if (size == 0) return SYMARTI_BAD_PARAMETER;
    // With a variable of size 10 and a swap unit of two bytes, a pair size of 12 leaves 10, 4 cuts
    // it to 4, and 3 is refused because it would split a unit.
    if (size >= variables[i].size) continue;
    if (size % ByteCount(variables[i].swap_unit) != 0) return SYMARTI_SWAP_ERROR;
    variables[i].size = size;
  }
  const bool single_message = (options.message_flags & CF_WRITE_CONSISTENCE) != 0;
  return write_.Build(std::move(variables), format, single_message);
}

bool VarList::Claim(Activity activity) {
  VarList* none = nullptr;
  // One atomic step both tests and takes the channel, so two lists can't claim it at once. It also
  // fails when this list's own exchange is still running.
  if (!entry_->running.compare_exchange_strong(none, this)) return false;
  activity_ = activity;
  block_ = 0;
  return true;
}

void VarList::Release() {
  // Only a call that finds an activity frees the channel. Without that test, a StartRead that
  // loses the claim to another list would free the other's claim on its way through EndRead.
  if (activity_.exchange(Activity::kNone) != Activity::kNone) entry_->running = nullptr;
}

int32_t VarList::SendBlock(const Blocks& blocks, uint32_t flags, uint32_t timeout) {
  const Guard guard(entry_->lock);
  const int32_t error = entry_->checks_identity ? CheckIdentity(*entry_, timeout, this)
                                                : PrepareExchange(*entry_, this);
  if (error != 0) return error;
  const ByteView request = blocks.request(block_);
  // A positive answer of the send becomes 0, which the callers take as success.
  return std::min(
      ARTISendData(entry_->channel, request.data(), static_cast<int32_t>(request.size()),
                   RequestFlags(order_, flags), timeout),
      0);
}

int32_t VarList::StartRead(uint32_t flags, uint32_t timeout, bool single_message) {
  if (read_.count() == 0) return SYMARTI_BAD_PARAMETER;
  if (!Claim(Activity::kReading)) {
    // The list's own exchange goes on undisturbed.
    return entry_->running == this ? SYMARTI_BUSY : EndRead(SYMARTI_BUSY);
  }
  if (single_message && read_.count() > 1) return EndRead(SYMARTI_READ_INCONSISTENT);
  complete_ = 0;
  read_result_ = SendBlock(read_, flags, timeout);
  return read_result_ != 0 ? EndRead(read_result_) : 0;
}

int32_t VarList::FinishRead(uint32_t timeout) {
  // With three blocks, StartRead has requested block 0; the loop unpacks 0, requests 1, unpacks 1,
  // requests 2, unpacks 2 and returns. When nothing is pending, the answer is the result of the
  // last read.
  while (activity_ == Activity::kReading) {
    if (const int32_t error = UnpackBlock()) return error;
    if (block_ == read_.count()) return 0;
    if (const int32_t error = SendBlock(read_, ARTI_SYNCHRONOUS, timeout)) return EndRead(error);
  }
  return read_result_;
}

int32_t VarList::UnpackBlock() {
  int32_t length = 0;
  {
    // Held only to take the reply, and given up before the list's own lock is taken for the
    // values.
    const Guard guard(entry_->lock);
    length = TakeReply(*entry_, ByteSpan(reply_).first(read_.reply_size(block_)));
  }
  if (length < 0) return EndRead(length);

  const Guard guard(lock_);
  if (const int32_t error = read_.Unpack(block_, ByteView(reply_).first(length), values_)) {
    return EndRead(error);
  }
  // Refers to the block just unpacked, so it has to come before the increment.
  complete_ = read_.CompleteAfter(block_);
  return ++block_ == read_.count() ? EndRead(0) : 0;
}

int32_t VarList::EndRead(int32_t result) {
  if (result != 0) {
    const Guard guard(lock_);
    values_.InvalidateAll();
    complete_ = 0;
  }
  // Stored before Release, as FinishRead answers it once it sees no activity.
  read_result_ = result;
  Release();
  return result;
}

// Without a pending block the buffers hold what the last read left: all of it, or nothing valid
// after a failure.
int32_t VarList::GetValues(VarValue*** values, uint32_t* complete) {
  const int32_t error = activity_ == Activity::kReading ? UnpackBlock() : 0;
  *values = error == 0 ? values_.records() : nullptr;
  *complete = error == 0 ? complete_ : 0;
  return error;
}

const SymOutputPair* VarList::OutputPairs() {
  const Guard guard(entry_->lock);  // A definition may be adding to the symbols.
  output_pairs_.resize(values_.count());
  // The pointers are taken anew on each call, since an added definition can move the symbols.
  for (size_t i = 0; i < output_pairs_.size(); ++i) {
    output_pairs_[i] = {&file_->symbols[indices_[i]], &values_[i]};
  }
  return output_pairs_.data();
}

bool VarList::Matches(const SymWritePair* pairs) const {
  const Guard guard(entry_->lock);
  for (size_t i = 0; i < write_.variables().size(); ++i) {
    const uint32_t whole = ByteCount(file_->symbols[indices_[i]].size);
    // A size beyond the symbol's counts as the whole. For a symbol of 10 bytes defined with 4, a
    // pair of 4 matches and one of 10 does not; defined whole, 12 matches too.
    if (std::min(pairs[i].size, whole) != ByteCount(write_.variables()[i].size)) return false;
  }
  return true;
}

int32_t VarList::StartWrite(uint32_t flags, uint32_t timeout, const void* const* values,
                            bool single_message) {
  if (write_.count() == 0) return SYMARTI_BAD_PARAMETER;
  if (!Claim(Activity::kWriting)) {
    LogChannel(entry_.get(), kLogError, "      SymARTISendWriteVarListMP(): active handle");
    return SYMARTI_BUSY;
  }
  const Guard guard(entry_->lock);
  entry_->last_write = this;
  if (single_message && write_.count() > 1) return EndWrite(SYMARTI_WRITE_INCONSISTENT);
  if (const int32_t error = write_.Fill(values)) return EndWrite(error);

  // Kept for WriteResult, which is given no timeout of its own.
  write_timeout_ = timeout;
  const int32_t error = SendBlock(write_, flags, timeout);
  if (error == 0) return 0;
  LogChannel(entry_.get(), kLogError,
             "      SymARTISendWriteVarListMP(): -> VarSendWriteVarList() failed");
  return EndWrite(error);
}

int32_t VarList::FinishWrite(uint32_t timeout) {
  const auto failed = [this](const char* step, int32_t error) {
    LogChannel(entry_.get(), kLogError,
               "         SymARTIUpdateWriteVarListBlocks(): -> %s() failed", step);
    return error;
  };
  while (activity_ == Activity::kWriting) {
    // JudgeBlock has already ended the write when it fails, so only a failed send still needs
    // EndWrite.
    if (const int32_t error = JudgeBlock()) return failed("VarUpdateWriteValues", error);
    if (++block_ == write_.count()) return EndWrite(0);
    if (const int32_t error = SendBlock(write_, ARTI_SYNCHRONOUS, timeout)) {
      return failed("VarSendWriteVarList", EndWrite(error));
    }
  }
  return write_result_;
}

int32_t VarList::WriteResult() {
  FinishWrite(write_timeout_);
  return write_result_;
}

int32_t VarList::JudgeBlock() {
  const Guard guard(entry_->lock);
  std::array<uint8_t, sizeof(uint16_t)> reply;
  const int32_t length = TakeReply(*entry_, reply);
  if (length < 0) {
    // The caller gets the error of TakeReply, while write_result_ keeps SYMARTI_WRITE_FAILED, and
    // that is what WriteResult answers.
    EndWrite(SYMARTI_WRITE_FAILED);
    return length;
  }
  const int32_t error = write_.Judge(ByteView(reply).first(length));
  return error != 0 ? EndWrite(error) : 0;
}

int32_t VarList::EndWrite(int32_t result) {
  write_result_ = result;
  Release();
  return result;
}

}  // namespace obrinda::symbolic
