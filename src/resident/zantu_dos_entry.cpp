// ZANTU.EXE's entry from the real-mode start-up (zantu_start.S), and the room
// for its program record: zantu.ld puts that at the start of the data segment,
// PSP + 189h : 0, where start-up expects it.
#include "resident/program_data.h"
#include "resident/startup.h"

extern "C" {
[[gnu::section(".bss.program_record")]] alignas(16) uint8_t
    rm_program_record[sizeof(zantu::ProgramData)];

int rm_main() {
  zantu::zantuMain();
  return 0;
}
}
