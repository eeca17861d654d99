// A stand-in V3 controller without a transport: a request's bytes go in, the reply's come out.
//
//   v3::Controller plc(v3::NumberedProject(100), {.order = std::endian::big});
//   plc.Set<int32_t>("App.Main.v7", 42);
//   std::optional<Octets> reply = plc.Serve(request);
//   EXPECT_THAT(plc.complaints(), IsEmpty());
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "tests/peers/common/complaints.h"
#include "tests/peers/common/faults.h"
#include "tests/peers/common/traffic.h"
#include "tests/peers/common/typed_values.h"
#include "tests/peers/v3/project.h"
#include "tests/peers/v3/tags.h"

namespace obrinda::peers::v3 {

// The kinds of message, for the counts and the fault plan.
enum Service : uint32_t {
  kDeviceInfo = ServiceId(1, 1),
  kLogin = ServiceId(1, 2),
  kLogout = ServiceId(1, 3),
  kApplicationLogin = ServiceId(2, 1),
  kApplicationLogout = ServiceId(2, 2),
  kStopApplication = ServiceId(2, 16),
  kStartApplication = ServiceId(2, 17),
  kApplicationStatus = ServiceId(2, 20),
  kApplicationList = ServiceId(2, 24),
  kApplicationInfo = ServiceId(2, 41),
  kProjectInfo = ServiceId(2, 49),
  kOpenForWriting = ServiceId(8, 2),
  kWriteChunk = ServiceId(8, 4),
  kOpenForReading = ServiceId(8, 5),
  kReadChunk = ServiceId(8, 7),
  kCloseFile = ServiceId(8, 8),
  kAbandonFile = ServiceId(8, 9),
  kListDirectory = ServiceId(8, 12),
  kDeleteFile = ServiceId(8, 14),
  kRenameFile = ServiceId(8, 15),
  kCreateDirectory = ServiceId(8, 16),
  kDeleteDirectory = ServiceId(8, 17),
  kRenameDirectory = ServiceId(8, 18),
  kDefineList = ServiceId(9, 1),
  kDeleteList = ServiceId(9, 2),
  kReadList = ServiceId(9, 3),
  kWriteValues = ServiceId(9, 4),
  kRootNodes = ServiceId(9, 7),
  kBrowse = ServiceId(9, 8),
  kDescribeType = ServiceId(9, 9),
  // The stand-in's own, for raw services: it answers with the request's content, whatever that is.
  kEcho = ServiceId(0x70, 1),
};

struct Identity {
  std::string node_name = "plc";
  std::string device_name = "Stand-in controller";
  std::string vendor_name = "Obrinda";
  uint32_t type = 0x1000;
  uint32_t id = 0x12340001;
  uint32_t version = 0x03040100;
};

struct Options {
  std::endian order = std::endian::little;
  // No request or reply may be longer. A channel may ask for less.
  uint32_t buffer_size = 512000;
  Identity identity;
  // Passwords by user name. Without any, everybody is served, logged in or not.
  std::map<std::string, std::string> users;
  std::string scrambling_key = "Obrinda-placeholder-key-32-chars";
  // Replies end with result 27, or a chunk ends, here or where the buffer is full.
  size_t children_per_reply = SIZE_MAX;
  size_t variables_per_list = SIZE_MAX;
  size_t entries_per_reply = SIZE_MAX;
  size_t bytes_per_chunk = SIZE_MAX;
};

// What a transport holds for one client.
struct Channel {
  uint32_t id = 0;
  uint32_t buffer_size = 0;
};

// What clients have opened and not yet given back.
struct Held {
  size_t sessions = 0;
  size_t application_sessions = 0;
  size_t lists = 0;
  size_t files = 0;

  bool operator==(const Held&) const = default;
};

struct State;

// For any thread. A name that the project lacks, or a value of another size than its variable,
// throws std::invalid_argument.
class Controller : public TypedValues<Controller> {
 public:
  explicit Controller(Project project = {}, Options options = {});
  ~Controller();

  const Options& options() const { return options_; }

  // None when a fault keeps the controller silent. A malformed request earns a complaint, and a
  // refusal with result 2.
  std::optional<Octets> Serve(OctetView request);

  // The same for transports. Closing a channel frees what was opened through it.
  Channel OpenChannel(uint32_t wanted_buffer_size);
  bool Serve(const Channel& channel, OctetView request, Octets& reply);
  void CloseChannel(const Channel& channel);

  // Besides these, Set, Get, SetText and GetText of TypedValues. Names reach into arrays and
  // structures.
  void SetBytes(std::string_view name, OctetView value);
  Octets GetBytes(std::string_view name) const;

  // Lists defined before answer 20 from now on. Variables that keep name and size keep their value.
  void ChangeProject(Project project);
  // As after a power cut: sessions, lists and open files are forgotten.
  void Restart();

  void SetRunState(std::string_view application, RunState state);
  RunState GetRunState(std::string_view application) const;

  // Paths are joined by '/'. Putting a file makes the directories on its way.
  void PutFile(const std::string& path, OctetView content);
  std::optional<Octets> GetFile(const std::string& path) const;
  bool HasDirectory(const std::string& path) const;

  // Its kinds are the services.
  FaultPlan& faults() { return faults_; }
  // Reads of the variable carry this quality; 0 is good. Both last until the project changes.
  void SetQuality(std::string_view name, uint32_t quality);
  // Definitions, reads and writes refuse the variable with this result; 0 ends that.
  void RefuseVariable(std::string_view name, uint16_t result);
  // Sees every reply before it leaves, with no lock held, and may change it.
  using ReplyEditor = std::function<void(uint32_t service, OctetView request, Octets& reply)>;
  void EditReplies(ReplyEditor editor);

  std::vector<std::string> complaints() const { return complaints_.List(); }
  int requests() const { return traffic_.Total(); }
  int requests(Service service) const { return traffic_.Count(service); }
  Octets last_request(Service service) const { return traffic_.Last(service); }
  Held held() const;

 private:
  const Options options_;
  FaultPlan faults_;
  Complaints complaints_;
  Traffic traffic_;

  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
  std::shared_ptr<const ReplyEditor> editor_;
  uint32_t channels_ = 0;
};

}  // namespace obrinda::peers::v3
