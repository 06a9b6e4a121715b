// What the swap kernel's start-up operations (kernel_install.cpp) use of its
// resident part (resident_kernel.cpp): the kernel record, the DOS and swap-store
// calls, and the handler of each hooked interrupt.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "resident/kernel_layout.h"
#include "resident/swap_kernel.h"

namespace zantu::resident_kernel {

// The kernel record, at its offset in the current data segment.
inline KernelVariables& kernelRecord() {
  return platform::nearRecord<KernelVariables>(kernel_layout::kernelVariables);
}

// Makes the kernel segment the data segment for as long as it lives.
class KernelScope {
 public:
  explicit KernelScope(uint16_t segment) : saved_(platform::dataSegment()) {
    platform::setDataSegment(segment);
  }
  ~KernelScope() { platform::setDataSegment(saved_); }
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;

 private:
  uint16_t saved_;
};

// The resident part's PSP and swap-store calls, for the start-up operations: copies
// outside the resident code, whose own calls stay local to it.
uint16_t currentPsp();
void makePspCurrent(uint16_t psp);
bool seekStore(uint32_t position);
bool transferStore(bool writing, uint16_t segment, uint16_t offset, uint16_t count);
// The kernel's handler of the hooked interrupt index.
platform::Handler handlerFor(uint8_t index);
// The session's entry in the image (DS = the program's data segment).
PLATFORM_CALL void onPopupEntry(platform::Registers& regs);
// The PSP of the running program.
uint16_t ownPspOfProgram();

}  // namespace zantu::resident_kernel
