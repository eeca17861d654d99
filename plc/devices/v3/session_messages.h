// The requests and replies of service group 1: the device's identity, login and logout. As in the
// other groups, a decoder answers nothing for a reply that is lost, of another kind or malformed.
#pragma once

#include <optional>
#include <string>

#include "plc/devices/v3/service_frame.h"

namespace obrinda::v3 {

inline constexpr Service kIdentifyDevice{1, 1};
inline constexpr Service kLogin{1, 2};
inline constexpr Service kLogout{1, 3};

struct DeviceIdentity {
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t version = 0;
  std::string device_name;
  std::string vendor_name;
  std::string node_name;
};

struct Credentials {
  uint32_t crypt_type;
  uint32_t challenge;
  std::string_view user;
  ByteView scrambled_password;
};

inline constexpr uint16_t kPasswordRejected = 1;
inline constexpr uint16_t kUserRejected = 2;

struct LoginReply {
  uint16_t result = kPasswordRejected;
  std::optional<uint32_t> session;
};

struct LogoutReply {
  std::optional<uint16_t> result;
};

std::optional<DeviceIdentity> DecodeDeviceIdentity(const Reply& reply);

void EncodeLogin(Request& request, const Credentials& credentials);
std::optional<LoginReply> DecodeLogin(const Reply& reply);

void EncodeLogout(Request& request, uint32_t session);
std::optional<LogoutReply> DecodeLogout(const Reply& reply);

}  // namespace obrinda::v3
