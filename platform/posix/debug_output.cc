#include "platform/debug_output.h"

#include <fcntl.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/posix/descriptor.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "support/text.h"

namespace obrinda::platform {
namespace {

constexpr mode_t kFileMode = 0666;

// Guards the two below and keeps writes apart. No other lock is taken under it.
constinit Lock g_lock;
constinit bool g_selected = false;
constinit std::array<char, PATH_MAX> g_target{};

std::string ToUtf8(std::string_view text) {
  std::string encoded;
  for (const uint8_t byte : text) {
    if (byte < 0x80) {
      encoded += static_cast<char>(byte);
    } else {
      encoded += static_cast<char>(0xC0 | byte >> 6);
      encoded += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return encoded;
}

void WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        Uninterrupted([&] { return write(descriptor, bytes.data(), bytes.size()); });
    if (written <= 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace

void SelectDebugOutput() {
  const Guard guard(g_lock);
  if (!CopyText(g_target, TextOf(std::getenv("OBRINDA_DEBUG_OUTPUT")))) g_target.front() = '\0';
  g_selected = true;
}

void WriteDebugOutput(std::string_view text) {
  const Shelter shelter;
  const Guard guard(g_lock);
  if (!g_selected) SelectDebugOutput();
  const std::string_view target = g_target.data();
  if (target.empty()) return;
  if (target == "stderr") return WriteAll(STDERR_FILENO, ToUtf8(text));

  // Opened for each text, so that no descriptor outlives the library.
  const Descriptor file(Uninterrupted([] {
    return open(g_target.data(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                kFileMode);
  }));
  if (file) WriteAll(file.get(), ToUtf8(text));
}

}  // namespace obrinda::platform
