// ZANTU.EXE's entry from the real-mode start-up (zantu_start.S), and the room
// for its program record: zantu.ld puts that at the start of the data segment,
// PSP + 189h : 0, where start-up expects it.
#include "resident/program_data.h"
#include "resident/startup.h"
#include "resident/swap_kernel.h"

// zantu.ld puts the kernel's run-time and stack between the kernel variables and
// the signature block.
constexpr uint16_t kernelFreeBytes = 0x10F0;
static_assert(zantu::kernel_layout::kernelVariables + sizeof(zantu::KernelVariables) <=
              kernelFreeBytes);

extern "C" {
[[gnu::section(".bss.program_record")]] alignas(16) uint8_t
    rm_program_record[sizeof(zantu::ProgramData)];

int rm_main() {
  zantu::zantuMain();
  return 0;
}
}
