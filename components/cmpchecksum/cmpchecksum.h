// CRC-16/AUG-CCITT and CRC-32/ISO-HDLC.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

uint16_t CRC16Init();
uint16_t CRC16Update(uint16_t crc, const void* data, uint32_t size);
uint16_t CRC16Finish(uint16_t crc);

uint32_t CRC32Init();
// Answers the finished sum, so a second call does not continue the first.
uint32_t CRC32Update(uint32_t crc, const void* data, uint32_t size);
uint32_t CRC32Finish(uint32_t crc);
// The pair that can be chained.
uint32_t CRC32Update2(uint32_t crc, const void* data, uint32_t size);
uint32_t CRC32Finish2(uint32_t crc);

}  // namespace obrinda
