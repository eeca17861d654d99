// How SymbolTableMan gets a channel's symbols: from a local file, or from the controller.
#include <algorithm>
#include <array>
#include <utility>

#include "arti/client/file_access.h"
#include "arti/client/service_messages.h"
#include "arti/symbolic/symbol_table_man.h"
#include "components/sysfile/file.h"

namespace obrinda::symbolic {
namespace {

constexpr char kExtension[] = ".sdb";
constexpr size_t kProjectNameSize = 256;

// Used when the controller doesn't support the question for the size. It only steers the first
// reservation, 128 KiB, and does not limit how much ReadBlocks takes.
constexpr uint32_t kGuessedFileSize = 0x20000;
// The announced size is only the controller's word; more room than this is made as the bytes come.
constexpr size_t kMaxFirstReservation = size_t{16} << 20;
constexpr int32_t kMaxBlockSize = 0xFFFF;
// A controller that promises more for ever must not hold the channel for ever.
constexpr size_t kMaxBlocks = size_t{1} << 20;
// Counted over the whole transfer, not in a row: the 101st empty block ends the loop unless it is
// also the last block of the file.
constexpr size_t kMaxEmptyBlocks = 100;

constexpr char kFailurePrefix[] = "ARTISymbol: <-SymbolTableMan::FillSymbolList(lResult=0, ...), ";

int32_t Fail(int32_t error, const char* reason) {
  GetSymbolTableMan().Log(kLogError, "%s%s", kFailurePrefix, reason);
  return error;
}

int32_t FailIn(int32_t error, const char* function) {
  GetSymbolTableMan().Log(kLogError, "%serror %d in %s()", kFailurePrefix, error, function);
  return error;
}

const char* UsualSymbolFile(int32_t channel) {
  uint16_t type = 0;
  uint16_t version = 0;
  ARTIGetHWDesc(channel, &type, &version);
  return arti::IsOldHardware(type, version) ? "DEFAULT.SDB" : "DOWNLOAD.SDB";
}

// The transfer of one symbol file from the controller.
class Download {
 public:
  // The flags come from the entry's byte order at this moment, so entry.order has to be set first.
  // The name is not copied and must outlive the transfer.
  Download(const SymbolChannelEntry& entry, uint32_t timeout, const char* name)
      : entry_(entry),
        channel_(entry.channel),
        flags_(RequestFlags(entry.order)),
        timeout_(timeout),
        name_(name != nullptr ? name : UsualSymbolFile(channel_)) {}

  int32_t Run() {
    const arti::FileAccess access(channel_);
    if (const int32_t error = access.result()) return error;

    uint32_t size = 0;
    if (const int32_t error = GetSymbolFileSize(&size)) return FailIn(error, "GetSymbolFileSize");
    // An announced size over 128 MiB is refused before any block is read. One of 40 MiB reserves
    // only 16 MiB here, and Append makes the rest of the room.
    if (size > kMaxSymbolFileSize || !Reserve(std::min<size_t>(size, kMaxFirstReservation))) {
      return Fail(ARTI_ERR_MEMORYFATAL, "ARTI_ERR_MEMORYFATAL I");
    }
    return ReadBlocks();
  }

  ByteView image() const { return image_; }

 private:
  // Positive results become 0. ARTI_ERR_NOT_SUPPORTED, from either call, becomes success with the
  // guessed size.
  int32_t GetSymbolFileSize(uint32_t* size) const {
    int32_t result = ARTIGetRTFileInfo(channel_, flags_, timeout_, name_);
    if (result >= 0) result = ARTIResultGetRTFileInfo(channel_, size);
    if (result != ARTI_ERR_NOT_SUPPORTED) return std::min(result, 0);
    *size = kGuessedFileSize;
    return 0;
  }

  int32_t ReadBlocks() {
    const int32_t buffer_size = ARTIGetCommBufferSize(channel_);
    if (buffer_size < 0) return FailIn(buffer_size, "ARTIGetCommBufferSize");
    int32_t capacity = std::clamp(buffer_size, 1, kMaxBlockSize);
    uint8_t* block = nullptr;
    if (const int32_t error = ARTIGetBuffer(&block, capacity)) {
      return FailIn(error, "ARTIGetBuffer");
    }
    // Captures by reference, so it frees what block points to at the end; the reads below get the
    // pointer's address and are able to change it.
    const ScopeExit release([&] { ARTIDeleteBuffer(&block); });

    size_t empty_blocks = 0;
    for (size_t blocks = 0; blocks < kMaxBlocks && empty_blocks <= kMaxEmptyBlocks; ++blocks) {
      // The name goes with the first request only; later ones pass null. The open flag is tested
      // before each block because RemoveEntry can clear it without taking the entry's lock, and
      // that ends the transfer with ARTI_ERR_BAD_CHANNEL.
      const int32_t sent =
          entry_.open ? ARTIReadRTFile(channel_, flags_, timeout_, blocks == 0 ? name_ : nullptr)
                      : ARTI_ERR_BAD_CHANNEL;
      if (sent < 0) return FailIn(sent, "ARTIReadRTFile");
      int32_t length = 0;
      const int32_t more = ARTIResultReadRTFileExt(channel_, &block, &length, capacity, 1);
      if (more < 0) return FailIn(more, "ARTIResultReadRTFileExt");
      capacity = std::max(capacity, length);
      if (length == 0) ++empty_blocks;

      // Appended before the end is tested, since the last block can carry data too. A last block
      // that can't be kept fails with III; an earlier one, or reaching either block limit, with
      // II.
      const bool kept = Append(AsBytes(block, length));
      if (more == 0) return kept ? 0 : Fail(ARTI_ERR_MEMORYFATAL, "ARTI_ERR_MEMORYFATAL III");
      if (!kept) break;
    }
    return Fail(ARTI_ERR_MEMORYFATAL, "ARTI_ERR_MEMORYFATAL II");
  }

  bool Reserve(size_t size) {
    return CatchingExhaustion(false, [&] {
      image_.reserve(std::min(size, kMaxSymbolFileSize));
      return true;
    });
  }

  bool Append(ByteView bytes) {
    // Doubling keeps the total copying linear: with 16 MiB full, a block of 64 KiB reserves a
    // little over 32 MiB. Reserve caps the request, so 100 MiB leads to 128, not 200.
    const size_t size = image_.size() + bytes.size();
    if (size > kMaxSymbolFileSize || (size > image_.capacity() && !Reserve(size * 2))) return false;
    image_.insert(image_.end(), bytes.begin(), bytes.end());
    return true;
  }

  const SymbolChannelEntry& entry_;
  // Has to be declared before name_, whose initializer reads it when no name is given.
  int32_t channel_;
  uint32_t flags_;
  uint32_t timeout_;
  const char* name_;
  ByteVector image_;
};

struct Identity {
  int32_t project_id = 0;
  std::array<char, kProjectNameSize> project_name{};
};

int32_t AskIdentity(const SymbolChannelEntry& entry, uint32_t timeout, Identity* identity) {
  const int32_t result = ARTIGetIdentity(entry.channel, RequestFlags(entry.order), timeout);
  if (result < 0) return result;
  return ARTIResultGetIdentityEx(entry.channel, &identity->project_id,
                                 identity->project_name.data(), kProjectNameSize);
}

// The reader of the identity lets no separator through, so the copy stays in its directory.
std::string CopyName(const Identity& identity) {
  // The view ends at the first zero byte. "Plant.pro" becomes "Plant.sdb", and an empty name
  // becomes "Default.sdb".
  const std::string_view project = identity.project_name.data();
  return WithoutExtension(project.empty() ? "Default.pro" : project) + kExtension;
}

// A name with either spelling anywhere in it is left alone. Otherwise only an existing extension
// is replaced: "plant.pro" becomes "plant.sdb", while "plant" stays as it is.
std::string WithSymbolFileExtension(const std::string& name) {
  if (name.find(kExtension) != std::string::npos || name.find(".SDB") != std::string::npos) {
    return name;
  }
  const std::string stem = WithoutExtension(name);
  return stem == name ? name : stem + kExtension;
}

int32_t Loaded(const SymbolChannelEntry& entry) {
  if (entry.file->types.empty()) {
    GetSymbolTableMan().Log(
        kLogError,
        "ARTISymbol: <-SymARTILoadSymbols(bResult=1), %d ProjectId, %u symbols, TypeList=NULL",
        static_cast<int32_t>(entry.project_id), entry.file->symbols.size());
  }
  return 0;
}

}  // namespace

int32_t SymbolTableMan::FillSymbolList(SymbolChannelEntry& entry, ByteOrder order, uint32_t timeout,
                                       const char* plc_file) {
  if (const int32_t error = ClearSymbols(entry)) return error;
  if (const int32_t error = PrepareExchange(entry)) return error;
  entry.order = order;

  std::optional<std::string> copy = directory();
  if (copy) {
    Identity identity;
    // The controller is asked even when a copy exists, as its project name gives the file name and
    // its project id decides whether the copy still fits. An error here ends the load without a
    // download.
    if (const int32_t result = AskIdentity(entry, timeout, &identity); result < 0) return result;
    *copy += CopyName(identity);
    if (LoadLocalCopy(entry, *copy, identity.project_id)) return Loaded(entry);
  }

  Download download(entry, timeout, plc_file);
  if (const int32_t error = download.Run()) return error;
  // Written before parsing, so an image that doesn't parse is stored too; LoadLocalCopy then turns
  // it down and the download is repeated. A failed write is only logged.
  if (copy) StoreLocalCopy(*copy, download.image());
  if (const int32_t error = ParseBinarySymFile(download.image(), entry)) {
    return Fail(error, error == SYMARTI_SORT_ERROR ? "SYMARTI_SORT_ERROR" : "SYMARTI_PARSE_ERROR");
  }
  return Loaded(entry);
}

bool SymbolTableMan::LoadLocalCopy(SymbolChannelEntry& entry, const std::string& path,
                                   uint32_t project_id) {
  // An empty optional compares unequal to 0, so an unreadable file and one that doesn't parse both
  // lead to the download.
  if (LoadLocalFile(entry, entry.order, path) != 0) return false;
  if (entry.project_id == project_id) return true;
  // Not ClearSymbols, which a list that is just starting could make refuse.
  entry.file = std::make_shared<SymbolFile>();
  entry.project_id = 0;
  const Guard guard(copies_lock_);
  SysFileDelete(path.c_str());
  return false;
}

void SymbolTableMan::StoreLocalCopy(const std::string& path, ByteView image) {
  const Guard guard(copies_lock_);
  const ResultCode result = ReplaceFile(path, image);
  if (result == ERR_OK) return;
  Log(kLogError,
      "ARTISymbol: <-SymbolTableMan::FillSymbolList(), New local SDB-File could not be written %s",
      result == ERR_NO_ACCESS ? "III" : "I");
}

std::optional<int32_t> SymbolTableMan::LoadLocalFile(SymbolChannelEntry& entry, ByteOrder order,
                                                     const std::string& name) const {
  // The entry is cleared before the file is looked for, so an unreadable file also costs it the
  // old symbols.
  if (const int32_t error = ClearSymbols(entry)) return error;
  entry.order = order;
  std::string image;
  if (ReadWholeFile(WithSymbolFileExtension(name), kMaxSymbolFileSize, &image) != ERR_OK) {
    return std::nullopt;
  }
  return ParseBinarySymFile(AsBytes(image), entry);
}

int32_t SymbolTableMan::ParseBinarySymFile(ByteView image, SymbolChannelEntry& entry) const {
  // Running out of memory gives the same empty result as a malformed image, so both answer
  // SYMARTI_PARSE_ERROR.
  auto file =
      CatchingExhaustion(std::nullopt, [&] { return ParseSymbolFile(image, Seal::kVerify); });
  if (!file) return SYMARTI_PARSE_ERROR;

  for (uint32_t i = 0; i < file->placeholder_types; ++i) {
    Log(kLogDebug,
        "ARTISymbol: ->SymbolTableMan::ParseBinarySymFile(ulFileSize=%zu, ...), found no "
        "SDBT_TYPE, overread and set pType->ulTypeClass = TYPE_NONE ...",
        image.size());
  }
  for (uint32_t i = 0; i < file->placeholder_symbols; ++i) {
    Log(kLogDebug,
        "ARTISymbol: ->SymbolTableMan::ParseBinarySymFile(ulFileSize=%zu, ...), found no "
        "SDBT_VAR, overread and set pSymbol->ulTypeId = -1 ...",
        image.size());
  }
  for (uint32_t i = 0; i < file->placeholder_types; ++i) {
    Log(kLogDebug,
        "ARTISymbol: ->SymbolTableMan::FillTypeList(ulCount=%u, ...), found no SDBT_TYPE, set "
        "pTypeInfo->ulTypeClass = TYPE_NONE, rest to 0 ...",
        file->types.size());
  }

  const bool sorted = CatchingExhaustion(false, [&] {
    file->symbols.Sort();
    return true;
  });
  if (!sorted) return SYMARTI_SORT_ERROR;
  // The entry changes only after parsing and sorting have both succeeded. A new object replaces
  // the old one, so a VarList that shares the old file keeps its indices valid. The id is read
  // through entry.file because the local file has been moved from.
  entry.file = std::make_shared<SymbolFile>(std::move(*file));
  entry.project_id = entry.file->project_id;
  return 0;
}

}  // namespace obrinda::symbolic
