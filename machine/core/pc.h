// A whole PC: the core machine with its BIOS, devices, DOS and drives, put
// together from the launcher's options. Front ends and scenario tests start here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine/bios/diskette_bios.h"
#include "machine/bios/keyboard_bios.h"
#include "machine/bios/timer_bios.h"
#include "machine/core/machine.h"
#include "machine/devices/ems.h"
#include "machine/devices/mouse.h"
#include "machine/devices/video.h"
#include "machine/dos/dos.h"

namespace machine {

struct PcOptions {
  std::string adapter = "vga";  // cga, ega, vga, mda, hercules
  bool mouse = true;
  uint32_t emsKilobytes = 0;            // 0: no EMS manager
  std::map<char, std::string> folders;  // drive letter -> host folder
  std::map<char, std::string> images;   // drive letter -> FAT image file
  std::string systemFolder;             // backs Z:; empty = $XDG_STATE_HOME/zantu
  // Diskette drives A: and B:. A missing image file is created as a blank formatted
  // diskette of the drive's size; an empty image path is a drive without a diskette.
  struct Floppy {
    std::string image;
    uint32_t driveKilobytes = 0;  // 360, 720, 1200, 1440; 0: the image's size (new: 1440)
  };
  std::map<char, Floppy> floppies;
  std::set<char> writeProtected;  // diskette letters, and letters of images
  struct BadTrack {
    char letter;
    uint8_t cylinder;
    uint8_t head;
  };
  std::vector<BadTrack> badTracks;
  bool mediaTypeFunctions = true;        // INT 13h functions 17h and 18h (DisketteBios)
  bool keyCheckTakesInterrupts = false;  // INT 16h 01h and 11h let interrupts in (KeyboardBios)
  // The programs on Z: besides the model's own utilities, found first (the launcher's
  // ZANTU.EXE and TOLVAK.COM).
  std::vector<BuiltinProgram> programs;
};

// The folder that backs Z:: options.systemFolder, else $XDG_STATE_HOME/zantu, else
// ~/.local/state/zantu.
std::string systemFolderPath(const PcOptions& options);

class Pc {
 public:
  explicit Pc(const PcOptions& options);
  ~Pc();

  // The PC at one moment: memory, the processor and its clock, the BIOS, the devices
  // and DOS (its open files, searches, current drive, directories and process). The
  // files on the drives are the drives' own: a snapshot keeps which drive each letter
  // is, not what it holds (a MemoryDisk can be put back as well).
  struct Snapshot {
    Machine::Snapshot machine;
    KeyboardBios::State keyboard;
    Video::State video;
    std::optional<MouseDriver::State> mouse;
    DisketteBios::State diskettes;
    std::optional<EmsManager::State> ems;
    Dos::State dos;
  };
  Snapshot snapshot();
  // Brings the PC back to the snapshot, which must be one of this PC's: running code
  // after it finds everything as it was then.
  void restore(const Snapshot& snapshot);

  Machine machine;
  const PcOptions options;
  std::unique_ptr<KeyboardBios> keyboard;
  std::unique_ptr<TimerBios> timer;
  std::unique_ptr<Video> video;
  std::unique_ptr<MouseDriver> mouse;  // null when the PC has no mouse
  // DOS with the folders of options mounted and Z: on the system folder (created when missing).
  std::unique_ptr<Dos> dos;
  // INT 13h with the drives of options.floppies; A:/B: are FAT drives on them.
  std::unique_ptr<DisketteBios> diskettes;
  std::unique_ptr<EmsManager> ems;  // null without EMS (options.emsKilobytes 0)
};

}  // namespace machine
