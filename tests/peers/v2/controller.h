// A stand-in V2 controller without a link: a request's bytes go in, the reply's come out. A Server
// puts it on a TCP port or a serial line.
//
//   v2::Controller plc(v2::NumberedProject(100), {.order = std::endian::big});
//   plc.Set<int32_t>("Main.v7", 42);
//   EXPECT_EQ(plc.Get<uint16_t>("%QW3"), 0);
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tests/peers/common/complaints.h"
#include "tests/peers/common/faults.h"
#include "tests/peers/common/traffic.h"
#include "tests/peers/common/typed_values.h"
#include "tests/peers/v2/project.h"
#include "tests/peers/v2/symbol_file.h"

namespace obrinda::peers::v2 {

// The kinds of message, for the counts and the fault plan.
enum Service : uint8_t {
  kLogin = 0x01,
  kLogout = 0x02,
  kStop = 0x03,
  kRun = 0x04,
  kRunState = 0x10,
  kIdentity = 0x11,
  kReadVariables = 0x2E,
  kWriteFile = 0x2F,
  kWriteFileNext = 0x30,
  kReadFile = 0x31,
  kReadFileNext = 0x32,
  kFileInfo = 0x34,
  kRenameFile = 0x35,
  kDeleteFile = 0x36,
  kWriteVariables = 0x3C,
  kListDirectory = 0x48,
  kReload = 0x92,
  // The stand-in's own, for raw services: result 0, then whatever followed the service's byte.
  kEcho = 0x70,
};

enum Result : uint16_t {
  kDone = 0,
  kFailed = 1,
  kNotSupported = 50,
  kSymbolsChanged = 72,
  kFileNotFound = 80,
  kLoggedIn = 1000,
};

enum RunState : uint8_t { kRunning = 0, kStopped = 1, kHalted = 2 };

struct Options {
  std::endian order = std::endian::little;
  // The login tells it. No request or reply of the variable services may be longer.
  uint32_t buffer_size = 0x20000;
  // The login's reply is its result alone.
  bool short_login = false;
  // The identity has its texts at offset 26 rather than 10.
  bool long_identity = false;
  // Without it kFileInfo answers kNotSupported.
  bool tells_file_size = true;
  // Takes the packed name requests with "ide0:\" too; such a controller has "DEFAULT.SDB".
  bool old_hardware = false;
  std::string symbol_file = "DOWNLOAD.SDB";
  SymbolFileStyle symbol_file_style;
  // A block of a file that is read ends here, or where the buffer is full.
  uint16_t bytes_per_file_block = 4000;
  // Of each of the markers, the inputs and the outputs. A read beyond is not valid; a write fails.
  uint32_t area_size = 0x10000;
  // The word at the head of each read reply.
  uint32_t timestamp = 0x01020304;
};

// What a link holds for one client: the files that it is reading and writing.
struct Session {
  std::shared_ptr<const Octets> reading;
  size_t position = 0;
  std::optional<std::string> writing;
};

struct State;

// For any thread. A name that is neither a variable nor a direct address such as "%IW3" or
// "%QX2.15", or a value of another size, throws std::invalid_argument.
class Controller : public TypedValues<Controller> {
 public:
  explicit Controller(Project project = {}, Options options = {});
  ~Controller();

  const Options& options() const { return options_; }

  // A malformed request earns a complaint and kFailed. Answers the fault that the link has yet to
  // commit.
  std::optional<PlannedFault> Serve(Session& session, OctetView request, Octets& reply);

  // Besides these, Set, Get, SetText and GetText of TypedValues. A bit is a byte, 0 or 1, and
  // "%QX2.15" is the highest bit of "%QW2" in either order.
  void SetBytes(std::string_view name, OctetView value);
  Octets GetBytes(std::string_view name) const;

  // Writes the symbol file anew; reads and writes under the former id answer kSymbolsChanged.
  // Variables that keep name and size keep their value.
  void ChangeProject(Project project);
  // The id becomes 0, and the symbol file goes.
  void RemoveProject();
  uint32_t project_id() const;

  void SetRunState(RunState state);
  RunState GetRunState() const;

  // Paths are joined by '/'; in a request '\' does as well. A directory exists while it holds a
  // file. What a client writes shows block by block.
  void PutFile(const std::string& path, OctetView content);
  void DeleteFile(const std::string& path);
  std::optional<Octets> GetFile(const std::string& path) const;

  // Its kinds are the services. kGarbage spoils the link's frame each time that it is asked for,
  // kGarbageBody the reply inside sound frames.
  FaultPlan& faults() { return faults_; }
  // Reads that take in this byte of the variable are marked as not valid.
  void Invalidate(std::string_view name, uint32_t byte = 0);
  void MakeAllValid();
  // Sees every reply before it leaves, with no lock held, and may change it.
  using ReplyEditor = std::function<void(uint8_t service, OctetView request, Octets& reply)>;
  void EditReplies(ReplyEditor editor);

  std::vector<std::string> complaints() const { return complaints_.List(); }
  int requests() const { return traffic_.Total(); }
  int requests(Service service) const { return traffic_.Count(service); }
  Octets last_request(Service service) const { return traffic_.Last(service); }

 private:
  const Options options_;
  FaultPlan faults_;
  Complaints complaints_;
  Traffic traffic_;

  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
  std::shared_ptr<const ReplyEditor> editor_;
};

}  // namespace obrinda::peers::v2
