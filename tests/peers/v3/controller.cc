/*
 * Turns a request's bytes into a reply's, with the controller's state behind one mutex. Serve
 * parses the header, consults the fault plan and lets the matching row of the service tables do
 * the work; faults and the reply editor then act on the reply after the lock is released. A
 * service that throws Refusal gets a refusal written in its own format, whereas Malformed travels
 * up to Serve and leaves a complaint as well. The remaining methods let a test inspect or change
 * the same state between requests.
 */
#include "tests/peers/v3/controller.h"

#include <thread>
#include <utility>

#include "tests/peers/v3/services.h"

namespace obrinda::peers::v3 {
namespace {

// Flips one bit of the service number for a reply of the wrong kind: 9/3 becomes 9/67, which is
// none of the listed services.
constexpr uint32_t kOtherService = 0x40;

// The content is a view into the message, so the message must outlive the request. The zeros
// remain if the header can't be read, and the refusal then goes out for service 0 and session 0.
struct Request {
  uint32_t service = 0;
  uint32_t session = 0;
  OctetView content;
};

Request ReadHeader(OctetView message, std::endian order, uint32_t buffer_size) {
  Require(message.size() <= buffer_size, "the request is longer than the buffer");
  Unpacker in(message, order);
  Require(in.U16() == kProtocolId, "wrong protocol id or byte order");
  // The size field leaves out the first four bytes, which are the protocol id and the field
  // itself.
  Require(in.U16() == kHeaderSize - 4, "wrong header size");
  // Read in a statement of its own because C++ doesn't fix the order in which function arguments
  // are evaluated. Two reads inside the call could swap group and number.
  const uint16_t group = in.U16();
  Request request{.service = ServiceId(group, in.U16()), .session = in.U32()};
  const uint32_t content_size = in.U32();
  in.Zeros(4);
  // Must match exactly, so both a truncated message and one with trailing bytes are malformed.
  Require(content_size == in.remaining(), "the content size is not that of the content");
  request.content = in.Rest();
  return request;
}

const ServiceRow* FindService(uint32_t service) {
  for (const auto rows : {ListServices(), SymbolServices(), SessionServices(), FileServices()}) {
    const auto found = std::ranges::find(rows, service, &ServiceRow::service);
    if (found != rows.end()) return &*found;
  }
  return nullptr;
}

// Device info, login and logout are exempt, since a client needs them without a valid session. Any
// other request that names a session has it looked up, even if no users are configured; session 0
// passes only when there are none.
void CheckSession(const Request& request, Call& call) {
  if (request.service == kDeviceInfo || request.service == kLogin || request.service == kLogout) {
    return;
  }
  if (request.session != 0) {
    call.state.sessions.At(request.session, kNoRights);
  } else if (!call.options.users.empty()) {
    throw Refusal{kNoRights};
  }
}

// The service's own row writes the result, because each service carries it under different tags.
// An unknown service gets a reply without content.
void Refuse(const Request& request, std::endian order, uint16_t result, Octets& reply) {
  ReplyWriter out(reply, order, request.service, request.session);
  if (const ServiceRow* row = FindService(request.service)) row->refuse(out, result);
  out.Finish();
}

void CarryOut(const Request& request, State& state, const Options& options, const Channel& channel,
              Octets& reply) {
  const ServiceRow* row = FindService(request.service);
  // Stands outside the try block: an unknown service is malformed, not merely refused, and so
  // earns a complaint in Serve.
  Require(row != nullptr, "no such service");
  ReplyWriter out(reply, options.order, request.service, request.session);
  Call call{state, options, channel, {request.content, options.order}, out};
  try {
    CheckSession(request, call);
    row->serve(call);
    out.Finish();
    // Checked once the whole reply is written. A reply that is too long is exchanged for a
    // refusal, but what the service changed in the state stays changed.
    if (!call.Fits(0)) throw Refusal{kTooLarge};
  } catch (const Refusal& refusal) {
    Refuse(request, options.order, refusal.result, reply);
  }
}

// False when no reply is to leave.
bool Misbehave(const PlannedFault& fault, const Request& request, std::endian order,
               Octets& reply) {
  if (fault.fault == Fault::kHangUp || fault.fault == Fault::kSilence) return false;
  // Runs without the controller's lock, so other channels are still served during the delay.
  if (fault.fault == Fault::kDelay) std::this_thread::sleep_for(fault.delay);
  // A fault that keeps the request from being carried out leaves no reply to send, so one is made
  // here.
  if (fault.fault == Fault::kRefuse || !fault.CarriesOut()) {
    Refuse(request, order, fault.result, reply);
  }
  if (fault.fault == Fault::kWrongKind) {
    ReplyWriter(reply, order, request.service ^ kOtherService, request.session).Finish();
  }
  Spoil(fault, kHeaderSize, reply);
  return true;
}

Place PlaceOf(const State& state, std::string_view name) {
  const auto place = state.image.Find(name);
  if (!place) throw std::invalid_argument("no variable " + std::string(name));
  return *place;
}

Application& ApplicationOf(State& state, std::string_view name) {
  Application* application = state.image.FindApplication(name);
  if (application == nullptr) throw std::invalid_argument("no application " + std::string(name));
  return *application;
}

// Finds or creates the entry, so that a quality and a refusal set for the same variable end up
// together and neither call wipes out the other.
Blemish& BlemishOf(State& state, std::string_view name) {
  const Place place = PlaceOf(state, name);
  for (Blemish& blemish : state.blemishes) {
    if (blemish.place.Overlaps(place)) return blemish;
  }
  return state.blemishes.emplace_back(Blemish{place});
}

// Drops what one channel opened, or what all of them did when none is given. Variables, files and
// directories are not touched.
void Lapse(State& state, std::optional<uint32_t> channel) {
  state.sessions.Lapse(channel);
  state.application_sessions.Lapse(channel);
  state.lists.Lapse(channel);
  state.transfers.Lapse(channel);
  state.listings.Lapse(channel);
}

// Adds each directory above the path but not the path itself: "a/b/c" yields "a" and "a/b".
// Searching from index 1 keeps a leading slash from yielding an empty name.
void MakeParents(State& state, const std::string& path) {
  for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
    state.directories.insert(path.substr(0, end));
  }
}

}  // namespace

Controller::Controller(Project project, Options options)
    : options_(std::move(options)), state_(std::make_unique<State>()) {
  state_->image = Image(std::move(project));
}

// Defined here because the header only declares State, and a unique_ptr can't delete an incomplete
// type.
Controller::~Controller() = default;

// Uses channel 0. OpenChannel counts from 1, so closing a transport's channel doesn't affect what
// was opened this way.
std::optional<Octets> Controller::Serve(OctetView request) {
  Octets reply;
  if (!Serve({.buffer_size = options_.buffer_size}, request, reply)) return std::nullopt;
  return reply;
}

Channel Controller::OpenChannel(uint32_t wanted_buffer_size) {
  const std::lock_guard guard(mutex_);
  return {++channels_, std::min(wanted_buffer_size, options_.buffer_size)};
}

bool Controller::Serve(const Channel& channel, OctetView message, Octets& reply) {
  Request request;
  std::optional<PlannedFault> fault;
  std::unique_lock lock(mutex_);
  try {
    request = ReadHeader(message, options_.order, channel.buffer_size);
    // Comes after the header check, so a message with a broken header is neither counted nor able
    // to trigger a planned fault.
    traffic_.Note(request.service, message);
    fault = faults_.Next(request.service);
    if (!fault || fault->CarriesOut()) CarryOut(request, *state_, options_, channel, reply);
  } catch (const Malformed& malformed) {
    complaints_.Add("V3 service " + std::to_string(request.service >> 16) + "/" +
                    std::to_string(request.service & UINT16_MAX) + ": " + malformed.what());
    Refuse(request, options_.order, kBadParameter, reply);
  }
  // The copied pointer keeps the editor alive if EditReplies replaces it meanwhile. Calling it
  // after unlocking lets it use the controller's own methods without a deadlock.
  const auto editor = editor_;
  lock.unlock();

  if (fault && !Misbehave(*fault, request, options_.order, reply)) return false;
  if (editor) (*editor)(request.service, message, reply);
  return true;
}

void Controller::CloseChannel(const Channel& channel) {
  const std::lock_guard guard(mutex_);
  Lapse(*state_, channel.id);
}

void Controller::SetBytes(std::string_view name, OctetView value) {
  const std::lock_guard guard(mutex_);
  const auto memory = state_->image.Memory(PlaceOf(*state_, name));
  if (value.size() != memory.size()) throw std::invalid_argument("size of " + std::string(name));
  std::ranges::copy(value, memory.begin());
}

Octets Controller::GetBytes(std::string_view name) const {
  const std::lock_guard guard(mutex_);
  const auto memory = state_->image.Memory(PlaceOf(*state_, name));
  return {memory.begin(), memory.end()};
}

void Controller::ChangeProject(Project project) {
  // Built before the lock is taken and before anything changes, so a project that throws leaves
  // the old one in place.
  Image image(std::move(project));
  const std::lock_guard guard(mutex_);
  for (const Image::Area& old : state_->image.areas()) {
    const auto place = image.Find(old.variable.name);
    // Only name and size are compared, not the type: the bytes are carried over as they are.
    if (place && place->size == old.memory.size()) {
      std::ranges::copy(old.memory, image.Memory(*place).begin());
    }
  }
  state_->image = std::move(image);
  // Blemishes refer to areas by index, and in the new image an index may belong to another
  // variable.
  state_->blemishes.clear();
  ++state_->generation;
}

void Controller::Restart() {
  const std::lock_guard guard(mutex_);
  Lapse(*state_, std::nullopt);
}

void Controller::SetRunState(std::string_view application, RunState state) {
  const std::lock_guard guard(mutex_);
  ApplicationOf(*state_, application).state = state;
}

RunState Controller::GetRunState(std::string_view application) const {
  const std::lock_guard guard(mutex_);
  return ApplicationOf(*state_, application).state;
}

void Controller::PutFile(const std::string& path, OctetView content) {
  const std::lock_guard guard(mutex_);
  MakeParents(*state_, path);
  state_->files[path].assign(content.begin(), content.end());
}

std::optional<Octets> Controller::GetFile(const std::string& path) const {
  const std::lock_guard guard(mutex_);
  const auto found = state_->files.find(path);
  if (found == state_->files.end()) return std::nullopt;
  return found->second;
}

bool Controller::HasDirectory(const std::string& path) const {
  const std::lock_guard guard(mutex_);
  return state_->directories.contains(path);
}

void Controller::SetQuality(std::string_view name, uint32_t quality) {
  const std::lock_guard guard(mutex_);
  BlemishOf(*state_, name).quality = quality;
}

void Controller::RefuseVariable(std::string_view name, uint16_t result) {
  const std::lock_guard guard(mutex_);
  BlemishOf(*state_, name).result = result;
}

void Controller::EditReplies(ReplyEditor editor) {
  const std::lock_guard guard(mutex_);
  // An empty function is stored as null, so that Serve need only test the pointer; calling an
  // empty std::function would throw.
  editor_ = editor ? std::make_shared<const ReplyEditor>(std::move(editor)) : nullptr;
}

// Unfinished directory listings are not part of the count.
Held Controller::held() const {
  const std::lock_guard guard(mutex_);
  return {state_->sessions.size(), state_->application_sessions.size(), state_->lists.size(),
          state_->transfers.size()};
}

}  // namespace obrinda::peers::v3
