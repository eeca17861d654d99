// The requests and replies of service group 2: the applications, their state and their origin.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "obrinda/plc_info.h"
#include "plc/devices/v3/service_frame.h"

namespace obrinda::v3 {

inline constexpr Service kApplicationLogin{2, 1};
inline constexpr Service kApplicationLogout{2, 2};
inline constexpr Service kStopApplication{2, 16};
inline constexpr Service kStartApplication{2, 17};
inline constexpr Service kReadApplicationStatus{2, 20};
inline constexpr Service kListApplications{2, 24};
inline constexpr Service kReadApplicationInfo{2, 41};
inline constexpr Service kReadProjectInfo{2, 49};

inline constexpr uint32_t kMaxApplications = 25;

struct ApplicationList {
  enum Verdict : uint8_t { kNone, kGiven, kRefused };

  Verdict verdict = kNone;
  std::vector<std::string> names;  // No more than kMaxApplications.
  uint32_t count = 0;              // Of all names in the reply.
};

void EncodeApplicationLogin(Request& request, std::string_view application);
// The application session, when one was granted.
std::optional<uint32_t> DecodeApplicationLogin(const Reply& reply);

void EncodeApplicationLogout(Request& request, uint32_t session);
bool DecodeApplicationLogout(const Reply& reply);

void EncodeApplicationList(Request& request);
std::optional<ApplicationList> DecodeApplicationList(const Reply& reply);

// The request of the status services.
void EncodeApplicationSession(Request& request, uint32_t session);
// Nothing also when the controller refused.
std::optional<PlcStatus> DecodeApplicationStatus(const Reply& reply);
bool DecodeStatusChange(const Reply& reply);

// The request of the information services; a null name leaves the choice to the controller.
void EncodeApplicationName(Request& request, const char* application);

// What a controller tells about a project or an application.
template <typename Record>
struct Information {
  Record record;
  bool refused = false;
};

// Nothing also for a reply that tells nothing.
std::optional<Information<PrjInfo>> DecodeProjectInfo(const Reply& reply);
std::optional<Information<AppInfo>> DecodeApplicationInfo(const Reply& reply);

}  // namespace obrinda::v3
