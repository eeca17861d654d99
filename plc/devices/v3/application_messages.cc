#include "plc/devices/v3/application_messages.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace obrinda::v3 {
namespace {

// The services of this group give the same numbers different meanings.
constexpr uint32_t kTagApplication = 0x81;

constexpr uint32_t kTagLoginName = 0x01;
constexpr uint32_t kTagLoginResult = 0x10;
constexpr uint32_t kTagLogoutSession = 0x00;
constexpr uint32_t kTagLogoutResult = 0x01;

constexpr uint32_t kTagListRange = 0x01;
constexpr uint32_t kTagListResult = 0x01;
constexpr uint32_t kTagListedName = 0x03;
constexpr uint16_t kListRefused = 0x303;

constexpr uint32_t kTagPlainResult = 0x00;
constexpr uint32_t kTagSession = 0x11;
constexpr uint32_t kTagState = 0x13;
constexpr uint32_t kTagStatusResult = 0x75;
constexpr uint32_t kTagStatus = 0x82;

constexpr uint32_t kTagName = 0x10;
constexpr uint32_t kTagApplicationValue = 0x03;
constexpr uint32_t kTagApplicationInfo = 0x87;
constexpr uint32_t kTagProjectInfo = 0x88;

// The tags of a record's texts, in the record's order.
using TextTags = std::array<uint32_t, 5>;
constexpr TextTags kProjectTexts = {0x01, 0x07, 0x02, 0x04, 0x05};
constexpr TextTags kApplicationTexts = {0x01, 0x02, 0x04, 0x05, 0x06};

// An application's state as the controller tells it.
enum ApplicationState : uint32_t {
  kApplicationRunning = 1,
  kApplicationStopped = 2,
  kApplicationHalted = 3
};

PlcStatus StatusOfState(uint32_t state) {
  switch (state) {
    case kApplicationRunning:
      return PLC_STATUS_RUN;
    case kApplicationStopped:
      return PLC_STATUS_STOP;
    case kApplicationHalted:
      return PLC_STATUS_BREAKPOINT;
    default:
      return PLC_STATUS_UNKNOWN;
  }
}

template <typename Record>
std::optional<Information<Record>> DecodeInformation(const Reply& reply, uint32_t record_tag,
                                                     const TextTags& text_tags) {
  Information<Record> information;
  bool told = false;
  TagWalk tags(reply, record_tag);
  while (tags.Next()) {
    if (const auto text = std::ranges::find(text_tags, tags.id()); text != text_tags.end()) {
      information.record.texts[text - text_tags.begin()] = tags.Text();
    } else if (tags.id() == kTagApplicationValue && std::is_same_v<Record, AppInfo>) {
      information.record.value = tags.content().U32();
    } else if (tags.id() == kTagError) {
      information.refused |= tags.content().U16() != ERR_OK;
    } else {
      continue;
    }
    told = true;
  }
  if (!told) tags.Fail();
  return tags.IfOk(std::move(information));
}

}  // namespace

void EncodeApplicationLogin(Request& request, std::string_view application) {
  request.StringTag(kTagLoginName, application);
}

std::optional<uint32_t> DecodeApplicationLogin(const Reply& reply) {
  std::optional<uint32_t> session;
  TagWalk tags(reply, kTagApplication);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    if (tags.id() == kTagLoginResult) {
      session = in.U16() == ERR_OK ? std::optional(in.U32()) : std::nullopt;
    } else if (tags.id() == kTagError && in.U16() != ERR_OK) {
      session.reset();
    }
  }
  return tags.ok() ? session : std::nullopt;
}

void EncodeApplicationLogout(Request& request, uint32_t session) {
  request.U32Tag(kTagLogoutSession, session);
}

bool DecodeApplicationLogout(const Reply& reply) {
  TagWalk tags(reply);
  while (tags.Next()) {
    if (tags.id() == kTagLogoutResult && tags.content().U16() != ERR_OK) return false;
  }
  return tags.ok();
}

void EncodeApplicationList(Request& request) {
  request.Open(kTagListRange).U32(0).U32(kMaxApplications).Close(kTagListRange);
}

std::optional<ApplicationList> DecodeApplicationList(const Reply& reply) {
  ApplicationList list;
  TagWalk tags(reply, kTagApplication);
  while (tags.Next()) {
    ByteReader& in = tags.content();
    if (tags.id() == kTagListResult && list.verdict == ApplicationList::kNone) {
      const uint16_t result = in.U16();
      if (result == ERR_OK) list.verdict = ApplicationList::kGiven;
      if (result == kListRefused) list.verdict = ApplicationList::kRefused;
    } else if (tags.id() == kTagListedName && ++list.count <= kMaxApplications) {
      list.names.emplace_back(in.Text(in.remaining()));
    }
  }
  return tags.IfOk(std::move(list));
}

void EncodeApplicationSession(Request& request, uint32_t session) {
  request.Open(kTagApplication).U32Tag(kTagSession, session).Close(kTagApplication);
}

std::optional<PlcStatus> DecodeApplicationStatus(const Reply& reply) {
  std::optional<PlcStatus> status;
  TagWalk tags(reply, kTagStatus);
  while (tags.Next()) {
    if (tags.id() != kTagStatusResult && tags.id() != kTagState) continue;
    if (tags.content().U16() != ERR_OK) return std::nullopt;
    if (tags.id() == kTagState) status = StatusOfState(tags.content().U32());
  }
  return tags.ok() ? status : std::nullopt;
}

bool DecodeStatusChange(const Reply& reply) {
  TagWalk tags(reply);
  while (tags.Next()) {
    const bool is_result = tags.id() == kTagStatusResult || tags.id() == kTagPlainResult;
    if (is_result && tags.content().U16() != ERR_OK) return false;
  }
  return tags.ok() && DecodeRefusal(reply) == ERR_OK;
}

void EncodeApplicationName(Request& request, const char* application) {
  if (application == nullptr) return;
  request.Open(kTagApplication).StringTag(kTagName, application).Close(kTagApplication);
}

std::optional<Information<PrjInfo>> DecodeProjectInfo(const Reply& reply) {
  return DecodeInformation<PrjInfo>(reply, kTagProjectInfo, kProjectTexts);
}

std::optional<Information<AppInfo>> DecodeApplicationInfo(const Reply& reply) {
  return DecodeInformation<AppInfo>(reply, kTagApplicationInfo, kApplicationTexts);
}

}  // namespace obrinda::v3
