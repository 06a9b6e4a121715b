// The swap kernel: the part of ZANTU that stays in memory between pop-ups. Its
// interrupt handlers notice the hot key, wait until DOS and the BIOS can safely be
// interrupted, bring the rest of the program back (from ZANTU.SWP or expanded
// memory, in the swap modes) and start a session; when the session ends they put
// the program away again and let the interrupted program go on.
//
// The kernel's variables are one packed record at kernel offset 1010h (segment
// PSP + 10h). Every kernel handler runs with DS = that segment; the start-up
// operations below run in the transient program (DS = its data segment) and reach
// the record by making the kernel segment current for a moment.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"
#include "platform/platform.h"
#include "residency/residency.h"
#include "resident/kernel_layout.h"

namespace zantu {

enum SwapMode : uint8_t {
  swapModeNone = 0,
  swapModeDisk = 1,
  swapModeEms = 2,
};

// Error numbers of the swap preparation besides DOS's own.
constexpr uint16_t errorNoEmsDriver = 73;
constexpr uint16_t errorNotEnoughEmsPages = 7;
constexpr uint16_t errorNoPageFrame = 255;

// The hooked interrupts, in the order they are hooked.
enum HookIndex : uint8_t {
  hookTimer = 0,      // 08h
  hookVideo,          // 10h
  hookDisk,           // 13h
  hookSerial,         // 14h
  hookKeyboardBios,   // 16h
  hookPrinter,        // 17h
  hookDos,            // 21h
  hookAbsoluteRead,   // 25h
  hookAbsoluteWrite,  // 26h
  hookIdle,           // 28h
  hookKeyboard,       // 09h
  hookRequest,        // AAh, swap modes only
  hookCount
};
constexpr uint8_t hookedVector[hookCount] = {0x08, 0x10, 0x13, 0x14, 0x16, 0x17,
                                             0x21, 0x25, 0x26, 0x28, 0x09, 0xAA};
// The order in which they are checked and given back.
constexpr uint8_t checkOrder[hookCount] = {
    hookKeyboard, hookTimer, hookVideo,        hookDisk,          hookSerial, hookKeyboardBios,
    hookPrinter,  hookDos,   hookAbsoluteRead, hookAbsoluteWrite, hookIdle,   hookRequest};

constexpr uint16_t blockSlots = 16;  // 15 blocks and the terminator
constexpr uint16_t endOfBlocks = 0xFFFF;

// One memory block of the image: its segment (for blocks after the first, the
// segment of its arena header, so that the header travels with it) and paragraphs.
struct BlockSlot {
  uint16_t segment;
  uint16_t paragraphs;
};
static_assert(sizeof(BlockSlot) == 4);

// Native code takes four bytes at its address; the halt place holds real-mode code
// (CLI, HLT, JMP back) that this machine cannot run.
constexpr uint16_t codeSlotBytes = 4;

#pragma pack(push, 1)
struct KernelVariables {
  uint8_t swapMode;
  uint8_t popupActive;    // FFh while a session runs
  uint16_t popupRequest;  // ticks left for a pending request
  uint8_t biosBusy;
  uint8_t dosCharIo;  // FFh while DOS runs one of the functions 01h-0Ch
  uint8_t hotScanCode;
  uint8_t hotShiftState;
  uint16_t inDosFlag;          // offsets in dosSegment
  uint16_t criticalErrorFlag;  // 0: not found
  uint16_t dosSegment;
  uint16_t ownPsp;
  uint16_t dataSegment;  // the program's data segment (PSP + 189h)
  BlockSlot blockTable[blockSlots];
  uint16_t swapHandle;  // DOS file handle or EMS handle
  uint16_t requestKey;
  uint16_t savedPsp;  // disk mode: the interrupted program's PSP during a session
  uint16_t emsFrameSegment;
  uint16_t emsPage;
  uint16_t emsOffset;
  uint32_t imageBytes;  // T: 500h + the bytes of every block
  uint8_t resident;     // set by goResident: pop-ups are accepted
  uint8_t oldDos;       // DOS 2.x: PSP calls with the critical-error byte raised
  uint8_t swapOpen;     // the swap store is reserved (file open, pages allocated)
  uint8_t reserved;
  platform::FarPointer savedVectors[hookCount];  // FFFF:FFFF = not hooked
  platform::FarPointer popupEntry;               // the session's entry in the image
  platform::FarPointer sessionDta;               // the interrupted program's DTA
  uint16_t sessionPsp;                           // the PSP current when the session started
  uint8_t handlerCode[hookCount][codeSlotBytes];
  uint8_t haltCode[codeSlotBytes];
  // The program's code inside its own block, in whole pieces of the exchange: no
  // session changes it, so the store keeps a copy of it after the image (from T
  // on), this far beyond the code's place in the image. 0 paragraphs: no such part.
  uint16_t codeSegment;
  uint16_t codeParagraphs;
  uint32_t codeCopyDistance;
};
#pragma pack(pop)

static_assert(offsetof(KernelVariables, popupRequest) == 2);
static_assert(offsetof(KernelVariables, inDosFlag) == 8);
static_assert(offsetof(KernelVariables, blockTable) == 18);
static_assert(offsetof(KernelVariables, swapHandle) == 82);
static_assert(offsetof(KernelVariables, imageBytes) == 94);
static_assert(offsetof(KernelVariables, savedVectors) == 102);
static_assert(sizeof(KernelVariables) <= kernel_layout::kernelVariablesBytes,
              "the kernel variables must end within their room");

// Kernel offsets of the parts of the record.
constexpr uint16_t kernelVariable(size_t offset) {
  return static_cast<uint16_t>(kernel_layout::kernelVariables + offset);
}
constexpr uint16_t savedVectorOffset(uint8_t index) {
  return kernelVariable(offsetof(KernelVariables, savedVectors) + 4 * index);
}
constexpr uint16_t handlerOffset(uint8_t index) {
  return kernelVariable(offsetof(KernelVariables, handlerCode) + codeSlotBytes * index);
}

// The swap file's layout (also that of the EMS store): the header, the vectors, the
// image up to T, the copy of the code, and one reserving byte.
constexpr uint32_t swapHeaderBytes = 256;
constexpr uint32_t swapVectorsAt = 0x100;
constexpr uint32_t swapImageAt = 0x500;
constexpr uint16_t vectorTableBytes = 1024;
constexpr uint32_t emsPageBytes = 16384;

// The part of the program record the kernel's entry into the image needs.
struct ResidentState {
  uint8_t popupEntryCode[codeSlotBytes];
};

// ---- Start-up operations (the transient program; DS = its data segment).

// Clears the kernel variables of the copy whose PSP is psp: nothing hooked, no
// block listed, swap mode none, the copy's own signature block blank.
void initKernel(uint16_t psp);
// The data segment of an installed copy, or 0.
uint16_t findResidentCopy(const char* signatureText);
// /U: gives back the installed copy's vectors, closes and deletes its swap file or
// releases its expanded memory, and frees its memory. hookedOver when a later program
// has hooked one of its vectors (nothing changed; blockingSegment is the segment that
// vector points to), memoryNotFreed when DOS refused to free a block.
residency::RemoveResult removeResidentCopy(uint16_t copyDataSegment, uint16_t& blockingSegment);
// Reserve the swap store; false with the error number set.
bool prepareDiskSwap(const common::Text& path, uint16_t requestKey);
bool prepareEmsSwap(uint16_t requestKey);
// Hooks the interrupts and records the session's entry.
void installPopupHooks(uint16_t hotKey, const char* signatureText);
// Writes the image to the store (swap modes) and stays resident; returns only when
// writing the image failed, after every hook has been given back and the store
// released (the caller ends with exitImageNotWritten).
void goResident(const char* signatureText);

// The kernel record of the copy whose PSP is psp, as far reads for callers and tests.
uint16_t kernelSegment(uint16_t psp);

// ---- Session side.

// The last call of a resident session: makes the PSP and DTA of the interrupted
// program current again and gives control back to the kernel's pop-up path, which
// swaps out and returns from the interrupt. On this machine the session's entry
// handler returns into the kernel right after this call.
void returnToKernel();

}  // namespace zantu
