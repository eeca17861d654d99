// A V3 device that is wired straight to the stand-in controller, or to replies that a test makes
// up.
#pragma once

#include <deque>

#include <gmock/gmock.h>

#include "plc/devices/v3/com_base3.h"
#include "support/text.h"
#include "tests/harness/counted_new.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"
#include "tests/peers/v3/controller.h"

namespace obrinda::test {

namespace stand_in = peers::v3;
using peers::Fault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

inline constexpr uint32_t kSmallBuffer = 10000;

class WiredDevice : public CPLCComBase3 {
 public:
  template <typename... Configuration>
  explicit WiredDevice(stand_in::Controller& plc, const Configuration&... configuration)
      : CPLCComBase3(configuration...), plc_(plc) {}

  DeviceResult Open() override {
    channel_ = plc_.OpenChannel(WantedBufferSize());
    buffer_size_ = channel_.buffer_size;
    SetTargetByteOrder(plc_.options().order == std::endian::big);
    return AllocateRequestBuffer() ? kDeviceOk : kDeviceFailed;
  }

  using CPLCComBase3::FindSymbol;
  using CPLCComBase3::FreeRequestBuffer;
  using CPLCComBase3::plc_address_;

  // The content of the next replies, in place of the controller's; little-endian.
  std::deque<ByteVector> script;
  std::vector<ByteVector> scripted_requests;

 private:
  DeviceResult SendService3(ByteView request, ByteView* reply) override {
    // The stand-in's allocations are left out of the count.
    const ScopeExit uncount([before = thread_allocations] { thread_allocations = before; });
    ByteVector made;
    if (script.empty()) {
      if (!plc_.Serve(channel_, request, made)) return kDeviceFailed;
    } else {
      scripted_requests.emplace_back(request.begin(), request.end());
      made.assign(request.begin(), request.begin() + kServiceHeaderSize);
      made[offsetof(BTagServiceHeader, service_group)] |= 0x80;
      Store<uint32_t>(&made[offsetof(BTagServiceHeader, content_size)], script.front().size());
      made.insert(made.end(), script.front().begin(), script.front().end());
      script.pop_front();
    }
    // At an odd address, and in a block that ends with it, so that a careless read shows.
    reply_ = ByteVector(made.size() + 1);
    std::ranges::copy(made, reply_.begin() + 1);
    *reply = ByteView(reply_).subspan(1);
    return kDeviceOk;
  }

  stand_in::Controller& plc_;
  stand_in::Channel channel_;
  ByteVector reply_;
};

// Texts as the array that the device takes.
struct Names {
  Names(const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) texts.push_back(prefix + std::to_string(i));
    for (const std::string& text : texts) pointers.push_back(text.c_str());
  }

  std::vector<std::string> texts;
  std::vector<const char*> pointers;
};

class V3Test : public ::testing::Test {
 protected:
  V3Test() {
    const LogOptions options{.name = "device",
                             .enable = 1,
                             .type = kLogTypeNormal,
                             .filter = 0xFFFFFFFF,
                             .max_entries = 500};
    logger_ = LogCreate(&options, nullptr);
  }

  void TearDown() override {
    if (plc_ != nullptr) {
      EXPECT_THAT(plc_->complaints(), IsEmpty());
    }
  }

  // Opens a device that logs everything, on a new controller.
  void Open(stand_in::Project project, stand_in::Options options = {},
            std::vector<PlcDeviceParam> parameters = {}) {
    TearDown();
    options.buffer_size = kSmallBuffer;
    const PlcConfig config{.logging = true, .log_filter = 0xFFFFFFFF};
    const PlcDeviceDesc description{.parameters = std::move(parameters)};
    plc_ = std::make_unique<stand_in::Controller>(std::move(project), std::move(options));
    device_ = std::make_unique<WiredDevice>(*plc_, &config, &description, logger_);
    ASSERT_EQ(device_->Open(), kDeviceOk);
  }

  std::span<const SymbolListEntry> Symbols() {
    const SymbolListEntry* symbols = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(device_->GetSymbols(&symbols, &count), kDeviceOk);
    return {symbols, count};
  }

  std::unique_ptr<DeviceVarList> Define(const std::vector<const char*>& names,
                                        bool detect_changes = false) {
    return device_->DefineVarList(names.data(), names.size(), detect_changes);
  }

  void Script(std::initializer_list<std::string_view> contents) {
    EXPECT_THAT(device_->script, IsEmpty());
    device_->scripted_requests.clear();
    for (const std::string_view content : contents) device_->script.push_back(Hex(content));
  }

  // Runs the action with one fault planned, and makes sure that it happened.
  template <typename Action>
  auto With(const peers::PlannedFault& fault, Action action) {
    const int before = plc_->faults().fired();
    plc_->faults().Add(fault);
    auto result = action();
    EXPECT_GT(plc_->faults().fired(), before);
    plc_->faults().Clear();
    return result;
  }

  bool InLog(std::string_view part) const { return Logged(part, logger_); }

  ScopedRuntime runtime_;
  Handle logger_;
  std::unique_ptr<stand_in::Controller> plc_;
  std::unique_ptr<WiredDevice> device_;
};

inline constexpr std::endian kBothOrders[] = {std::endian::little, std::endian::big};
// The ways in which a reply can be of no use.
inline constexpr Fault kBrokenReplies[] = {Fault::kSilence, Fault::kWrongKind, Fault::kTruncate};

inline const PlcDeviceParam kByAddress{0, "ClientAddressResolution", 1};

}  // namespace obrinda::test
