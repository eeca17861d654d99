#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/descriptor.h"
#include "platform/posix/file_system.h"

namespace obrinda::platform {
namespace {

// Less what the process's mask takes away.
constexpr mode_t kUsualMode = 0666;
constexpr mode_t kOwnerOnlyMode = 0600;
constexpr mode_t kPermissionBits = 0777;
constexpr size_t kCopyBlockSize = 8192;

// In the order of Access and of Creation.
constexpr std::array kAccessFlags = {O_RDONLY, O_WRONLY, O_RDWR};
constexpr std::array kCreationFlags = {0, O_CREAT | O_EXCL, O_CREAT, O_CREAT | O_TRUNC};

struct Opened {
  Descriptor descriptor;
  struct stat status {};
};

// Without O_NONBLOCK a pipe in the file's place would hold the caller for good.
Opened Open(const char* native_name, int flags, mode_t mode = 0) {
  Opened file{Descriptor(Uninterrupted(
      [&] { return open(native_name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode); }))};
  if (!file.descriptor || fstat(file.descriptor.get(), &file.status) != 0) return {};
  if (S_ISDIR(file.status.st_mode) || S_ISFIFO(file.status.st_mode)) return {};
  return file;
}

Transfer ReadFully(int descriptor, ByteSpan buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count =
        Uninterrupted([&] { return read(descriptor, &buffer[done], buffer.size() - done); });
    if (count <= 0) return {done, count == 0};
    done += count;
  }
  return {done, descriptor >= 0};
}

Transfer WriteFully(int descriptor, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count =
        Uninterrupted([&] { return write(descriptor, &bytes[done], bytes.size() - done); });
    if (count <= 0) return {done, false};
    done += count;
  }
  return {done, descriptor >= 0};
}

bool Synchronise(int descriptor) {
  return Uninterrupted([&] { return fsync(descriptor); }) == 0;
}

// Makes the name of a file last. Not every directory can be read, or flushed, and that is no fault.
bool SynchroniseDirectoryOf(std::string_view native_name) {
  const size_t slash = native_name.rfind('/');
  const NativeName name(slash == std::string_view::npos ? "." : native_name.substr(0, slash + 1));
  const Descriptor directory(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return !directory || Synchronise(directory.get()) || errno == EINVAL;
}

bool CopyContent(const Opened& from, const Opened& to) {
  std::array<uint8_t, kCopyBlockSize> block;
  for (;;) {
    const Transfer got = ReadFully(from.descriptor.get(), block);
    if (!got.ok || !WriteFully(to.descriptor.get(), {block.data(), got.size}).ok) return false;
    if (got.size < block.size()) return true;
  }
}

// The old file goes only when the new one is safely there.
bool MoveToOtherFileSystem(const char* old_name, const char* new_name) {
  const Opened from = Open(old_name, O_RDONLY | O_NOFOLLOW);
  if (!S_ISREG(from.status.st_mode)) return false;
  const Opened to =
      Open(new_name, O_WRONLY | O_CREAT | O_EXCL, from.status.st_mode & kPermissionBits);
  if (!to.descriptor) return false;
  const bool moved = CopyContent(from, to) && Synchronise(to.descriptor.get()) &&
                     SynchroniseDirectoryOf(new_name) && unlink(old_name) == 0;
  if (!moved) unlink(new_name);
  return moved;
}

// Where a link leads; the name itself when it is no link, or leads nowhere.
std::string FollowLink(const char* native_name) {
  struct stat status {};
  char target[PATH_MAX];
  const bool is_link = lstat(native_name, &status) == 0 && S_ISLNK(status.st_mode);
  return is_link && realpath(native_name, target) != nullptr ? target : native_name;
}

// The empty file that is to take the place of `name`, open to nobody whom that one shuts out.
Descriptor CreateSuccessor(const char* name, const char* copy_name, Permissions permissions) {
  struct stat old {};
  const bool exists = stat(name, &old) == 0;
  if (exists && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return {};

  // A left-over copy may be a link to another file, or open in another's hands.
  unlink(copy_name);
  const bool usual = permissions == Permissions::kUsual;
  Opened copy =
      Open(copy_name, O_WRONLY | O_CREAT | O_EXCL, usual && !exists ? kUsualMode : kOwnerOnlyMode);
  if (copy.descriptor && exists) {
    // Giving a file away takes a privilege; its group can often be kept without.
    const int number = copy.descriptor.get();
    [[maybe_unused]] const bool kept = fchown(number, old.st_uid, old.st_gid) == 0 ||
                                       fchown(number, copy.status.st_uid, old.st_gid) == 0;
    if (usual) fchmod(number, old.st_mode & kPermissionBits);
  }
  return std::move(copy.descriptor);
}

}  // namespace

std::optional<FileStatus> StatusAt(int directory, const char* name, int flags) {
  struct statx status {};
  if (statx(directory, name, flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
    return std::nullopt;
  }
  const bool knows_creation = (status.stx_mask & STATX_BTIME) != 0;
  const bool is_directory = S_ISDIR(status.stx_mode);
  return FileStatus{.created = knows_creation ? status.stx_btime.tv_sec : status.stx_mtime.tv_sec,
                    .accessed = status.stx_atime.tv_sec,
                    .modified = status.stx_mtime.tv_sec,
                    .size = is_directory ? 0 : status.stx_size,
                    .is_directory = is_directory};
}

OpenFile::OpenFile(const char* name, Access access, Creation creation, Permissions permissions) {
  const bool owner_only = permissions == Permissions::kOwnerOnly;
  const int flags =
      kAccessFlags[static_cast<size_t>(access)] | kCreationFlags[static_cast<size_t>(creation)];
  Opened file = Open(NativeName(name).c_str(), flags, owner_only ? kOwnerOnlyMode : kUsualMode);
  if (owner_only && S_ISREG(file.status.st_mode)) {
    fchmod(file.descriptor.get(), file.status.st_mode & kOwnerOnlyMode);
  }
  descriptor_ = file.descriptor.Release();
}

Transfer OpenFile::Read(ByteSpan buffer) { return ReadFully(descriptor_, buffer); }

Transfer OpenFile::Write(ByteView bytes) { return WriteFully(descriptor_, bytes); }

bool OpenFile::Seek(uint64_t position) {
  return lseek(descriptor_, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool OpenFile::SeekToEnd() { return lseek(descriptor_, 0, SEEK_END) >= 0; }

std::optional<uint64_t> OpenFile::Position() const {
  const off_t position = lseek(descriptor_, 0, SEEK_CUR);
  if (position < 0) return std::nullopt;
  return position;
}

std::optional<FileStatus> OpenFile::Status() const {
  return StatusAt(descriptor_, "", AT_EMPTY_PATH);
}

bool OpenFile::Flush() { return Synchronise(descriptor_); }

bool OpenFile::Close() { return Descriptor(std::exchange(descriptor_, -1)).Close(); }

bool PathExists(const char* name) { return access(NativeName(name).c_str(), F_OK) == 0; }

bool RemoveFile(const char* name) { return unlink(NativeName(name).c_str()) == 0; }

bool Rename(const char* old_name, const char* new_name) {
  const NativeName from(old_name);
  const NativeName to(new_name);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // This file system can't look and rename in one step.
    if (StatusAt(AT_FDCWD, to.c_str(), AT_SYMLINK_NOFOLLOW)) return false;
    if (rename(from.c_str(), to.c_str()) == 0) return true;
  }
  return errno == EXDEV && MoveToOtherFileSystem(from.c_str(), to.c_str());
}

bool Duplicate(const char* source, const char* destination) {
  const Opened from = Open(NativeName(source).c_str(), O_RDONLY);
  if (!S_ISREG(from.status.st_mode)) return false;
  Opened to = Open(NativeName(destination).c_str(), O_WRONLY | O_CREAT,
                   (from.status.st_mode & kPermissionBits) | kOwnerOnlyMode);
  if (!to.descriptor) return false;
  if (to.status.st_dev == from.status.st_dev && to.status.st_ino == from.status.st_ino) {
    return false;
  }
  return ftruncate(to.descriptor.get(), 0) == 0 && CopyContent(from, to) && to.descriptor.Close();
}

Replacement ReplaceContent(const char* name, const char* copy_suffix, ByteView content,
                           Permissions permissions) {
  const std::string target = FollowLink(NativeName(name).c_str());
  if (target.empty()) return Replacement::kNoAccess;
  const std::string copy_name = target + copy_suffix;
  Descriptor copy = CreateSuccessor(target.c_str(), copy_name.c_str(), permissions);
  if (!copy) return Replacement::kNoAccess;

  ScopeExit discard([&] { unlink(copy_name.c_str()); });
  const bool written =
      WriteFully(copy.get(), content).ok && Synchronise(copy.get()) && copy.Close();
  if (!written || rename(copy_name.c_str(), target.c_str()) != 0) return Replacement::kFailed;
  discard.Dismiss();
  return SynchroniseDirectoryOf(target) ? Replacement::kDone : Replacement::kFailed;
}

}  // namespace obrinda::platform
