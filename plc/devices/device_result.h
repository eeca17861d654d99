// What a device answers. The V2 devices also pass on the other negative codes of their layers.
#pragma once

#include <cstdint>

namespace obrinda {

using DeviceResult = int32_t;

inline constexpr DeviceResult kDeviceOk = 0;
inline constexpr DeviceResult kDeviceFailed = -1;
inline constexpr DeviceResult kDeviceNotSupported = -2;
inline constexpr DeviceResult kDeviceException = -3;
inline constexpr DeviceResult kDeviceBadChannel = -102;
inline constexpr DeviceResult kDeviceScanBusy = -203;
inline constexpr DeviceResult kDeviceCommFatal = -301;
inline constexpr DeviceResult kDeviceNoLocalFile = -401;
inline constexpr DeviceResult kDeviceBadAddress = -402;
inline constexpr DeviceResult kDeviceNoSymbols = -503;
inline constexpr DeviceResult kDeviceSymbolsChanged = -513;
inline constexpr DeviceResult kDeviceNoProject = -515;
inline constexpr DeviceResult kDeviceBadArgument = -517;
inline constexpr DeviceResult kDeviceNoRoom = -518;
inline constexpr DeviceResult kDeviceWriteRefused = -519;
inline constexpr DeviceResult kDeviceListRefused = -521;
inline constexpr DeviceResult kDeviceScanEnded = -522;

// What a device's constructor came to.
enum class InitResult : int32_t { kReady = 0, kNotMade = 1, kNoLibrary = 2, kNotSupported = 3 };

}  // namespace obrinda
