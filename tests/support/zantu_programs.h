// A PC that can start ZANTU and TOLVAK, as the launcher builds it: the launcher's
// list of programs in the options, and the program files on the system drive.
#pragma once

#include "frontend/launcher.h"
#include "machine/core/pc.h"

namespace testsupport {

inline machine::PcOptions withZantuPrograms(machine::PcOptions options) {
  options.programs = frontend::zantuPrograms();
  frontend::writeProgramFiles(options);
  return options;
}

}  // namespace testsupport
