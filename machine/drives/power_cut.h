// A power cut on a drive of the model. A drive behind a power switch takes a given
// number of changes; the next change never reaches it and the machine stops there
// (PowerCut is thrown), as a PC stops when it is switched off. What the drive held
// until then stays, so a new machine started on the same folder or image finds the
// drive as the cut left it.
//
// On a host folder each write, truncation, commit, create, delete, rename and
// change of attributes, dates, directories or label is one change; on a FAT image
// each sector written is one (a DOS call writes its data, then the FATs, then the
// directory entry, so a cut may fall between them).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "machine/drives/drive.h"

namespace machine {

class PowerCut : public std::runtime_error {
 public:
  PowerCut() : std::runtime_error("power cut") {}
};

class PowerSwitch {
 public:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  // changesAllowed: how many changes reach the drive before the cut.
  explicit PowerSwitch(uint64_t changesAllowed = kNever) : allowed_(changesAllowed) {}
  // Asked before a change reaches the drive: counts it and answers true, or cuts the
  // power when the drive has taken its changes. The cut throws PowerCut once; later
  // changes (a destructor closing files as the stopped machine is taken apart) are
  // answered false and never reach the drive.
  bool change();
  uint64_t changes() const { return changes_; }
  bool cut() const { return cut_; }

 private:
  uint64_t allowed_;
  uint64_t changes_ = 0;
  bool cut_ = false;
};

std::shared_ptr<Drive> behindSwitch(std::shared_ptr<Drive> drive,
                                    std::shared_ptr<PowerSwitch> power);
std::shared_ptr<BlockDevice> behindSwitch(std::shared_ptr<BlockDevice> device,
                                          std::shared_ptr<PowerSwitch> power);

}  // namespace machine
