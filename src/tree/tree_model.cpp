#include "tree/tree_model.h"

#include "platform/platform.h"

namespace zantu {

uint16_t lastBackslash(const common::Text& path) {
  for (uint16_t position = path.length(); position >= 3; --position) {
    if (path[static_cast<uint16_t>(position - 1)] == '\\') return position;
  }
  return 0;
}

int16_t isRemovableDrive(char letter) {
  platform::Registers regs{};
  regs.ax = 0x4408;
  regs.bx = static_cast<uint8_t>(letter - 64);
  platform::interrupt(0x21, regs);
  return static_cast<int16_t>(regs.ax - 1);
}

}  // namespace zantu
