#include "tests/peers/v2/controller.h"

#include <utility>

#include "tests/peers/v2/services.h"

namespace obrinda::peers::v2 {
namespace {

// Enough noise to be taken for any of the short replies.
constexpr size_t kLeastNoise = 32;

void Refuse(uint16_t result, std::endian order, Octets& reply) {
  reply.clear();
  Packer(reply, order).U16(result);
}

// Commits the faults that concern the reply rather than its frames.
void Misbehave(const PlannedFault& fault, uint8_t service, std::endian order, Octets& reply) {
  if (fault.fault == Fault::kRefuse || !fault.CarriesOut()) Refuse(fault.result, order, reply);
  if (fault.fault == Fault::kWrongKind) Refuse(service == kLogin ? kDone : kLoggedIn, order, reply);
  if (fault.fault == Fault::kGarbageBody) {
    reply.resize(std::max(reply.size(), kLeastNoise));
    Spoil(fault, 0, reply);
  }
}

Place PlaceOf(const State& state, std::string_view name) {
  const auto place = state.image.Find(name);
  if (!place || !state.image.Holds(*place)) {
    throw std::invalid_argument("no variable " + std::string(name));
  }
  return *place;
}

}  // namespace

Controller::Controller(Project project, Options options)
    : options_(std::move(options)),
      state_(std::make_unique<State>(State{Image(options_.order, options_.area_size)})) {
  ChangeProject(std::move(project));
}

Controller::~Controller() = default;

std::optional<PlannedFault> Controller::Serve(Session& session, OctetView request, Octets& reply) {
  uint8_t service = 0;
  std::optional<PlannedFault> fault;
  reply.clear();
  std::unique_lock lock(mutex_);
  try {
    Call call{*state_, options_, session, Unpacker(request, options_.order),
              Packer(reply, options_.order)};
    service = call.in.U8();
    traffic_.Note(service, request);
    fault = faults_.Next(service);
    if (!fault || fault->CarriesOut()) {
      Require(ServeProject(service, call) || ServeFiles(service, call), "no such service");
    }
  } catch (const Malformed& malformed) {
    complaints_.Add("V2 service " + HexNumber(service) + ": " + malformed.what());
    Refuse(kFailed, options_.order, reply);
  }
  const auto editor = editor_;
  lock.unlock();

  if (fault) Misbehave(*fault, service, options_.order, reply);
  if (editor) (*editor)(service, request, reply);
  return fault;
}

void Controller::SetBytes(std::string_view name, OctetView value) {
  const std::lock_guard guard(mutex_);
  const Place place = PlaceOf(*state_, name);
  if (value.size() != place.octets()) throw std::invalid_argument("size of " + std::string(name));
  state_->image.Write(place, value);
}

Octets Controller::GetBytes(std::string_view name) const {
  Octets value;
  Packer out(value);
  const std::lock_guard guard(mutex_);
  state_->image.Read(PlaceOf(*state_, name), out);
  return value;
}

void Controller::ChangeProject(Project project) {
  project = Linked(std::move(project));
  auto file = std::make_shared<Octets>(WriteSymbolFile(project, options_.symbol_file_style));
  const std::lock_guard guard(mutex_);
  state_->image.Load(project);
  state_->invalid.clear();
  state_->files[options_.symbol_file] = std::move(file);
  if (project.id == 0) state_->files.erase(options_.symbol_file);
  project.variables.clear();
  state_->project = std::move(project);
}

void Controller::RemoveProject() { ChangeProject({.name = "", .id = 0, .date = 0, .texts = {}}); }

uint32_t Controller::project_id() const {
  const std::lock_guard guard(mutex_);
  return *state_->project.id;
}

void Controller::SetRunState(RunState state) {
  const std::lock_guard guard(mutex_);
  state_->run_state = state;
}

RunState Controller::GetRunState() const {
  const std::lock_guard guard(mutex_);
  return state_->run_state;
}

void Controller::PutFile(const std::string& path, OctetView content) {
  const std::lock_guard guard(mutex_);
  state_->files[path] = std::make_shared<Octets>(content.begin(), content.end());
}

void Controller::DeleteFile(const std::string& path) {
  const std::lock_guard guard(mutex_);
  state_->files.erase(path);
}

std::optional<Octets> Controller::GetFile(const std::string& path) const {
  const std::lock_guard guard(mutex_);
  const auto found = state_->files.find(path);
  if (found == state_->files.end()) return std::nullopt;
  return *found->second;
}

void Controller::Invalidate(std::string_view name, uint32_t byte) {
  const std::lock_guard guard(mutex_);
  const Address at = PlaceOf(*state_, name).at;
  state_->invalid.push_back({at.area, at.offset + byte});
}

void Controller::MakeAllValid() {
  const std::lock_guard guard(mutex_);
  state_->invalid.clear();
}

void Controller::EditReplies(ReplyEditor editor) {
  const std::lock_guard guard(mutex_);
  editor_ = editor ? std::make_shared<const ReplyEditor>(std::move(editor)) : nullptr;
}

}  // namespace obrinda::peers::v2
