/*
 * Writes and reads whole files in binary mode, so that line ends reach a test unchanged, and
 * builds text and bytes from literals.
 */
#include "tests/harness/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace obrinda::test {

void WriteFile(const std::string& name, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::absolute(name).parent_path());
  // The flush brings a write error out here, before the stream is destroyed.
  if (!(std::ofstream(name, std::ios::binary) << content << std::flush)) {
    throw std::runtime_error("can't write " + name);
  }
}

std::string ReadFile(const std::string& name) {
  std::ostringstream content;
  content << std::ifstream(name, std::ios::binary).rdbuf();
  return content.str();
}

bool FileExists(const std::string& name) { return std::filesystem::exists(name); }

std::string CrLf(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    // A line feed that has its CR already stays as it is: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (c == '\n' && !lines.ends_with('\r')) lines += '\r';
    lines += c;
  }
  return lines;
}

std::vector<uint8_t> Hex(std::string_view digits) {
  std::vector<uint8_t> bytes;
  std::string pair;
  for (const char c : digits) {
    if (c != ' ' && c != '\n') pair += c;
    // Blanks may even split a pair: "5 5" gives 0x55.
    if (pair.size() < 2) continue;
    bytes.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
    pair.clear();
  }
  if (!pair.empty()) throw std::invalid_argument("odd number of hexadecimal digits");
  return bytes;
}

}  // namespace obrinda::test
