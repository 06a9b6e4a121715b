#include "machine/drives/drive.h"

#include <algorithm>

namespace machine {

std::vector<std::string> splitDosPath(const std::string& path) {
  std::vector<std::string> parts;
  splitDosPath(path, parts);
  return parts;
}

void splitDosPath(const std::string& path, std::vector<std::string>& parts) {
  // Each component goes into a string kept from the last path, into its room.
  size_t count = 0;
  for (size_t start = 0; !path.empty();) {
    size_t next = path.find('\\', start);
    if (count == parts.size()) parts.emplace_back();
    parts[count++].assign(path, start, next - start);
    if (next == std::string::npos) break;
    start = next + 1;
  }
  parts.resize(count);
}

bool isDeviceName(std::string_view base) {
  static constexpr std::string_view kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  // Most names are no device: the length alone settles them without a comparison.
  if (base.size() != 3 && base.size() != 4 && base.size() != 6) return false;
  for (std::string_view device : kDevices) {
    if (device.size() == base.size() && std::equal(device.begin(), device.end(), base.begin())) {
      return true;
    }
  }
  return false;
}

char upperDosChar(char c) {
  // Code page 437 from 80h to A5h; the rest has no lower-case letters.
  static const uint8_t kUpper[] = {0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45,
                                   0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F,
                                   0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D,
                                   0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5};
  auto code = static_cast<uint8_t>(c);
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - 'a' + 'A');
  if (code >= 0x80 && code < 0x80 + sizeof kUpper) return static_cast<char>(kUpper[code - 0x80]);
  return c;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace machine
