// Files and literal bytes for tests, made without the library's help.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace obrinda::test {

// Creates the folders on the way.
void WriteFile(const std::string& name, std::string_view content);
// Empty when there is no such file.
std::string ReadFile(const std::string& name);
bool FileExists(const std::string& name);

// Turns each LF into the CR LF that the library's text files use.
std::string CrLf(std::string_view text);

// Hex("55 cd 1000") is {0x55, 0xCD, 0x10, 0x00}.
std::vector<uint8_t> Hex(std::string_view digits);

}  // namespace obrinda::test
