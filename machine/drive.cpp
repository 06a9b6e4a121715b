/*
 * Helpers for DOS names: they split a path at its backslashes, recognise device names and raise
 * ASCII letters to upper case.
 */
#include "machine/drive.h"

namespace machine {

std::vector<std::string> splitDosPath(const std::string& path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t next = path.find('\\', start);
    // For the last component next is npos, and substr cuts the huge count to what is left. "A\B"
    // gives A and B.
    parts.push_back(path.substr(start, next - start));
    if (next == std::string::npos) break;
    start = next + 1;
  }
  return parts;
}

// Expects upper case without an extension: "con" is not recognised.
bool isDeviceName(const std::string& base) {
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  for (const char* device : kDevices) {
    if (base == device) return true;
  }
  return false;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace machine
