// A PC that can start ZANTU and TOLVAK, as the launcher builds it: the launcher's
// list of programs in the options (the program files on Z: are the caller's).
#pragma once

#include "frontend/launcher.h"
#include "machine/core/pc.h"

namespace testsupport {

inline machine::PcOptions withZantuPrograms(machine::PcOptions options) {
  options.programs = frontend::zantuPrograms();
  return options;
}

}  // namespace testsupport
