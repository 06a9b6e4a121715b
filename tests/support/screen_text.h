// The 25 rows of the PC's text screen as characters, trailing blanks and NULs left out,
// each row followed by a line feed.
#pragma once

#include <string>

#include "machine/core/memory.h"
#include "machine/devices/screen_reader.h"

namespace testsupport {

inline std::string screenText(const machine::Memory& memory) {
  machine::ScreenView view = machine::readScreen(memory);
  std::string text;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int column = 0; column < 80; ++column) {
      line += static_cast<char>(view.cells[row * 80 + column] & 0xFF);
    }
    line.erase(line.find_last_not_of(" \0", std::string::npos, 2) + 1);
    text += line + "\n";
  }
  return text;
}

}  // namespace testsupport
