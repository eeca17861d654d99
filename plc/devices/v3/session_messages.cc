#include "plc/devices/v3/session_messages.h"

#include "components/cmpusermgr/cmpusermgr.h"
#include "support/text.h"

namespace obrinda::v3 {
namespace {

enum IdentityTag : uint32_t {
  kTagDeviceNumbers = 0x01,
  kTagDeviceName = 0x02,
  kTagVendorName = 0x03,
  kTagNodeName = 0x04,
};

enum LoginTag : uint32_t {
  kTagUser = 0x10,
  kTagPassword = 0x11,
  kTagSession = 0x21,
  kTagCredentials = 0x81,
};

enum LogoutTag : uint32_t {
  kTagPlainResult = 0x00,
  kTagEndedSession = 0x01,
  kTagLogoutResult = 0x03,
};

// Texts are never swapped, not even 16-bit ones.
std::string DecodeName(ByteReader& in) {
  ByteReader name(in.Bytes(in.U32()));
  return Narrow(name.WideText(name.remaining() / sizeof(char16_t)));
}

}  // namespace

std::optional<DeviceIdentity> DecodeDeviceIdentity(const Reply& reply) {
  DeviceIdentity identity;
  TagWalk tags(reply);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    switch (tags.id()) {
      case kTagDeviceNumbers:
        identity.type = in.U32();
        identity.id = in.U32();
        identity.version = in.U32();
        break;
      case kTagDeviceName:
        identity.device_name = DecodeName(in);
        break;
      case kTagVendorName:
        identity.vendor_name = DecodeName(in);
        break;
      case kTagNodeName:
        identity.node_name = DecodeName(in);
        break;
    }
  }
  return tags.IfOk(std::move(identity));
}

void EncodeLogin(Request& request, const Credentials& credentials) {
  request.U32Tag(kTagCryptType, credentials.crypt_type);
  request.U32Tag(kTagChallenge, credentials.challenge);
  request.Open(kTagCredentials).StringTag(kTagUser, credentials.user);
  request.Open(kTagPassword).Bytes(credentials.scrambled_password).Close(kTagPassword);
  request.Close(kTagCredentials);
}

std::optional<LoginReply> DecodeLogin(const Reply& reply) {
  LoginReply login;
  TagWalk tags(reply, kTagAccessReply);
  while (tags.Next()) {
    if (tags.id() == kTagAccessResult) login.result = tags.content().U16();
    if (tags.id() == kTagSession) login.session = tags.content().U32();
  }
  return tags.IfOk(login);
}

void EncodeLogout(Request& request, uint32_t session) { request.U32Tag(kTagEndedSession, session); }

std::optional<LogoutReply> DecodeLogout(const Reply& reply) {
  LogoutReply logout;
  TagWalk tags(reply);
  while (tags.Next()) {
    if (tags.id() == kTagLogoutResult || tags.id() == kTagPlainResult) {
      logout.result = tags.content().U16();
    }
  }
  return tags.IfOk(logout);
}

}  // namespace obrinda::v3
