/*
 * Builds the keyboard, timer and video BIOS and, if the options ask for one, the mouse driver on
 * the machine they share.
 */
#include "machine/pc.h"

namespace machine {

Pc::Pc(const PcOptions& pcOptions) : options(pcOptions) {
  keyboard = std::make_unique<KeyboardBios>(machine);
  timer = std::make_unique<TimerBios>(machine);
  video = std::make_unique<Video>(machine, parseAdapter(options.adapter));
  if (options.mouse) {
    mouse = std::make_unique<MouseDriver>(machine);
  } else {
    MouseDriver::removeVector(machine);
  }
}

Pc::~Pc() = default;

}  // namespace machine
