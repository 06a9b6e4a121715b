// MEMFILL, a program for the DOSBox tests to pop ZANTU up over: it fills the free
// memory with a pattern, waits for keys in the BIOS until Esc and then counts the
// bytes that changed. DOS only: it sizes its own block from the .COM's layout.
#include "platform/platform.h"
#include "tests/realmode/dos_output.h"

extern "C" char __memory_paragraphs[];

namespace memfill {

using dos_output::print;
using dos_output::printDecimal;
using platform::Registers;

Registers call(uint8_t number, uint16_t ax, uint16_t bx = 0) {
  Registers regs = platform::callRegisters(ax, platform::dataSegment());
  regs.bx = bx;
  platform::interrupt(number, regs);
  return regs;
}

// The pattern byte at a linear address: neighbouring bytes, paragraphs and
// 64 KB blocks all differ, so that a block put back at a wrong place shows.
uint8_t patternByte(uint32_t linear) {
  return static_cast<uint8_t>(linear * 0x9D ^ linear >> 8 ^ linear >> 15);
}

constexpr uint16_t kChunkParagraphs = 32;
constexpr uint16_t kLeftFreeParagraphs = 0x100;  // 4 KB for DOS

// Fills (or checks) the block's paragraphs chunk by chunk; the bytes that differed.
uint32_t pattern(uint16_t segment, uint16_t paragraphs, bool fill) {
  uint8_t chunk[kChunkParagraphs * 16];
  uint32_t changed = 0;
  for (uint32_t done = 0; done < paragraphs; done += kChunkParagraphs) {
    uint16_t at = static_cast<uint16_t>(segment + done);
    uint32_t count = paragraphs - done < kChunkParagraphs ? paragraphs - done : kChunkParagraphs;
    uint16_t bytes = static_cast<uint16_t>(count * 16);
    if (!fill) platform::copyFromFar(chunk, at, 0, bytes);
    for (uint16_t i = 0; i < bytes; ++i) {
      uint8_t expected = patternByte(uint32_t{at} * 16 + i);
      if (fill) {
        chunk[i] = expected;
      } else if (chunk[i] != expected) {
        ++changed;
      }
    }
    if (fill) platform::copyToFar(at, 0, chunk, bytes);
  }
  return changed;
}

void memFill() {
  call(0x21, 0x4A00, platform::nearOffset(__memory_paragraphs));
  uint16_t largest = call(0x21, 0x4800, 0xFFFF).bx;
  Registers block = call(0x21, 0x4800, static_cast<uint16_t>(largest - kLeftFreeParagraphs));
  if (largest <= kLeftFreeParagraphs || platform::carrySet(block)) {
    print("MEMFILL: no memory to fill\r\n");
    return;
  }
  uint16_t paragraphs = static_cast<uint16_t>(largest - kLeftFreeParagraphs);
  uint32_t bytes = uint32_t{paragraphs} * 16;
  pattern(block.ax, paragraphs, true);
  print("MEMFILL: ");
  printDecimal(bytes);
  print(" bytes filled with a pattern; Esc checks them.\r\n");
  while ((call(0x16, 0x0000).ax & 0xFF) != 0x1B) {
  }
  uint32_t changed = pattern(block.ax, paragraphs, false);
  print("MEMFILL: ");
  printDecimal(bytes);
  print(" bytes checked, ");
  printDecimal(changed);
  print(" changed\r\n");
}

}  // namespace memfill

extern "C" int rm_main() {
  memfill::memFill();
  return 0;
}
