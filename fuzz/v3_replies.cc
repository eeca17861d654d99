// The replies of a V3 controller, through CPLCComBase3. An input picks a series of operations, and
// its messages answer their requests. The seeds are what the stand-in controller answers.
#include <algorithm>

#include "fuzz/runtime.h"
#include "fuzz/target.h"
#include "plc/devices/v3/com_base3.h"
#include "plc/devices/v3/symbol_messages.h"
#include "tests/harness/files.h"
#include "tests/peers/v3/controller.h"

namespace obrinda::fuzz {
namespace {

namespace stand_in = peers::v3;

enum OptionIndex : size_t { kFlags, kSeries };
// Without kKeepHeaderSize, SendService3 corrects the length in a reply's header; with it, a length
// that does not fit the bytes gets through. Prepare stops at flags 3, so no seed sets it.
enum Flag : uint8_t { kBigEndian = 1, kByAddress = 2, kKeepHeaderSize = 4 };

constexpr uint32_t kBufferSize = 10000;
constexpr const char* kNames[] = {"A.s[1].x", "A.s[0].text", "A.M.n"};
constexpr uint32_t kNameCount = std::size(kNames);

// Refers to the caller's pieces and appends to them while recording. They must outlive it, and
// must hold the options before it is made.
class Device : public CPLCComBase3 {
 public:
  // With a controller, its replies are added to the pieces.
  static std::unique_ptr<Device> Make(Inputs* pieces, stand_in::Controller* plc) {
    const PlcConfig config;
    const bool by_address = (Option(*pieces, kFlags) & kByAddress) != 0;
    const PlcDeviceDesc description{.parameters = {{0, "ClientAddressResolution", by_address}}};
    return std::make_unique<Device>(config, description, pieces, plc);
  }

  Device(const PlcConfig& config, const PlcDeviceDesc& description, Inputs* pieces,
         stand_in::Controller* plc)
      : CPLCComBase3(&config, &description, kInvalidHandle), pieces_(*pieces), plc_(plc) {
    buffer_size_ = kBufferSize;
    CPLCComBase3::SetTargetByteOrder(OrderOption(pieces_) == ByteOrder::kBig);
    REQUIRE(AllocateRequestBuffer());
  }

 private:
  DeviceResult SendService3(ByteView request, ByteView* reply) override {
    // The requests are checked too: each has at least a header and stays within the buffer size
    // set in the constructor.
    REQUIRE(request.size() >= kServiceHeaderSize && request.size() <= kBufferSize);
    if (plc_ != nullptr) pieces_.push_back(plc_->Serve(request).value());
    // Once the input has run out, this request and those after it fail. While recording this
    // cannot happen, as a reply was just added.
    if (next_ == pieces_.size()) return kDeviceFailed;
    // The one before it is freed, as a transport may.
    reply_ = ByteVector(pieces_[next_++]);
    // Makes the header agree with the bytes behind it, so that an input that grew or shrank still
    // matches: a reply of kServiceHeaderSize + 12 bytes gets 12. A reply shorter than a header is
    // left alone, since the field may lie beyond its end. The copy is changed, not the piece.
    if ((Option(pieces_, kFlags) & kKeepHeaderSize) == 0 && reply_.size() >= kServiceHeaderSize) {
      Store<uint32_t>(&reply_[offsetof(BTagServiceHeader, content_size)],
                      reply_.size() - kServiceHeaderSize, target_order_);
    }
    *reply = reply_;
    return IsQuickToExpand(reply_) ? kDeviceOk : kDeviceFailed;
  }

  // A few bytes may rightly stand for millions of symbols, which would take the whole run. An array
  // that is beyond the library's own limit is let through.
  bool IsQuickToExpand(ByteView reply) {
    constexpr double kMostElements = 1000;
    constexpr v3::Service kDescribeType{9, 9};
    // Each reply is tried as a type description, whatever the request was. One that does not
    // decode as such passes.
    const auto answer = v3::DecodeType(v3::Reply(reply, target_order_, kDescribeType));
    if (!answer || !answer->description) return true;
    double elements = 1;
    for (const auto& [lower, upper] : answer->description->bounds) {
      // Reckoned in double, so extreme bounds cannot overflow. Bounds 0 to 1 give 2 elements;
      // reversed ones such as 5 to 3 give 1 + 3 - 5 = -1, raised to 0.
      elements *= std::max(1.0 + upper - lower, 0.0);
    }
    // The product runs over all replies of this device, since arrays can nest: 40 elements and
    // then 30 make 1200, more than the 1000 let through. An empty array is left out, as a factor
    // of 0 would hold the product at 0 and end the limit.
    if (elements >= 1 && elements <= v3::SymbolTable::kMaxNodes) elements_ *= elements;
    return elements_ <= kMostElements;
  }

  Inputs& pieces_;
  stand_in::Controller* const plc_;
  size_t next_ = 1;
  // SendService3 gives out a view of this, which holds only until the next request.
  ByteVector reply_;
  double elements_ = 1;
};

// Does not stop at a failure: the calls in the braces have all been made, from left to right,
// before this function starts. A series therefore goes on behind a failed operation.
bool AllOk(std::initializer_list<DeviceResult> results) {
  return std::ranges::all_of(results, [](DeviceResult result) { return result == kDeviceOk; });
}

bool UseSession(Device& device) {
  int32_t refusal = 0;
  int32_t status = 0;
  // Tried before the login, and its result does not count.
  device.CheckReload(&refusal);
  return AllOk(
      {device.Login(), device.GetPlcStatus(&status), device.SetPlcStatus(1), device.Logout()});
}

bool UseApplications(Device& device) {
  const char* const* names = nullptr;
  uint32_t count = 0;
  if (device.GetApplicationList(&names, &count) != kDeviceOk) return false;
  for (const char* name : std::span(names, count)) Touch(name);
  const PrjInfo* project = nullptr;
  const AppInfo* info = nullptr;
  return AllOk({device.GetAppInfo("A", &project, &info), device.GetPrjInfo(&project)});
}

bool UseSymbols(Device& device) {
  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;
  if (device.GetSymbols(&symbols, &count) != kDeviceOk) return false;
  for (const SymbolListEntry& symbol : std::span(symbols, count)) {
    Touch(symbol.name);
    Touch(symbol.type_name);
  }
  return true;
}

bool UseVariables(Device& device) {
  const auto list = device.DefineVarList(kNames, kNameCount, true);
  uint32_t sizes[kNameCount] = {};
  if (!list || device.GetVarListSizes(list.get(), sizes, kNameCount) != kDeviceOk) return false;

  VarValue** values = nullptr;
  uint32_t count = 0;
  // Kept for the last line instead of returned here, so that the calls below also run behind a
  // failed read.
  const bool read = device.GetVarList(list.get(), &values, &count) == kDeviceOk;
  REQUIRE(!read || count == kNameCount);
  // After a failed read the values may still be null, so the loop looks at the read first.
  for (uint32_t i = 0; read && i < count; ++i) {
    if (values[i]->valid != 0) Touch(AsBytes(values[i]->data, sizes[i]));
  }

  const uint32_t* changed = nullptr;
  uint32_t changes = 0;
  if (AllOk({device.SendVarList(list.get(), nullptr, nullptr, nullptr, true),
             device.GetVarListChanges(list.get(), &values, &count, &changed, &changes)})) {
    // The indices count the caller's variables, so one of 3 or more would lead outside the list.
    for (const uint32_t index : std::span(changed, changes)) REQUIRE(index < kNameCount);
  }

  // A caller's values are as large as the controller says.
  if (std::ranges::max(sizes) > 4 * kBufferSize) return false;
  // The extra byte keeps a size of 0 from giving an empty vector, whose data may be null.
  const Inputs written = {ByteVector(sizes[0] + 1), ByteVector(sizes[1] + 1),
                          ByteVector(sizes[2] + 1)};
  const void* data[] = {written[0].data(), written[1].data(), written[2].data()};
  return AllOk({device.WriteVarList(list.get(), data), device.DeleteVarList(list.get())}) && read;
}

bool UseSymbolsAndVariables(Device& device) {
  // The symbols come first, so the variables can also be used by address here.
  if (!UseSymbols(device) || !UseVariables(device)) return false;
  // No longer value fits a request.
  static const ByteVector zeros(kBufferSize);
  const void* data[] = {zeros.data(), zeros.data(), zeros.data()};
  return device.WriteVars(kNames, kNameCount, data) == kDeviceOk;
}

bool UseFiles(Device& device) {
  // A call can end in kDeviceOk and still bring a refusal, so each has its own and all must stay
  // 0.
  int32_t refusals[3] = {};
  return AllOk({device.DownloadFile("here", "there", &refusals[0]),
                device.UploadFile("there", "back", &refusals[1]),
                device.FileRename("there", "yonder", &refusals[2])}) &&
         std::ranges::count(refusals, 0) == std::ssize(refusals);
}

bool UseDirectories(Device& device) {
  int32_t refusal = 0;
  std::unique_ptr<DirectoryList> listing;
  return AllOk({device.CreateDirectory("one", &refusal), device.CreateDirectory("two", &refusal),
                device.ReadDirectory(&listing, nullptr, &refusal)}) &&
         refusal == 0;
}

// The position is what an input stores, so moving an entry changes what saved inputs do. Play
// takes the option modulo the 7 entries: 8 % 7 = 1 is UseApplications.
constexpr bool (*kSeriesOf[])(Device&) = {UseSession,    UseApplications,        UseSymbols,
                                          UseVariables,  UseSymbolsAndVariables, UseFiles,
                                          UseDirectories};

bool Play(Inputs* pieces, stand_in::Controller* plc) {
  // The Device is a temporary that lives until the series has returned.
  return kSeriesOf[Option(*pieces, kSeries) % std::size(kSeriesOf)](*Device::Make(pieces, plc));
}

Inputs Prepare() {
  StartRuntime();
  test::WriteFile("here", "the content of a file");
  const auto item = stand_in::StructOf(
      {{"x", stand_in::Scalar(stand_in::kInt)}, {"text", stand_in::StringOf(4)}});
  // Has to hold each of kNames: the array has the elements 0 and 1, each with an x and a text.
  const stand_in::Project project{.variables = {{"A.s", stand_in::ArrayOf(item, {{0, 1}})},
                                                {"A.M.n", stand_in::Scalar(stand_in::kDint)}}};
  Inputs seeds;
  for (uint8_t series = 0; series < std::size(kSeriesOf); ++series) {
    // Seven series with flags 0 to 3 would make 28 seeds. UseVariables goes without flags 2 and 3,
    // which leaves 26.
    for (uint8_t flags = 0; flags <= (kBigEndian | kByAddress); ++flags) {
      stand_in::Options options{.buffer_size = kBufferSize};
      if ((flags & kBigEndian) != 0) {
        // This one also answers in pieces.
        options.order = std::endian::big;
        options.children_per_reply = options.entries_per_reply = 1;
        // Fewer than the 3 of kNames, so one list cannot take them all.
        options.variables_per_list = 2;
        options.bytes_per_chunk = 8;
      }
      stand_in::Controller plc(project, options);
      Inputs pieces = {{flags, series}};
      // Addresses come with the symbols.
      if (kSeriesOf[series] == UseVariables && (flags & kByAddress) != 0) continue;
      // The result is ignored: a series that fails still leaves the replies it received as a seed.
      Play(&pieces, &plc);
      seeds.push_back(Join(pieces));
    }
  }
  return seeds;
}

bool Run(ByteView input) {
  Inputs pieces = Split(input);
  return Play(&pieces, nullptr);
}

}  // namespace

const Target kV3Replies{"v3-replies", 5000, Prepare, Run};

}  // namespace obrinda::fuzz
