#include "components/syscom/syscom.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <future>

#include "platform/clock.h"
#include "platform/posix/descriptor.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

// COM7 is the near end of a pty.
class SerialLine : public testing::Test {
 protected:
  SerialLine() {
    EXPECT_EQ(unlockpt(far_end_.get()), 0);
    setenv("OBRINDA_COM7", ptsname(far_end_.get()), 1);
  }

  platform::Descriptor far_end_{posix_openpt(O_RDWR | O_NOCTTY)};
  ResultCode result_ = -1;
  char buffer_[16] = {};
};

TEST_F(SerialLine, OpensOnlyWhatExistsIsFreeAndCanRunAsAsked) {
  setenv("OBRINDA_COM8", "no such device", 1);
  EXPECT_EQ(SysComOpen(0, &result_), kInvalidHandle);
  EXPECT_EQ(result_, ERR_PARAMETER);
  EXPECT_EQ(SysComOpen(8, &result_), kInvalidHandle);
  EXPECT_EQ(result_, ERR_FAILED);
  EXPECT_FALSE(OpenComPort({.port = 7, .baud_rate = 0, .timeout_ms = 5}));
  EXPECT_FALSE(OpenComPort({.port = 7, .baud_rate = 12345}));
  const ComPort port = OpenComPort({.port = 7});
  EXPECT_TRUE(port);
  EXPECT_FALSE(OpenComPort({.port = 7}));
}

TEST_F(SerialLine, SettingsReachTheLineAndAreReportedBack) {
  const ComPort port = OpenComPort({7, kTwoStopBits, kEvenParity, 57600, 500, 5000});
  const ComPortSettings unknown_codes{7, 9, 9, 115200};
  ASSERT_EQ(SysComSetSettings(port.get(), &unknown_codes, nullptr), ERR_OK);

  ComPortSettings settings;
  ASSERT_EQ(SysComGetSettings(port.get(), &settings, nullptr), ERR_OK);
  termios mode{};
  ASSERT_EQ(tcgetattr(far_end_.get(), &mode), 0);
  EXPECT_EQ(cfgetospeed(&mode), B115200);
  EXPECT_NE(mode.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(settings.baud_rate, 115200u);
  EXPECT_EQ(settings.stop_bits, kTwoStopBits);
  // A line without wires keeps no parity.
  EXPECT_EQ(settings.parity, (mode.c_cflag & PARENB) != 0 ? kEvenParity : kNoParity);
  EXPECT_EQ(settings.timeout_ms + settings.buffer_size, 0u);
}

TEST_F(SerialLine, OpeningLeavesTheLineAsItIsAndItsPresentStateIsReported) {
  termios mode{};
  ASSERT_EQ(tcgetattr(far_end_.get(), &mode), 0);
  cfsetspeed(&mode, B2400);
  mode.c_cflag |= CSTOPB;
  ASSERT_EQ(tcsetattr(far_end_.get(), TCSANOW, &mode), 0);
  const ComPort port(SysComOpen(7, &result_));
  ASSERT_EQ(result_, ERR_OK);
  ASSERT_EQ(tcgetattr(far_end_.get(), &mode), 0);
  EXPECT_EQ(cfgetospeed(&mode), B2400);
  EXPECT_NE(mode.c_cflag & CSTOPB, 0u);

  ComPortSettings settings;
  ComPortSettingsEx extended;
  ASSERT_EQ(SysComGetSettings(port.get(), &settings, &extended), ERR_OK);
  EXPECT_EQ(settings.port, 7);
  EXPECT_EQ(settings.baud_rate, 2400u);
  EXPECT_EQ(settings.stop_bits, kTwoStopBits);

  // As another program would change it.
  cfsetspeed(&mode, B19200);
  mode.c_cflag &= ~CSTOPB;
  mode.c_iflag |= IXOFF;
  mode.c_cc[VSTOP] = 0x7F;
  ASSERT_EQ(tcsetattr(far_end_.get(), TCSANOW, &mode), 0);
  ASSERT_EQ(SysComGetSettings(port.get(), &settings, &extended), ERR_OK);
  EXPECT_EQ(settings.baud_rate, 19200u);
  EXPECT_EQ(settings.stop_bits, kOneStopBit);
  EXPECT_EQ(extended.xon_xoff_input, 1);
  EXPECT_EQ(extended.xoff, 0x7F);
}

// A terminal's line keeps its rate and framing, but neither echoes nor translates for the port.
TEST_F(SerialLine, AnOpenedPortNeitherEchoesNorTranslates) {
  termios mode{};
  ASSERT_EQ(tcgetattr(far_end_.get(), &mode), 0);
  cfsetspeed(&mode, B2400);
  mode.c_lflag |= ICANON | ECHO | ISIG;
  mode.c_iflag |= ICRNL;
  mode.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(far_end_.get(), TCSANOW, &mode), 0);
  const ComPort port(SysComOpen(7, &result_));
  ASSERT_EQ(result_, ERR_OK);

  ASSERT_EQ(write(far_end_.get(), "a\rb", 3), 3);
  EXPECT_EQ(SysComRead(port.get(), buffer_, 3, 20000, &result_), 3u);
  EXPECT_EQ(result_, ERR_OK);
  EXPECT_STREQ(buffer_, "a\rb");
  EXPECT_EQ(SysComWrite(port.get(), "\n", 1, 20000, &result_), 1u);
  pollfd far{.fd = far_end_.get(), .events = POLLIN};
  ASSERT_EQ(poll(&far, 1, 20000), 1);
  char heard[16] = {};
  EXPECT_EQ(read(far_end_.get(), heard, sizeof heard), 1);
  EXPECT_STREQ(heard, "\n");
  ASSERT_EQ(tcgetattr(far_end_.get(), &mode), 0);
  EXPECT_EQ(cfgetospeed(&mode), B2400);
}

TEST_F(SerialLine, BytesPassUnchangedAndAShortReadWaitsItsTime) {
  const ComPort port = OpenComPort({.port = 7});
  EXPECT_EQ(SysComWrite(port.get(), "\n", 1, 0, &result_), 1u);
  EXPECT_EQ(read(far_end_.get(), buffer_, sizeof buffer_), 1);

  ASSERT_EQ(write(far_end_.get(), "\r\n\x03\x13", 4), 4);
  EXPECT_EQ(SysComRead(port.get(), buffer_, 4, 60000, &result_), 4u);
  EXPECT_EQ(result_, ERR_OK);
  EXPECT_STREQ(buffer_, "\r\n\x03\x13");

  const uint32_t start = platform::TickCount();
  EXPECT_EQ(SysComRead(port.get(), buffer_, 10, 100, &result_), 0u);
  EXPECT_EQ(result_, ERR_TIMEOUT);
  EXPECT_GE(platform::TickCount() - start, 99u);
}

TEST_F(SerialLine, APurgeOrAHangUpEndsARead) {
  const ComPort port = OpenComPort({.port = 7});
  auto reading = std::async([&] { SysComRead(port.get(), buffer_, 1, 600000, &result_); });
  while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    SysComPurge(port.get());
  }
  EXPECT_EQ(result_, ERR_FAILED);

  far_end_.Close();
  EXPECT_EQ(SysComRead(port.get(), buffer_, 1, 600000, &result_), 0u);
  EXPECT_EQ(result_, ERR_FAILED);
}

}  // namespace
}  // namespace obrinda
