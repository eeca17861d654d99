#include "platform/posix/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/socket.h"

namespace obrinda::platform {
namespace {

enum class Form : uint8_t { kNumber, kLinger, kMilliseconds, kBytes };

struct Option {
  int32_t level;
  int32_t number;
  int native_number;
  Form form = Form::kNumber;

  int native_level() const { return level == kLevelSocket ? SOL_SOCKET : level; }
};

const Option* FindOption(int32_t level, int32_t number) {
  // Not constant: the numbers of the time-outs depend on the width of time_t.
  static const Option kOptions[] = {
      {kLevelSocket, 0x1, SO_DEBUG},
      {kLevelSocket, 0x2, SO_ACCEPTCONN},
      {kLevelSocket, kOptionReuseAddress, SO_REUSEADDR},
      {kLevelSocket, kOptionKeepAlive, SO_KEEPALIVE},
      {kLevelSocket, 0x10, SO_DONTROUTE},
      {kLevelSocket, kOptionBroadcast, SO_BROADCAST},
      {kLevelSocket, kOptionLinger, SO_LINGER, Form::kLinger},
      {kLevelSocket, 0x100, SO_OOBINLINE},
      {kLevelSocket, kOptionSendBuffer, SO_SNDBUF},
      {kLevelSocket, kOptionReceiveBuffer, SO_RCVBUF},
      {kLevelSocket, kOptionSendTimeout, SO_SNDTIMEO, Form::kMilliseconds},
      {kLevelSocket, kOptionReceiveTimeout, SO_RCVTIMEO, Form::kMilliseconds},
      {kLevelSocket, 0x1007, SO_ERROR},
      {kLevelSocket, 0x1008, SO_TYPE},
      {kLevelTcp, kOptionNoDelay, TCP_NODELAY},
      {kLevelIp, 2, IP_MULTICAST_IF, Form::kBytes},
      {kLevelIp, 3, IP_MULTICAST_TTL},
      {kLevelIp, 4, IP_MULTICAST_LOOP},
      {kLevelIp, 5, IP_ADD_MEMBERSHIP, Form::kBytes},
      {kLevelIp, 6, IP_DROP_MEMBERSHIP, Form::kBytes},
      {kLevelIp, 7, IP_TTL},
      {kLevelIp, 8, IP_TOS},
  };
  for (const Option& option : kOptions) {
    if (option.level == level && option.number == number) return &option;
  }
  errno = ENOPROTOOPT;
  return nullptr;
}

template <typename T>
bool Set(int descriptor, const Option& option, const T& value) {
  return setsockopt(descriptor, option.native_level(), option.native_number, &value,
                    sizeof value) == 0;
}

template <typename T>
bool Get(int descriptor, const Option& option, T* value) {
  socklen_t size = sizeof *value;
  return getsockopt(descriptor, option.native_level(), option.native_number, value, &size) == 0;
}

// A value may be narrower than 32 bits.
uint32_t NumberIn(ByteView value) {
  uint32_t number = 0;
  std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
  return number;
}

bool StoreNumber(uint32_t number, ByteSpan* value) {
  *value = value->first(std::min(value->size(), sizeof number));
  std::memcpy(value->data(), &number, value->size());
  return true;
}

}  // namespace

bool SetNativeOption(int descriptor, int32_t level, int32_t option, ByteView value) {
  const Option* known = FindOption(level, option);
  if (known == nullptr) return false;
  const uint32_t number = NumberIn(value);
  switch (known->form) {
    case Form::kNumber:
      return Set(descriptor, *known, number);
    case Form::kLinger:
      return Set(descriptor, *known,
                 linger{static_cast<uint16_t>(number), static_cast<uint16_t>(number >> 16)});
    case Form::kMilliseconds:
      return Set(descriptor, *known, timeval{number / 1000, number % 1000 * 1000});
    case Form::kBytes:
      break;
  }
  return setsockopt(descriptor, known->native_level(), known->native_number, value.data(),
                    value.size()) == 0;
}

bool GetNativeOption(int descriptor, int32_t level, int32_t option, ByteSpan* value) {
  const Option* known = FindOption(level, option);
  if (known == nullptr) return false;
  if (known->form == Form::kLinger) {
    linger time{};
    return Get(descriptor, *known, &time) && StoreNumber(time.l_onoff | time.l_linger << 16, value);
  }
  if (known->form == Form::kMilliseconds) {
    timeval time{};
    return Get(descriptor, *known, &time) &&
           StoreNumber(time.tv_sec * 1000 + time.tv_usec / 1000, value);
  }
  uint32_t number = 0;
  return Get(descriptor, *known, &number) && StoreNumber(number, value);
}

}  // namespace obrinda::platform
