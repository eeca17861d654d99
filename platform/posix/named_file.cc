#include "platform/posix/named_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdlib>

#include "support/text.h"

namespace obrinda::platform {
namespace {

constexpr char kDefaultFolder[] = "/dev/shm";
constexpr mode_t kOwnerAndGroup = 0660;
// Leaves room for the kind and a hash in the 255 bytes of a file name.
constexpr size_t kLongestEscapedName = 200;

// Each stands for a lock on the byte at that offset; the content has nothing to do with it.
enum class Region : uint8_t {
  kGate,   // Held alone by whoever joins or leaves.
  kUsers,  // Shared by all who have the file open.
  kClaim,
};

// These locks belong to the open file and not to the process, so two users in one process count as
// two.
bool SetLock(const Descriptor& file, Region region, int16_t type, int command = F_OFD_SETLK) {
  struct flock lock = {
      .l_type = type, .l_whence = SEEK_SET, .l_start = static_cast<off_t>(region), .l_len = 1};
  return Uninterrupted([&] { return fcntl(file.get(), command, &lock); }) == 0;
}

bool EnterGate(const Descriptor& file) {
  return SetLock(file, Region::kGate, F_WRLCK, F_OFD_SETLKW);
}

bool HasOtherUsers(const Descriptor& file) { return !SetLock(file, Region::kUsers, F_WRLCK); }

bool WasRemoved(const Descriptor& file) {
  struct stat status = {};
  return fstat(file.get(), &status) == 0 && status.st_nlink == 0;
}

bool IsPlain(char c) {
  return (ToLower(c) >= 'a' && ToLower(c) <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// FNV-1a.
uint64_t Hash(std::string_view name) {
  constexpr uint64_t kOffsetBasis = 0xCBF29CE484222325;
  constexpr uint64_t kPrime = 0x100000001B3;
  uint64_t hash = kOffsetBasis;
  for (const uint8_t byte : AsBytes(name)) hash = (hash ^ byte) * kPrime;
  return hash;
}

std::string Escape(std::string_view name) {
  std::string escaped;
  for (const char c : name) {
    escaped += IsPlain(c) ? std::string(1, c) : Format("%%%02X", static_cast<uint8_t>(c));
  }
  if (escaped.size() <= kLongestEscapedName) return escaped;
  return escaped.substr(0, kLongestEscapedName) + Format("~%016" PRIX64, Hash(name));
}

}  // namespace

std::string NamedFilePath(std::string_view kind, std::string_view name) {
  const std::string_view folder = TextOf(std::getenv("OBRINDA_SHM_DIR"));
  std::string path(folder.empty() ? kDefaultFolder : folder);
  return path.append("/obrinda.").append(kind).append(".").append(Escape(name));
}

std::unique_ptr<NamedFile> NamedFile::Open(std::string path, size_t size, IfAbsent if_absent) {
  const Uncancellable whole;
  auto file = std::make_unique<NamedFile>(std::move(path));
  if (!file->OpenAtGate(if_absent) || !file->Join(size, if_absent) || !file->Map(size)) {
    return nullptr;
  }
  SetLock(file->file_, Region::kGate, F_UNLCK);
  return file;
}

NamedFile::~NamedFile() {
  const Uncancellable whole;
  if (!bytes_.empty()) munmap(bytes_.data(), bytes_.size());
  if (!file_) return;
  if (EnterGate(file_) && !HasOtherUsers(file_) && !WasRemoved(file_)) unlink(path_.c_str());
  // Closing would not do while a child that is being started has a copy of the descriptor.
  for (const Region region : {Region::kClaim, Region::kUsers, Region::kGate}) {
    SetLock(file_, region, F_UNLCK);
  }
}

bool NamedFile::TryClaim() {
  const Uncancellable whole;
  return SetLock(file_, Region::kClaim, F_WRLCK);
}

void NamedFile::ReleaseClaim() {
  const Uncancellable whole;
  SetLock(file_, Region::kClaim, F_UNLCK);
}

bool NamedFile::OpenAtGate(IfAbsent if_absent) {
  // Anybody may write to the folder, so a link must not lead us to another file.
  const int flags =
      O_RDWR | O_CLOEXEC | O_NOFOLLOW | (if_absent == IfAbsent::kCreate ? O_CREAT : 0);
  while (true) {
    Descriptor file(Uninterrupted([&] { return open(path_.c_str(), flags, kOwnerAndGroup); }));
    struct stat status = {};
    if (!file || !EnterGate(file) || fstat(file.get(), &status) != 0) return false;
    // Its last user left while we stood at the gate.
    if (status.st_nlink == 0) continue;
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1) return false;
    file_ = std::move(file);
    return true;
  }
}

bool NamedFile::Join(size_t size, IfAbsent if_absent) {
  existed_ = HasOtherUsers(file_);
  if (!existed_) {
    if (if_absent == IfAbsent::kFail) return false;
    // What users that died left behind goes. The room is reserved now, since a full folder would
    // otherwise show as a fault at the first touch.
    if (ftruncate(file_.get(), 0) != 0) return false;
    if (posix_fallocate(file_.get(), 0, static_cast<off_t>(size)) != 0) return false;
  }
  return SetLock(file_, Region::kUsers, F_RDLCK);
}

bool NamedFile::Map(size_t least_size) {
  struct stat status = {};
  if (fstat(file_.get(), &status) != 0 || !std::in_range<size_t>(status.st_size)) return false;
  const auto size = static_cast<size_t>(status.st_size);
  if (size < least_size) return false;
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file_.get(), 0);
  if (pages == MAP_FAILED) return false;
  bytes_ = {static_cast<uint8_t*>(pages), size};
  return true;
}

}  // namespace obrinda::platform
