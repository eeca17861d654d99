// The text and number helpers that the component manager offers to modules and controller
// programs. Case means ASCII case. The size of a 16-bit buffer counts its characters.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

// Holds any 32-bit number in any radix.
inline constexpr int32_t kBinaryTextSize = 33;

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

const char* CMUtlSkipWhiteSpace(const char* text);
// Searches backwards from `position` down to `start`, both included.
const char* CMUtlStrRChr(const char* start, const char* position, char character);
// Both answer -1 for a null pointer.
int32_t CMUtlStrICmp(const char* a, const char* b);
int32_t CMUtlStrNICmp(const char* a, const char* b, int32_t count);
const char* CMUtlStrIStr(const char* text, const char* part);
char* CMUtlStrlwr(char* text);
char* CMUtlStrupr(char* text);
// Both always terminate the copy, and answer ERR_BUFFER_SIZE when it was cut.
ResultCode CMUtlSafeStrCpy(char* destination, int32_t size, const char* source);
ResultCode CMUtlSafeStrCpy2(char* destination, int32_t size, const char* source, int32_t unused);
int32_t CMUtlStrLen(const char* text);
ResultCode CMUtlSafeMemCpy(void* destination, int32_t size, const void* source,
                           int32_t source_size);

// Radix 2 (a buffer of 33 or more), 10 or 16 (11 or more; with "0x"). Both answer the position
// after the terminator, or the untouched buffer with ERR_PARAMETER.
char* CMUtlLtoa(int32_t value, char* buffer, int32_t size, int32_t radix, ResultCode* result);
char* CMUtlUltoa(uint32_t value, char* buffer, int32_t size, int32_t radix, ResultCode* result);
// Four groups of eight digits in braces; needs a buffer of 38.
ResultCode CMUtlGUIDToString(const Guid* guid, char* buffer, int32_t size);

// Both answer 0 for a null pointer. The first character is compared whatever the count.
int32_t CMUtlwstrcmp(const char16_t* a, const char16_t* b);
int32_t CMUtlwstrncmp(const char16_t* a, const char16_t* b, int32_t count);
// ERR_OK also when the copy was cut.
ResultCode CMUtlwstrcpy(char16_t* destination, int32_t size, const char16_t* source);
// Appends all or, with ERR_PARAMETER, nothing.
ResultCode CMUtlwstrcat(char16_t* destination, int32_t size, const char16_t* source);
// ERR_FAILED unless `count` characters were copied.
ResultCode CMUtlwstrncpy(char16_t* destination, int32_t size, const char16_t* source,
                         int32_t count);
int32_t CMUtlwstrlen(const char16_t* text);
char16_t* CMUtlwtolower(char16_t* text);
char16_t* CMUtlwtoupper(char16_t* text);
const char16_t* CMUtlwstrchr(const char16_t* text, char16_t character);
// Both answer ERR_FAILED when the copy was cut.
ResultCode CMUtlStrToW(const char* source, char16_t* destination, int32_t size);
ResultCode CMUtlWToStr(const char16_t* source, char* destination, int32_t size);

// The same functions under the names that callers with constant 16-bit text know.
inline constexpr auto CMUtlcwstrcmp = CMUtlwstrcmp;
inline constexpr auto CMUtlcwstrcpy = CMUtlwstrcpy;
inline constexpr auto CMUtlcwstrcat = CMUtlwstrcat;
inline constexpr auto CMUtlcwstrncpy = CMUtlwstrncpy;
inline constexpr auto CMUtlcwstrlen = CMUtlwstrlen;
inline constexpr auto CMUtlcwtolower = CMUtlwtolower;
inline constexpr auto CMUtlcwtoupper = CMUtlwtoupper;
inline constexpr auto CMUtlcwstrchr = CMUtlwstrchr;
inline constexpr auto CMUtlStrToCW = CMUtlStrToW;
inline constexpr auto CMUtlCWToStr = CMUtlWToStr;

}  // namespace obrinda
