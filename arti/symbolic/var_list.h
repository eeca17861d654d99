// A variable list: its prepared requests, its values, and how far its read or write has come.
#pragma once

#include <vector>

#include "arti/symbolic/symbol_table_man.h"
#include "arti/symbolic/var_messages.h"

namespace obrinda::symbolic {

struct ListOptions {
  const SymWritePair* pairs = nullptr;
  uint32_t list_flags = 0;
  uint32_t message_flags = 0;
};

// One thread at a time drives it. Functions with an int32_t result answer 0 or a SymARTIErrorCode.
class VarList : Pinned {
 public:
  explicit VarList(EntryPtr entry) : entry_(std::move(entry)) {}
  ~VarList();

  // Once, with the entry's lock held.
  int32_t Define(std::span<const uint32_t> indices, const ListOptions& options);

  SymbolChannelEntry& entry() const { return *entry_; }
  uint32_t count() const { return static_cast<uint32_t>(indices_.size()); }
  // Guards the values. Never taken while the entry's is held.
  platform::Lock& lock() { return lock_; }

  // Sends the first block.
  int32_t StartRead(uint32_t flags, uint32_t timeout, bool single_message);
  // Takes its reply, and reads the other blocks.
  int32_t FinishRead(uint32_t timeout);
  // Takes a reply that is outstanding, and hands out what is complete.
  int32_t GetValues(VarValue*** values, uint32_t* complete);
  const SymOutputPair* OutputPairs();

  size_t write_block_count() const { return write_.count(); }
  bool has_reduced_sizes() const { return reduced_; }
  // Whether the pairs hold just the bytes that the list writes.
  bool Matches(const SymWritePair* pairs) const;
  int32_t StartWrite(uint32_t flags, uint32_t timeout, const void* const* values,
                     bool single_message);
  // Answers the result of the list's last write, which is finished first if it is running.
  int32_t FinishWrite(uint32_t timeout);
  int32_t WriteResult();

 private:
  enum class Activity : uint8_t { kNone, kReading, kWriting };

  int32_t DefineRead(std::vector<Variable> variables, const BlockFormat& format,
                     bool single_message);
  int32_t DefineWrite(std::vector<Variable> variables, const BlockFormat& format,
                      const ListOptions& options);

  // Makes this the channel's running list, unless there is one.
  bool Claim(Activity activity);
  void Release();
  int32_t SendBlock(const Blocks& blocks, uint32_t flags, uint32_t timeout);

  int32_t UnpackBlock();
  int32_t EndRead(int32_t result);
  int32_t JudgeBlock();
  int32_t EndWrite(int32_t result);

  const EntryPtr entry_;
  std::shared_ptr<const SymbolFile> file_;  // What the indices refer to, whatever is loaded later.
  std::vector<uint32_t> indices_;
  ByteOrder order_ = ByteOrder::kLittle;

  std::atomic<Activity> activity_ = Activity::kNone;
  size_t block_ = 0;  // Of the running read or write.

  ReadBlocks read_;
  ByteVector reply_;
  uint32_t complete_ = 0;
  int32_t read_result_ = ARTI_ERR_NO_MESSAGE;
  std::vector<SymOutputPair> output_pairs_;
  platform::Lock lock_;
  VarValues values_;

  WriteBlocks write_;
  bool reduced_ = false;
  uint32_t write_timeout_ = 0;
  int32_t write_result_ = SYMARTI_BAD_PARAMETER;
};

// Reports what the body answers, unless the list is null or another channel's.
template <typename Body>
int32_t WithList(int32_t channel, const VarList* list, Body&& body) {
  if (list == nullptr || list->entry().channel != channel) {
    return Report(channel, SYMARTI_BAD_PARAMETER);
  }
  return Reporting(channel, std::forward<Body>(body));
}

}  // namespace obrinda::symbolic

struct SymVarList final : obrinda::symbolic::VarList {
  using VarList::VarList;
};
