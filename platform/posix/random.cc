#include "platform/random.h"

#include <sys/random.h>

#include "platform/file.h"
#include "platform/posix/descriptor.h"

namespace obrinda::platform {

bool FillWithRandomBytes(ByteSpan bytes) {
  const ssize_t count =
      Uninterrupted([&] { return getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK); });
  if (count == std::ssize(bytes)) return true;
  // A small device may lack entropy for minutes after it boots, and an old kernel lacks the call.
  return OpenFile("/dev/urandom", Access::kRead).Read(bytes).size == bytes.size();
}

}  // namespace obrinda::platform
