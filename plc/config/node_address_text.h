// The text form of a V3 node address, "0001.0203.0A0B". In memory each word has its high byte
// first.
#pragma once

#include <string>

#include "support/bytes.h"

namespace obrinda {

// The number of words, stored when `bytes` is given. 0 on failure, with the result -402 for a bad
// group or too many of them and -1 for a bad character.
uint32_t NodeAddressParse(const char* text, uint32_t max_words, uint8_t* bytes, int32_t* result);

std::string NodeAddressFormat(ByteView words);

}  // namespace obrinda
