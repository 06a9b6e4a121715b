// A whole PC: the core machine with its BIOS, devices, DOS and drives, put
// together from the launcher's options. Front ends and scenario tests start here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "machine/keyboard_bios.h"
#include "machine/machine.h"
#include "machine/mouse.h"
#include "machine/timer_bios.h"
#include "machine/video.h"

namespace machine {

struct PcOptions {
  std::string adapter = "vga";  // cga, ega, vga, mda, hercules
  bool mouse = true;
  uint32_t emsKilobytes = 0;            // 0: no EMS manager
  std::map<char, std::string> folders;  // drive letter -> host folder
  std::map<char, std::string> images;   // drive letter -> FAT image file
  std::string systemFolder;             // backs Z:; empty = $XDG_STATE_HOME/zantu
};

class Pc {
 public:
  explicit Pc(const PcOptions& options);
  ~Pc();

  Machine machine;
  const PcOptions options;
  std::unique_ptr<KeyboardBios> keyboard;
  std::unique_ptr<TimerBios> timer;
  std::unique_ptr<Video> video;
  std::unique_ptr<MouseDriver> mouse;  // null when the PC has no mouse
};

}  // namespace machine
