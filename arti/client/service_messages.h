// The requests for a controller's session and file services, and their replies. A writer or reader
// brings the controller's byte order with it.
#pragma once

#include <optional>
#include <string_view>

#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace obrinda::arti {

inline constexpr size_t kMaxRequestSize = 1024;
// The controller takes a shorter block for the end of the file.
inline constexpr size_t kFullFileBlock = 762;

enum class Service : uint8_t {
  kLogin = 0x01,
  kLogout = 0x02,
  kStop = 0x03,
  kRun = 0x04,
  kRunState = 0x10,
  kIdentity = 0x11,
  kReadVariables = 0x2E,
  kWriteFile = 0x2F,
  kWriteFileNext = 0x30,
  kReadFile = 0x31,
  kReadFileNext = 0x32,
  kFileInfo = 0x34,
  kRenameFile = 0x35,
  kDeleteFile = 0x36,
  kWriteVariables = 0x3C,
  kListDirectory = 0x48,
  kReload = 0x92,
};

// The first field of every reply.
enum ControllerResult : uint16_t {
  kControllerDone = 0,
  kControllerLacksService = 50,
  kControllerHasOtherProject = 72,
  kControllerLacksFile = 80,
  kControllerLoggedIn = 1000,
};

// The one hardware type that needs telling apart, and only while its runtime is an early one.
inline constexpr uint16_t kHardwareMax4 = 1;
bool IsOldHardware(uint16_t hardware_type, uint16_t runtime_version);

// Old hardware wants its drive before a file's name, and no byte between service and length.
enum class NameLayout : uint8_t { kNormal, kPacked };

// Where the project's name stands in the reply to Service::kIdentity depends on the controller's
// runtime: the first of these places that holds nothing but such characters.
inline constexpr size_t kProjectNameOffsets[] = {10, 26};
bool IsProjectNameCharacter(char c);

void EncodeBareRequest(Service service, ByteWriter& out);
void EncodeLogin(ByteWriter& out);
void EncodeNameRequest(Service service, std::string_view name, NameLayout layout, ByteWriter& out);
// The name goes with the first block alone, and is null for the others.
void EncodeWriteFile(ByteView data, const char* name, ByteWriter& out);

struct Identity {
  uint32_t project_id = 0;
  std::string_view project_name;
};

struct FileBlock {
  uint16_t more = 0;
  ByteView data;
};

// Each takes a reader that stands behind the result, and answers nothing for a short reply.
std::optional<int32_t> DecodeLoginBufferSize(ByteReader in);
std::optional<Identity> DecodeIdentity(ByteReader in);
std::optional<FileBlock> DecodeFileBlock(ByteReader in);

}  // namespace obrinda::arti
