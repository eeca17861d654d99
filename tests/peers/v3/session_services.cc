// Logging in, and the applications.
#include "tests/peers/v3/services.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint32_t kTagError = 0xFF7F;
constexpr uint32_t kTagParameters = 0x81;
constexpr uint32_t kTagOutcome = 0x82;

constexpr uint32_t kTagTarget = 0x01;
constexpr uint32_t kTagDeviceName = 0x02;
constexpr uint32_t kTagVendorName = 0x03;
constexpr uint32_t kTagNodeName = 0x04;

constexpr uint32_t kTagName = 0x10;
constexpr uint32_t kTagPassword = 0x11;
constexpr uint32_t kTagLoginResult = 0x20;
constexpr uint32_t kTagSession = 0x21;
constexpr uint32_t kTagCryptType = 0x22;
constexpr uint32_t kTagChallenge = 0x23;
constexpr uint32_t kTagLogoutSession = 0x01;
constexpr uint32_t kTagLogoutResult = 0x03;

constexpr uint32_t kTagLoginApplication = 0x01;
constexpr uint32_t kTagApplicationLogin = 0x10;
constexpr uint32_t kTagLeavingSession = 0x00;
constexpr uint32_t kTagLeavingResult = 0x01;
constexpr uint32_t kTagApplicationSession = 0x11;
constexpr uint32_t kTagState = 0x13;
constexpr uint32_t kTagApplicationResult = 0x75;
constexpr uint32_t kTagListRange = 0x01;
constexpr uint32_t kTagListResult = 0x01;
constexpr uint32_t kTagListedName = 0x03;

constexpr uint32_t kTagApplicationInfo = 0x87;
constexpr uint32_t kTagProjectInfo = 0x88;
constexpr uint32_t kTagApplicationValue = 0x03;
constexpr std::array<uint32_t, 5> kApplicationTextTags{1, 2, 4, 5, 6};
constexpr std::array<uint32_t, 5> kProjectTextTags{1, 7, 2, 4, 5};

constexpr uint32_t kCryptType = 1;
constexpr size_t kShortestScrambled = 32;
constexpr uint16_t kWrongPassword = 1;
constexpr uint16_t kWrongUser = 2;
constexpr uint32_t kApplicationsAskedFor = 25;

void WideName(ReplyWriter& out, uint32_t id, const std::string& name) {
  out.Open(id).U32(2 * (name.size() + 1)).WideText(name);
  out.Close();
}

void DeviceInfo(Call& call) {
  call.in.End();
  const Identity& identity = call.options.identity;
  call.out.Open(kTagTarget).U32(identity.type).U32(identity.id).U32(identity.version);
  call.out.Close();
  WideName(call.out, kTagDeviceName, identity.device_name);
  WideName(call.out, kTagVendorName, identity.vendor_name);
  WideName(call.out, kTagNodeName, identity.node_name);
}

Octets Scramble(std::string password, const std::string& key, uint32_t challenge) {
  password.resize(std::max(Padded(password.size() + 1), kShortestScrambled));
  Octets scrambled(password.size());
  for (size_t i = 0; i < scrambled.size(); ++i) {
    const uint8_t mix = i % 4 == 0 ? challenge : 0;
    scrambled[i] = (mix + key[i % key.size()]) ^ password[i];
  }
  return scrambled;
}

void Login(Call& call) {
  Require(call.in.U32(kTagCryptType) == kCryptType, "unknown crypt type");
  const uint32_t challenge = call.in.U32(kTagChallenge);
  RequestReader credentials = call.in.Complex(kTagParameters);
  const std::string user = credentials.Text(kTagName);
  const OctetView password = credentials.Data(kTagPassword).Rest();
  Require(password.size() >= kShortestScrambled, "the scrambled password is too short");
  credentials.End();
  call.in.End();

  if (const auto& users = call.options.users; !users.empty()) {
    if (!users.contains(user)) throw Refusal{kWrongUser};
    const Octets expected = Scramble(users.at(user), call.options.scrambling_key, challenge);
    if (!std::ranges::equal(password, expected)) throw Refusal{kWrongPassword};
  }
  call.out.U32Tag(kTagCryptType, kCryptType);
  call.out.U32Tag(kTagChallenge, challenge);
  call.out.Open(kTagOutcome).U16Tag(kTagLoginResult, kOk);
  call.out.U32Tag(kTagSession, call.state.sessions.Add(call.channel, user));
}

void Logout(Call& call) {
  const uint32_t session = call.in.U32(kTagLogoutSession);
  call.in.End();
  call.out.U16Tag(kTagLogoutResult, call.state.sessions.Drop(session) ? kOk : kNoSuchObject);
}

Application& Named(Call& call, const std::string& name) {
  Application* application = call.state.image.FindApplication(name);
  if (application == nullptr) throw Refusal{kNoSuchObject};
  return *application;
}

Application& ByName(Call& call) {
  RequestReader parameters = call.in.Complex(kTagParameters);
  const std::string name = parameters.Text(kTagName);
  parameters.End();
  call.in.End();
  return Named(call, name);
}

Application& BySession(Call& call) {
  RequestReader parameters = call.in.Complex(kTagParameters);
  const uint32_t session = parameters.U32(kTagApplicationSession);
  parameters.End();
  call.in.End();
  return Named(call, call.state.application_sessions.At(session));
}

void ApplicationLogin(Call& call) {
  const std::string name = call.in.Text(kTagLoginApplication);
  call.in.End();
  const uint32_t session =
      call.state.application_sessions.Add(call.channel, Named(call, name).name);
  call.out.Open(kTagParameters).Open(kTagApplicationLogin, kAt2).U16(kOk).U32(session);
}

void ApplicationLogout(Call& call) {
  const uint32_t session = call.in.U32(kTagLeavingSession);
  call.in.End();
  call.state.application_sessions.Take(session);
  call.out.U16Tag(kTagLeavingResult, kOk);
}

template <RunState kState>
void Enter(Call& call) {
  BySession(call).state = kState;
  call.out.U16Tag(kTagApplicationResult, kOk);
}

void ApplicationStatus(Call& call) {
  const RunState state = BySession(call).state;
  call.out.U16Tag(kTagApplicationResult, kOk);
  call.out.Open(kTagOutcome).Open(kTagState, kAt2).U16(kOk).U32(state);
}

// It lists them all, even more than were asked for: clients must cope with that.
void ApplicationList(Call& call) {
  Unpacker range = call.in.Data(kTagListRange);
  Require(range.U32() == 0 && range.U32() == kApplicationsAskedFor, "wrong range of applications");
  range.End();
  call.in.End();
  call.out.Open(kTagParameters).U16Tag(kTagListResult, kOk);
  for (const Application& application : call.state.image.applications()) {
    call.out.TextTag(kTagListedName, application.name);
  }
}

void ApplicationInfo(Call& call) {
  const Application& application = ByName(call);
  call.out.Open(kTagApplicationInfo).U32Tag(kTagApplicationValue, application.application_value);
  for (size_t i = 0; i < kApplicationTextTags.size(); ++i) {
    call.out.TextTag(kApplicationTextTags[i], application.application_texts[i]);
  }
}

void ProjectInfo(Call& call) {
  const auto& applications = call.state.image.applications();
  if (applications.empty()) throw Refusal{kNoSuchObject};
  const Application& application = call.in.empty() ? applications.front() : ByName(call);
  call.out.Open(kTagProjectInfo);
  for (size_t i = 0; i < kProjectTextTags.size(); ++i) {
    call.out.TextTag(kProjectTextTags[i], application.project_texts[i]);
  }
}

void Echo(Call& call) { call.out.Raw(call.in.Rest()); }

constexpr ServiceRow kServices[] = {
    {kDeviceInfo, DeviceInfo, RefuseWith<kTagError>},
    {kLogin, Login, RefuseInside<kTagOutcome, kTagLoginResult>},
    {kLogout, Logout, RefuseWith<kTagLogoutResult>},
    {kApplicationLogin, ApplicationLogin, RefuseInside<kTagParameters, kTagError>},
    {kApplicationLogout, ApplicationLogout, RefuseWith<kTagLeavingResult>},
    {kStartApplication, Enter<kRunning>, RefuseWith<kTagApplicationResult>},
    {kStopApplication, Enter<kStopped>, RefuseWith<kTagApplicationResult>},
    {kApplicationStatus, ApplicationStatus, RefuseWith<kTagApplicationResult>},
    {kApplicationList, ApplicationList, RefuseInside<kTagParameters, kTagListResult>},
    {kApplicationInfo, ApplicationInfo, RefuseInside<kTagApplicationInfo, kTagError>},
    {kProjectInfo, ProjectInfo, RefuseInside<kTagProjectInfo, kTagError>},
    {kEcho, Echo, RefuseWith<kTagError>},
};

}  // namespace

std::span<const ServiceRow> SessionServices() { return kServices; }

}  // namespace obrinda::peers::v3
