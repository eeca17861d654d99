// Files and directories, which live in the controller's memory.
#include <utility>

#include "tests/peers/v3/services.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint32_t kTagFileName = 0x01;
constexpr uint32_t kTagFileSize = 0x02;
constexpr uint32_t kTagHandle = 0x03;
constexpr uint32_t kTagChunk = 0x05;
constexpr uint32_t kTagChunkSize = 0x06;
constexpr uint32_t kTagLastChunk = 0x07;
// Shares its number with kTagLastChunk without a clash: one appears in replies to reads, the other
// in requests and replies for closing.
constexpr uint32_t kTagClose = 0x07;
constexpr uint32_t kTagResult = 0x08;
constexpr uint32_t kTagDirectoryName = 0x0B;
constexpr uint32_t kTagContinue = 0x0C;
constexpr uint32_t kTagEntryName = 0x0E;
constexpr uint32_t kTagAttributes = 0x0F;
constexpr uint32_t kTagContinuation = 0x1F;
constexpr uint32_t kTagOpened = 0x84;
constexpr uint32_t kTagListing = 0x8D;
constexpr uint32_t kTagEntry = 0x90;

constexpr uint32_t kFileBit = 1;
constexpr uint32_t kDirectoryBit = 2;
// Generous for the tags around a chunk, and for those that end a listing.
constexpr size_t kTagRoom = 32;

// "a/b/c" gives "a/b", and a name without a slash gives the empty string, which stands for the
// root.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The root always exists and has no entry of its own in the set of directories.
void NeedDirectory(const State& state, const std::string& path) {
  if (!path.empty() && !state.directories.contains(path)) throw Refusal{kNoSuchObject};
}

// Files and directories share one set of names, so either kind blocks the other. The directory
// above must exist already; nothing is created on the way.
void NeedFreeName(const State& state, const std::string& path) {
  NeedDirectory(state, Parent(path));
  if (state.files.contains(path) || state.directories.contains(path)) throw Refusal{kDuplicate};
}

// Lists direct children only, directories before files. Paths are stored flat, so each one is
// tested by its parent: "a/b/c" belongs to "a/b" and not to "a".
std::vector<DirectoryItem> ItemsOf(const State& state, const std::string& directory) {
  NeedDirectory(state, directory);
  std::vector<DirectoryItem> items;
  const auto add = [&](const std::string& path, bool is_directory, uint32_t size) {
    if (Parent(path) != directory) return;
    // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    items.push_back({path.substr(path.rfind('/') + 1), is_directory, size});
  };
  for (const std::string& path : state.directories) add(path, true, 0);
  for (const auto& [path, content] : state.files) add(path, false, content.size());
  return items;
}

template <bool kWriting>
void OpenFile(Call& call) {
  Transfer transfer{.path = call.in.Text(kTagFileName), .writing = kWriting};
  Unpacker sizes = call.in.Data(kTagFileSize);
  sizes.Zeros(4);
  transfer.size = sizes.U32();
  sizes.End();
  call.in.End();

  if (kWriting) {
    // For writing, only the directory has to exist. A file already there keeps its content until
    // the transfer is closed as complete.
    NeedDirectory(call.state, Parent(transfer.path));
  } else {
    Require(transfer.size == 0, "a size is announced for a read");
    if (!call.state.files.contains(transfer.path)) throw Refusal{kNoSuchObject};
    // A copy, so the client reads the file as it was when opened, even if it is replaced or
    // deleted in between.
    transfer.content = call.state.files.at(transfer.path);
    transfer.size = transfer.content.size();
  }
  call.out.Open(kTagOpened).TextTag(kTagFileName, transfer.path);
  call.out.Open(kTagFileSize).U32(0).U32(transfer.size);
  call.out.Close();
  // Comes after the name and size are written, because the transfer is moved away here.
  call.out.U32Tag(kTagHandle, call.state.transfers.Add(call.channel, std::move(transfer)));
  call.out.U16Tag(kTagResult, kOk);
}

void WriteChunk(Call& call) {
  const uint32_t size = call.in.U32(kTagChunkSize);
  Unpacker content = call.in.Data(kTagChunk, kAnywhere);
  Transfer& transfer = call.state.transfers.At(content.U32());
  // The chunk's length comes from its own tag, since fill bytes may follow the chunk and the
  // data's length alone would not tell them apart.
  const OctetView chunk = content.Raw(size);
  content.End(kMostFill);
  call.in.End();
  Require(transfer.writing, "the file is open for reading");
  Require(size != 0, "an empty chunk");
  // The subtraction can't wrap, because this check has kept the content within the announced size
  // from the first chunk on. With 10 bytes announced and 8 received, a chunk of 2 passes and one
  // of 3 doesn't.
  Require(size <= transfer.size - transfer.content.size(), "more bytes than were announced");
  Packer(transfer.content).Raw(chunk);
  call.out.U16Tag(kTagChunk, kOk);
}

void ReadChunk(Call& call) {
  Unpacker content = call.in.Data(kTagChunk, kAnywhere);
  Transfer& transfer = call.state.transfers.At(content.U32());
  content.Zeros(4);
  content.End(kMostFill);
  call.in.End();
  Require(!transfer.writing, "the file is open for writing");

  // The smallest of what is left, the configured limit and what the buffer can hold beside the
  // header and tags. A file of 10 bytes with a limit of 4 leaves as 4, 4 and 2.
  const size_t size = std::min({transfer.size - transfer.read, call.options.bytes_per_chunk,
                                call.channel.buffer_size - kHeaderSize - kTagRoom});
  const OctetView chunk = OctetView(transfer.content).subspan(transfer.read, size);
  transfer.read += size;
  call.out.U32Tag(kTagChunkSize, size);
  // The tag tells the client when to stop. An empty file is at its end at once and gives an empty
  // last chunk.
  call.out.Open(transfer.read == transfer.size ? kTagLastChunk : kTagChunk).Raw(chunk);
  call.out.Close();
  call.out.U16Tag(kTagResult, kOk);
}

template <bool kComplete>
void CloseFile(Call& call) {
  Unpacker content = call.in.Data(kTagClose, kAnywhere);
  const uint32_t handle = content.U32();
  const std::string path = content.Text();
  content.End(kMostFill);
  call.in.End();

  Transfer transfer = call.state.transfers.Take(handle);
  Require(path == transfer.path, "the file is closed under another name");
  // Counts the bytes received for a write and those sent for a read. A complete close needs all
  // that were announced, while abandoning accepts any number.
  const size_t moved = transfer.writing ? transfer.content.size() : transfer.read;
  Require(!kComplete || moved == transfer.size, "a part of the file is closed as the whole");
  // The only step that makes an upload visible. Abandoned or unfinished writes never reach the
  // files.
  if (kComplete && transfer.writing) call.state.files[path] = std::move(transfer.content);
  call.out.U16Tag(kTagClose, kOk);
}

// A continuation resumes the items left from an earlier reply, so files added since then don't
// show up in it. Otherwise a fresh listing is made, of the root if no name is given.
std::vector<DirectoryItem> ItemsAskedFor(Call& call) {
  if (call.in.NextIs(kTagContinue)) {
    const uint32_t handle = call.in.U32(kTagContinue);
    call.in.End();
    return call.state.listings.Take(handle);
  }
  std::string directory = call.in.empty() ? std::string() : call.in.Text(kTagDirectoryName);
  call.in.End();
  // "a/" means "a", and "/" becomes the empty name of the root.
  if (directory.ends_with('/')) directory.pop_back();
  return ItemsOf(call.state, directory);
}

// The last entry of a reply holds no name, only the result and how to go on.
void ListDirectory(Call& call) {
  std::vector<DirectoryItem> items = ItemsAskedFor(call);
  ReplyWriter& out = call.out.Open(kTagListing);
  size_t listed = 0;
  for (; listed < std::min(items.size(), call.options.entries_per_reply); ++listed) {
    const DirectoryItem& item = items[listed];
    // Remembered so that an entry that turns out not to fit can be cut off whole. The room asked
    // for below is kept for the closing entry with the result.
    const size_t before = out.size();
    out.Open(kTagEntry).TextTag(kTagEntryName, item.name);
    out.Open(kTagAttributes).Fill(12).U32(item.size).U32(item.directory ? kDirectoryBit : kFileBit);
    out.Close();
    out.Close();
    if (!call.Fits(kTagRoom)) {
      out.CutTo(before);
      break;
    }
  }
  // Only the unsent items stay, and they are stored under a new handle if there are any. With 5
  // items and a limit of 2, three replies carry 2, 2 and 1.
  items.erase(items.begin(), items.begin() + listed);
  out.Open(kTagEntry).U16Tag(kTagResult, items.empty() ? kOk : kMoreFollow);
  if (items.empty()) return;
  out.U32Tag(kTagContinuation, call.state.listings.Add(call.channel, std::move(items)));
}

// Puts the result where ListDirectory puts it in its closing entry, so that a client finds both in
// the same place.
void RefuseListing(ReplyWriter& out, uint16_t result) {
  out.Open(kTagListing).Open(kTagEntry).U16Tag(kTagResult, result);
}

// Reads the final field of a request, so anything that follows it makes the request malformed.
std::string LastName(Call& call, uint32_t tag) {
  std::string name = call.in.Text(tag);
  call.in.End();
  return name;
}

void DeleteFile(Call& call) {
  const bool found = call.state.files.erase(LastName(call, kTagFileName)) != 0;
  call.out.U16Tag(kTagResult, found ? kOk : kNoSuchObject);
}

void RenameFile(Call& call) {
  const std::string from = call.in.Text(kTagFileName);
  // Both names carry the same tag, and only their order tells the old one from the new.
  const std::string to = LastName(call, kTagFileName);
  if (!call.state.files.contains(from)) throw Refusal{kNoSuchObject};
  // The old name is still taken at this point, so renaming a file to itself is refused as a
  // duplicate.
  NeedFreeName(call.state, to);
  call.state.files[to] = std::move(call.state.files.extract(from).mapped());
  call.out.U16Tag(kTagResult, kOk);
}

void CreateDirectory(Call& call) {
  const std::string path = LastName(call, kTagDirectoryName);
  // The empty name is the root, which can't be created.
  if (path.empty()) throw Refusal{kBadParameter};
  NeedFreeName(call.state, path);
  call.state.directories.insert(path);
  call.out.U16Tag(kTagResult, kOk);
}

void DeleteDirectory(Call& call) {
  const std::string path = LastName(call, kTagDirectoryName);
  // A missing directory is refused inside ItemsOf, and one with content fails without being
  // erased. The root fails even when empty, as it has no entry to erase.
  const bool deleted = ItemsOf(call.state, path).empty() && call.state.directories.erase(path) != 0;
  call.out.U16Tag(kTagResult, deleted ? kOk : kFailed);
}

void RenameDirectory(Call& call) {
  State& state = call.state;
  const std::string from = call.in.Text(kTagDirectoryName);
  const std::string to = LastName(call, kTagDirectoryName);
  if (!state.directories.contains(from)) throw Refusal{kNoSuchObject};
  // A directory can't move into itself: "a" to "a/b" would leave it below a path that no longer
  // exists.
  if (to.empty() || to.starts_with(from + "/")) throw Refusal{kBadParameter};
  NeedFreeName(state, to);

  // The slash in the prefix keeps neighbours apart. Renaming "a" to "b" turns "a/x" into "b/x" but
  // leaves "ab/x" alone.
  const auto moved = [&](const std::string& path) {
    return path == from || path.starts_with(from + "/") ? to + path.substr(from.size()) : path;
  };
  // Keys can't be changed in place, so the container is emptied and filled again with the new
  // paths.
  for (const std::string& path : std::exchange(state.directories, {})) {
    state.directories.insert(moved(path));
  }
  for (auto& [path, content] : std::exchange(state.files, {})) {
    state.files[moved(path)] = std::move(content);
  }
  call.out.U16Tag(kTagResult, kOk);
}

// The third column must use the tags with which the service reports success, because clients look
// for the result there. WriteChunk, for one, answers under kTagChunk and not kTagResult.
constexpr ServiceRow kServices[] = {
    {kOpenForWriting, OpenFile<true>, RefuseInside<kTagOpened, kTagResult>},
    {kWriteChunk, WriteChunk, RefuseWith<kTagChunk>},
    {kOpenForReading, OpenFile<false>, RefuseInside<kTagOpened, kTagResult>},
    {kReadChunk, ReadChunk, RefuseWith<kTagResult>},
    {kCloseFile, CloseFile<true>, RefuseWith<kTagClose>},
    {kAbandonFile, CloseFile<false>, RefuseWith<kTagClose>},
    {kListDirectory, ListDirectory, RefuseListing},
    {kDeleteFile, DeleteFile, RefuseWith<kTagResult>},
    {kRenameFile, RenameFile, RefuseWith<kTagResult>},
    {kCreateDirectory, CreateDirectory, RefuseWith<kTagResult>},
    {kDeleteDirectory, DeleteDirectory, RefuseWith<kTagResult>},
    {kRenameDirectory, RenameDirectory, RefuseWith<kTagResult>},
};

}  // namespace

std::span<const ServiceRow> FileServices() { return kServices; }

}  // namespace obrinda::peers::v3
