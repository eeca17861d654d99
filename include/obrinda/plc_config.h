// The records that describe one controller connection to CVelmor, which copies them.
#ifndef OBRINDA_PLC_CONFIG_H_
#define OBRINDA_PLC_CONFIG_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "obrinda/base.h"

enum InterfaceType : uint32_t {
  IT_NONE = 0,
  IT_SIMULATION = 1,   // No controller; symbols from a V2 ".SDB" file.
  IT_ARTI = 2,         // A V2 controller over TCP or a serial line.
  IT_GATEWAY = 3,      // A V2 controller through a gateway; never connects.
  IT_DIRECT = 4,       // A controller runtime in this process.
  IT_GATEWAY3 = 5,     // A V3 controller through a gateway.
  IT_SIMULATION3 = 6,  // No controller; symbols from a V3 XML symbol configuration.
  IT_ARTI3 = 7,        // A V3 controller over the library's own network stack.
};

// The way to the gateway of an IT_GATEWAY3 connection.
struct GatewayConnection {
  std::string comm_driver;  // "Tcp/Ip" or "SharedMemory".
  std::string address;
  uint32_t port = 1210;
  std::string text;  // The caller's own; only copied.
};

// An empty text means none. Times are in milliseconds.
struct PlcConfig {
  uint32_t id = 0;   // In an ini file, selects the key "PLC<id>" of section "Server".
  std::string name;  // Prefixes the log lines and names the threads.
  InterfaceType interface_type = IT_ARTI;
  bool active = true;
  bool motorola = false;  // The controller is big-endian.
  bool login = true;
  bool logging = false;
  bool precheckidentity = false;  // V2: check the project before each request.
  uint32_t timeout = 10000;       // For one request.
  uint32_t tries = 3;
  uint32_t waittime = 10000;      // How long Connect waits.
  int32_t reconnecttime = 20000;  // Between two attempts to reconnect; -1 for never.
  std::string device = "Standard";
  uint32_t max4version = 0;
  uint32_t buffersize = 0;  // Of the communication buffer; 0 leaves it to the device.
  std::string project;
  std::string text;  // The caller's own; only copied.
  std::optional<GatewayConnection> gateway;
  uint32_t log_filter = 0;
};

struct PlcParamValue {
  enum Type : uint32_t { kInteger = 1, kWord = 2, kTwoWords = 3, kText = 4 };

  // Implicit, so that a parameter reads {1000, "Port", 1200}.
  PlcParamValue(int32_t integer = 0) : word(static_cast<uint32_t>(integer)) {}
  PlcParamValue(std::string value) : type(kText), text(std::move(value)) {}
  PlcParamValue(const char* value) : PlcParamValue(std::string(value != nullptr ? value : "")) {}

  Type type = kInteger;
  uint32_t word = 0;
  uint32_t second_word = 0;
  std::string text;
};

struct PlcDeviceParam {
  uint32_t id = 0;  // Parameters are found by name, not by this.
  std::string name;
  PlcParamValue value;
};

struct PlcDeviceDesc {
  std::string name;  // For IT_ARTI the link, such as "Tcp/Ip (Level 2 Route)".
  std::string text;  // The caller's own; only copied.
  std::string project;
  std::vector<PlcDeviceParam> parameters;
};

#endif  // OBRINDA_PLC_CONFIG_H_
