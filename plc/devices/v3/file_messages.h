// The requests and replies of service group 8: the controller's files and directories.
#pragma once

#include <optional>
#include <vector>

#include "obrinda/plc_info.h"
#include "plc/devices/v3/service_frame.h"

namespace obrinda::v3 {

inline constexpr Service kOpenForWriting{8, 2};
inline constexpr Service kWriteChunk{8, 4};
inline constexpr Service kOpenForReading{8, 5};
inline constexpr Service kReadChunk{8, 7};
inline constexpr Service kCloseComplete{8, 8};
inline constexpr Service kCloseIncomplete{8, 9};
inline constexpr Service kListDirectory{8, 12};
inline constexpr Service kDeleteFile{8, 14};
inline constexpr Service kRenameFile{8, 15};
inline constexpr Service kCreateDirectory{8, 16};
inline constexpr Service kDeleteDirectory{8, 17};
inline constexpr Service kRenameDirectory{8, 18};

// A reply that names no result counts as a refusal.
inline constexpr uint16_t kNoResult = 0xFFFF;

struct OpenedFile {
  uint16_t result = kNoResult;
  std::optional<uint32_t> handle;
  std::optional<uint32_t> size;
};

// The size is that of the file to come, and 0 for a read.
void EncodeOpen(Request& request, std::string_view name, uint32_t size);
std::optional<OpenedFile> DecodeOpen(const Reply& reply);

// The data view the reply.
struct Chunks {
  std::vector<ByteView> data;
  bool last = false;
  bool failed = false;  // The controller says so, or has sent less than it announced.
};

void EncodeReadChunk(Request& request, uint32_t handle);
std::optional<Chunks> DecodeChunks(const Reply& reply);

// Takes as many of the remaining bytes as the request holds, and answers the room for them.
ByteSpan EncodeWriteChunk(Request& request, uint32_t handle, uint32_t remaining);
std::optional<uint16_t> DecodeWriteChunk(const Reply& reply);

void EncodeClose(Request& request, uint32_t handle, std::string_view name);
std::optional<uint16_t> DecodeClose(const Reply& reply);

// For the services that delete, rename and create.
void EncodeNames(Request& request, std::span<const char* const> names);
std::optional<uint16_t> DecodeChange(const Reply& reply);

struct ListingPage {
  std::vector<DirectoryEntry> entries;
  bool refused = false;
  bool more = false;
  std::optional<uint32_t> continuation;
};

// A null directory leaves the choice to the controller.
void EncodeListing(Request& request, const char* directory);
void EncodeContinuation(Request& request, uint32_t continuation);
std::optional<ListingPage> DecodeListing(const Reply& reply);

}  // namespace obrinda::v3
