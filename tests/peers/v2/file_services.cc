// Reading, writing, renaming, deleting and listing files.
#include "tests/peers/v2/services.h"

namespace obrinda::peers::v2 {
namespace {

constexpr std::string_view kOldDrive = "ide0:\\";
constexpr size_t kBlockHeaderSize = 6;
// The runtime interface and the devices fill their blocks differently.
constexpr std::array<size_t, 2> kFullBlocks = {762, 1000};

enum class Padding { kNone, kEven };

std::string TakeName(Unpacker& in, Padding padding) {
  const uint16_t size = in.U16();
  Require(padding == Padding::kNone || size % 2 == 0, "the name field has an odd length");
  Unpacker field(in.Raw(size));
  std::string name = field.Text();
  field.End(padding == Padding::kEven ? 1 : 0);
  std::ranges::replace(name, '\\', '/');
  return name;
}

// The old hardware has the zero byte behind the name rather than ahead of it.
std::string TakeNameRequest(Call& call) {
  const OctetView rest = Unpacker(call.in).Rest();
  const bool packed = rest.size() >= 2 + kOldDrive.size() &&
                      std::ranges::equal(rest.subspan(2, kOldDrive.size()), kOldDrive);
  Require(!packed || call.options.old_hardware, "the layout is that of the old hardware");
  call.in.Zeros(packed ? 0 : 1);
  const std::string name = TakeName(call.in, Padding::kEven);
  call.in.Zeros(packed ? 1 : 0);
  call.in.End();
  return name.substr(packed ? kOldDrive.size() : 0);
}

std::shared_ptr<Octets> Find(const State& state, const std::string& name) {
  const auto found = state.files.find(name);
  return found == state.files.end() ? nullptr : found->second;
}

void TellSize(Call& call) {
  const auto file = Find(call.state, TakeNameRequest(call));
  if (!call.options.tells_file_size) {
    call.out.U16(kNotSupported);
  } else if (file) {
    call.out.U16(kDone).U32(file->size());
  } else {
    call.out.U16(kFileNotFound);
  }
}

void ReadBlock(Call& call) {
  Session& session = call.session;
  const OctetView rest = OctetView(*session.reading).subspan(session.position);
  const size_t size = std::min<size_t>({rest.size(), call.options.bytes_per_file_block,
                                        call.options.buffer_size - kBlockHeaderSize});
  const bool more = size < rest.size();
  call.out.U16(kDone).U16(more).U16(size).Raw(rest.first(size));
  session.position += size;
  if (!more) session.reading.reset();
}

void ReadFirstBlock(Call& call) {
  call.session.reading = Find(call.state, TakeNameRequest(call));
  call.session.position = 0;
  if (call.session.reading) {
    ReadBlock(call);
  } else {
    call.out.U16(kFileNotFound);
  }
}

void ReadNextBlock(Call& call) {
  call.in.End(1);
  Require(call.session.reading != nullptr, "no file is being read");
  ReadBlock(call);
}

// Each block goes straight to the file, since one that ends with a full block is never closed.
Result WriteBlock(Call& call, bool first) {
  const uint8_t more = call.in.U8();
  const uint16_t size = call.in.U16();
  Require(more == 0 || (more == 1 && std::ranges::count(kFullBlocks, size) != 0),
          "the flag does not suit the block's length");
  Require(size <= kFullBlocks.back(), "the block is too long");
  const auto name = first ? TakeName(call.in, Padding::kEven) : call.session.writing;
  Require(name.has_value(), "no file is being written");
  const OctetView data = call.in.Raw(size);
  call.in.End();

  call.session.writing = more == 1 ? name : std::nullopt;
  if (first) call.state.files[*name] = std::make_shared<Octets>();
  const auto file = Find(call.state, *name);
  if (!file) return kFileNotFound;
  Packer(*file).Raw(data);
  return kDone;
}

Result Rename(Call& call) {
  call.in.Zeros(1);
  const std::string old_name = TakeName(call.in, Padding::kNone);
  const std::string new_name = TakeName(call.in, Padding::kNone);
  call.in.End();
  const auto file = Find(call.state, old_name);
  if (!file) return kFileNotFound;
  if (!call.state.files.emplace(new_name, file).second) return kFailed;
  call.state.files.erase(old_name);
  return kDone;
}

std::string TakeOnlyName(Call& call) {
  call.in.Zeros(1);
  std::string name = TakeName(call.in, Padding::kNone);
  call.in.End();
  return name;
}

void List(Call& call) {
  std::string base = TakeOnlyName(call);
  if (!base.empty() && !base.ends_with('/')) base += '/';
  std::map<std::string, bool> is_directory;
  for (const auto& [path, content] : call.state.files) {
    if (!path.starts_with(base)) continue;
    const size_t end = path.find('/', base.size());
    is_directory[path.substr(0, end).substr(base.size())] = end != std::string::npos;
  }
  if (is_directory.empty() && !base.empty()) {
    call.out.U16(kFileNotFound);
    return;
  }
  call.out.U16(kDone).U16(0).U16(is_directory.size());
  for (const auto& [name, directory] : is_directory) call.out.U8(directory).Text(name);
}

}  // namespace

bool ServeFiles(uint8_t service, Call& call) {
  switch (service) {
    case kFileInfo:
      TellSize(call);
      return true;
    case kReadFile:
      ReadFirstBlock(call);
      return true;
    case kReadFileNext:
      ReadNextBlock(call);
      return true;
    case kWriteFile:
    case kWriteFileNext:
      call.out.U16(WriteBlock(call, service == kWriteFile));
      return true;
    case kRenameFile:
      call.out.U16(Rename(call));
      return true;
    case kDeleteFile:
      call.out.U16(call.state.files.erase(TakeOnlyName(call)) != 0 ? kDone : kFileNotFound);
      return true;
    case kListDirectory:
      List(call);
      return true;
    default:
      return false;
  }
}

}  // namespace obrinda::peers::v2
