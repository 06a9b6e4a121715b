#include "resident/swap_kernel.h"

#include "common/text.h"
#include "dos/file_io.h"
#include "platform/bios_area.h"
#include "residency/residency.h"
#include "resident/popup_session.h"
#include "resident/program_data.h"
#include "resident/startup.h"

namespace zantu {

namespace {

using platform::callRegisters;
using platform::FarPointer;
using platform::Registers;

constexpr uint16_t requestTicks = 18;     // about one second of timer ticks
constexpr uint8_t shiftStateMask = 0x0F;  // Right Shift, Left Shift, Ctrl, Alt
constexpr uint8_t busyMark = 0xFF;
constexpr uint16_t maxWriteParagraphs = 0x0FFF;
constexpr uint16_t maxChunkParagraphs = 256;
constexpr uint16_t ownDta = 0x80;
constexpr char emsDeviceName[] = "EMMXXXX0";
constexpr uint16_t emsNameOffset = 0x0A;

// CLI, HLT, JMP $-2: where the kernel stops when a swap transfer failed.
constexpr uint8_t haltInstructions[codeSlotBytes] = {0xFA, 0xF4, 0xEB, 0xFD};

// Shown on the first screen row when a transfer fails in the middle of a swap:
// neither program's memory is whole then, so nothing may go on.
PLATFORM_RESIDENT_CONST constexpr char transferFailedMessage[] =
    " ZANTU: swapping failed, memory is no longer intact. Restart the computer.";
constexpr uint8_t failureAttribute = 0x4F;

PLATFORM_RESIDENT KernelVariables& kernel() {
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

PLATFORM_RESIDENT void dos(Registers& regs) {
  platform::interrupt(0x21, regs);
}

uint16_t textLength(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// ---- DOS state the kernel reads and the PSP switches (kernel DS).

PLATFORM_RESIDENT bool flagSet(uint16_t offset) {
  const KernelVariables& k = kernel();
  return offset != 0 && platform::peekByte(k.dosSegment, offset) != 0;
}

// DOS 2.x keeps the current PSP on a stack that its PSP calls share with the
// console functions; raising the critical-error byte makes it use the other one.
PLATFORM_RESIDENT void shiftCriticalError(int8_t delta) {
  KernelVariables& k = kernel();
  if (!k.oldDos || k.criticalErrorFlag == 0) return;
  uint8_t value = platform::peekByte(k.dosSegment, k.criticalErrorFlag);
  platform::pokeByte(k.dosSegment, k.criticalErrorFlag, static_cast<uint8_t>(value + delta));
}

// Function 50h (set, BX = the PSP) or 51h (get, the PSP in BX).
PLATFORM_RESIDENT uint16_t pspCall(uint16_t ax, uint16_t bx) {
  shiftCriticalError(1);
  Registers regs = callRegisters(ax);
  regs.bx = bx;
  dos(regs);
  shiftCriticalError(-1);
  return regs.bx;
}

PLATFORM_RESIDENT uint16_t getPsp() {
  return pspCall(0x5100, 0);
}

PLATFORM_RESIDENT void setPsp(uint16_t psp) {
  pspCall(0x5000, psp);
}

PLATFORM_RESIDENT void setDta(FarPointer dta) {
  Registers regs = callRegisters(0x1A00);
  regs.ds = dta.segment;
  regs.dx = dta.offset;
  dos(regs);
}

// ---- The swap store: the file or the EMS pages, with the same offsets (kernel DS).

// An EMS call on the swap pages (DX = their handle); false when the manager
// reports an error.
PLATFORM_RESIDENT bool emsCall(uint16_t ax, uint16_t bx) {
  Registers regs = callRegisters(ax);
  regs.bx = bx;
  regs.dx = kernel().swapHandle;
  platform::interrupt(0x67, regs);
  return platform::highByte(regs.ax) == 0;
}

PLATFORM_RESIDENT bool emsMap(uint16_t page) {
  if (!emsCall(0x4400, page)) return false;  // physical page 0
  kernel().emsPage = page;
  return true;
}

// Moves the swap file's position to distance bytes from its start.
PLATFORM_RESIDENT bool fileSeek(uint32_t distance) {
  Registers regs = callRegisters(0x4200);
  regs.bx = kernel().swapHandle;
  regs.cx = static_cast<uint16_t>(distance >> 16);
  regs.dx = static_cast<uint16_t>(distance & 0xFFFF);
  dos(regs);
  return !platform::carrySet(regs);
}

PLATFORM_RESIDENT bool storeSeek(uint32_t position) {
  KernelVariables& k = kernel();
  if (k.swapMode == swapModeEms) {
    k.emsOffset = static_cast<uint16_t>(position % emsPageBytes);
    return emsMap(static_cast<uint16_t>(position / emsPageBytes));
  }
  return fileSeek(position);
}

// Reads (or writes) count bytes at segment:offset from (to) the store at its position.
// The EMS offset may reach 16,384: the next page is mapped when more bytes follow.
PLATFORM_RESIDENT bool storeTransfer(bool writing, uint16_t segment, uint16_t offset,
                                     uint16_t count) {
  KernelVariables& k = kernel();
  if (k.swapMode == swapModeEms) {
    while (count > 0) {
      if (k.emsOffset >= emsPageBytes) {
        if (!emsMap(static_cast<uint16_t>(k.emsPage + 1))) return false;
        k.emsOffset = 0;
      }
      uint16_t room = static_cast<uint16_t>(emsPageBytes - k.emsOffset);
      uint16_t piece = count < room ? count : room;
      if (writing) {
        platform::copyFarToFar(k.emsFrameSegment, k.emsOffset, segment, offset, piece);
      } else {
        platform::copyFarToFar(segment, offset, k.emsFrameSegment, k.emsOffset, piece);
      }
      k.emsOffset = static_cast<uint16_t>(k.emsOffset + piece);
      offset = static_cast<uint16_t>(offset + piece);
      count = static_cast<uint16_t>(count - piece);
    }
    return true;
  }
  Registers regs = callRegisters(writing ? 0x4000 : 0x3F00);
  regs.bx = k.swapHandle;
  regs.cx = count;
  regs.ds = segment;
  regs.dx = offset;
  dos(regs);
  return !platform::carrySet(regs) && regs.ax == count;
}

// Each piece of the image's memory changes places with the matching piece of the
// store, through the work buffer, so the same routine swaps in and out. The code
// is the exception: no session changes it, so its pieces come in from the copy of
// the code after the image (from T on) and are never written back; the bytes they
// cover take their place in the image and come back from there. The code's ends
// fall on piece boundaries (fillBlockTable).
PLATFORM_RESIDENT bool exchangeImage(bool swappingIn) {
  KernelVariables& k = kernel();
  uint16_t self = platform::dataSegment();
  // The largest piece moved at a time, made valid by fillBlockTable.
  uint16_t chunk = platform::nearRecord<uint16_t>(kernel_layout::chunkParagraphs);
  uint32_t position = swapImageAt;
  if (!storeSeek(position)) return false;
  for (uint16_t i = 0; i < blockSlots && k.blockTable[i].segment != endOfBlocks; ++i) {
    uint16_t segment = k.blockTable[i].segment;
    uint16_t paragraphs = k.blockTable[i].paragraphs;
    while (paragraphs > 0) {
      uint16_t n = paragraphs < chunk ? paragraphs : chunk;
      uint16_t bytes = static_cast<uint16_t>(n * 16);
      bool code = static_cast<uint16_t>(segment - k.codeSegment) < k.codeParagraphs;
      if (code && swappingIn && !storeSeek(position + k.codeCopyDistance)) return false;
      // The read of a piece outside the code ends where its write must start again.
      if (!storeTransfer(false, self, kernel_layout::workBuffer, bytes)) return false;
      if ((!code || swappingIn) &&
          (!storeSeek(position) || !storeTransfer(true, segment, 0, bytes))) {
        return false;
      }
      platform::copyFarToFar(segment, 0, self, kernel_layout::workBuffer, bytes);
      position += bytes;
      segment = static_cast<uint16_t>(segment + n);
      paragraphs = static_cast<uint16_t>(paragraphs - n);
    }
  }
  return true;
}

// The live vector table and the copy in the work buffer change places, one vector
// at a time with interrupts disabled.
PLATFORM_RESIDENT void exchangeVectorTable() {
  FarPointer* kept = &platform::nearRecord<FarPointer>(kernel_layout::workBuffer);
  for (uint16_t n = 0; n < 256; ++n) {
    platform::disableInterrupts();
    FarPointer live = platform::readVector(static_cast<uint8_t>(n));
    platform::writeVector(static_cast<uint8_t>(n), kept[n]);
    kept[n] = live;
    platform::enableInterrupts();
  }
}

void copyVectorTable() {
  uint16_t self = platform::dataSegment();
  for (uint16_t n = 0; n < 256; ++n) {
    uint16_t at = static_cast<uint16_t>(kernel_layout::workBuffer + 4 * n);
    FarPointer live = platform::readVector(static_cast<uint8_t>(n));
    platform::pokeWord(self, at, live.offset);
    platform::pokeWord(self, static_cast<uint16_t>(at + 2), live.segment);
  }
}

// A failed transfer in the middle of a swap: the message goes straight into video
// memory (DOS cannot be trusted any more), then the processor stops.
PLATFORM_RESIDENT void stopAfterFailedTransfer() {
  namespace bios = platform::bios_area;
  uint8_t mode = platform::peekByte(bios::segment, bios::videoMode);
  if (mode <= 3 || mode == 7) {
    uint16_t video = mode == 7 ? 0xB000 : 0xB800;
    uint16_t at = platform::peekWord(bios::segment, bios::pageStart);
    for (uint16_t column = 0; column < 80; ++column, at += 2) {
      uint8_t c = column < sizeof transferFailedMessage - 1
                      ? static_cast<uint8_t>(transferFailedMessage[column])
                      : static_cast<uint8_t>(' ');
      platform::pokeByte(video, at, c);
      platform::pokeByte(video, static_cast<uint16_t>(at + 1), failureAttribute);
    }
  }
  platform::disableInterrupts();
  FarPointer halt = {kernelVariable(offsetof(KernelVariables, haltCode)), platform::dataSegment()};
  Registers regs{};
  for (;;) platform::callFar(halt, regs);
}

// The vector table's place in the store and the work buffer: written there or read back.
PLATFORM_RESIDENT bool transferVectorTable(bool writing) {
  return storeSeek(swapVectorsAt) && storeTransfer(writing, platform::dataSegment(),
                                                   kernel_layout::workBuffer, vectorTableBytes);
}

PLATFORM_RESIDENT bool swapIn() {
  KernelVariables& k = kernel();
  exchangeVectorTable();
  if (k.swapMode == swapModeDisk) {
    // The swap file was opened with the program's own PSP current.
    k.savedPsp = getPsp();
    setPsp(k.ownPsp);
  } else if (!emsCall(0x4700, 0)) {  // saves the interrupted program's page mapping
    return false;
  }
  return transferVectorTable(true) && exchangeImage(true);
}

PLATFORM_RESIDENT bool swapOut() {
  KernelVariables& k = kernel();
  if (!exchangeImage(false) || !transferVectorTable(false)) return false;
  exchangeVectorTable();
  if (k.swapMode == swapModeDisk) {
    setPsp(k.savedPsp);
    return true;
  }
  return emsCall(0x4800, 0);
}

// The session starts with the program's own PSP and DTA current; returnToKernel
// puts back what was current here.
PLATFORM_RESIDENT void runSession() {
  KernelVariables& k = kernel();
  Registers regs = callRegisters(0x2F00);
  dos(regs);
  k.sessionDta = {regs.bx, regs.es};
  k.sessionPsp = getPsp();
  setPsp(k.ownPsp);
  setDta({ownDta, k.ownPsp});
  regs = Registers{};
  platform::callFar(k.popupEntry, regs);
}

// The request is taken and the pop-up runs, marked active meanwhile.
PLATFORM_RESIDENT void popupPath() {
  KernelVariables& k = kernel();
  k.popupRequest = 0;
  k.popupActive = busyMark;
  platform::enableInterrupts();
  bool swapping = k.swapMode != swapModeNone;
  if (swapping && !swapIn()) stopAfterFailedTransfer();
  runSession();
  if (swapping && !swapOut()) stopAfterFailedTransfer();
  k.popupActive = 0;
}

// ---- The interrupt handlers (DS = the kernel segment).

PLATFORM_RESIDENT void passOn(uint8_t index, Registers& regs) {
  platform::callFar(kernel().savedVectors[index], regs);
}

PLATFORM_RESIDENT PLATFORM_CALL void onTimer(Registers& regs) {
  KernelVariables& k = kernel();
  if (k.popupRequest == 0) return passOn(hookTimer, regs);
  if (k.popupActive) {
    k.popupRequest = 0;
    return passOn(hookTimer, regs);
  }
  if (k.biosBusy != 0 || !k.resident) return passOn(hookTimer, regs);
  if (flagSet(k.criticalErrorFlag) || (flagSet(k.inDosFlag) && k.dosCharIo != busyMark)) {
    --k.popupRequest;
    return passOn(hookTimer, regs);
  }
  // The tick is counted and the interrupt controller acknowledged first.
  passOn(hookTimer, regs);
  platform::disableInterrupts();
  popupPath();
}

PLATFORM_RESIDENT PLATFORM_CALL void onKeyboard(Registers& regs) {
  KernelVariables& k = kernel();
  uint8_t scanCode = platform::inPort(0x60);
  if (scanCode != k.hotScanCode) return passOn(hookKeyboard, regs);
  Registers shift = callRegisters(0x0200);
  platform::interrupt(0x16, shift);
  if ((platform::lowByte(shift.ax) & shiftStateMask) != k.hotShiftState) {
    return passOn(hookKeyboard, regs);
  }
  // The key is taken here: acknowledged to the keyboard and the interrupt ended, so
  // the BIOS never sees it.
  uint8_t control = platform::inPort(0x61);
  platform::outPort(0x61, static_cast<uint8_t>(control | 0x80));
  platform::outPort(0x61, control);
  platform::outPort(0x20, 0x20);
  k.popupRequest = requestTicks;
}

PLATFORM_RESIDENT void passOnBusy(uint8_t index, Registers& regs) {
  KernelVariables& k = kernel();
  ++k.biosBusy;
  passOn(index, regs);
  --k.biosBusy;
}

// The BIOS services and absolute disk accesses: the BIOS is busy while they run.
// One handler each (not a template, whose instances the compiler places apart
// from the resident code).
PLATFORM_RESIDENT PLATFORM_CALL void onVideo(Registers& regs) {
  passOnBusy(hookVideo, regs);
}
PLATFORM_RESIDENT PLATFORM_CALL void onDisk(Registers& regs) {
  passOnBusy(hookDisk, regs);
}
PLATFORM_RESIDENT PLATFORM_CALL void onSerial(Registers& regs) {
  passOnBusy(hookSerial, regs);
}
PLATFORM_RESIDENT PLATFORM_CALL void onPrinter(Registers& regs) {
  passOnBusy(hookPrinter, regs);
}
PLATFORM_RESIDENT PLATFORM_CALL void onAbsoluteRead(Registers& regs) {
  passOnBusy(hookAbsoluteRead, regs);
}
PLATFORM_RESIDENT PLATFORM_CALL void onAbsoluteWrite(Registers& regs) {
  passOnBusy(hookAbsoluteWrite, regs);
}

// While a pop-up is asked for, the window between two polls lasts until the next
// timer tick: a BIOS that enables interrupts as it polls would otherwise take
// every tick inside the poll, with the BIOS busy. The count bounds the wait where
// the tick count does not move.
PLATFORM_RESIDENT void waitForTickWhileAsked() {
  const KernelVariables& k = kernel();
  namespace bios = platform::bios_area;
  uint16_t tick = platform::peekWord(bios::segment, bios::tickCount);
  for (uint16_t n = 0; n < 0xFFFF && k.popupRequest != 0 &&
                       platform::peekWord(bios::segment, bios::tickCount) == tick;
       ++n) {
    platform::enableInterrupts();
  }
}

PLATFORM_RESIDENT PLATFORM_CALL void onKeyboardService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  if (function == 0x00 || function == 0x10) {
    // A waiting read becomes a loop of polls, with windows between them in which
    // no BIOS call is in progress.
    for (;;) {
      Registers poll = regs;
      platform::setHighByte(poll.ax, static_cast<uint8_t>(function + 1));
      passOnBusy(hookKeyboardBios, poll);
      platform::enableInterrupts();
      if (!platform::zeroSet(poll)) break;
      waitForTickWhileAsked();
    }
  }
  passOnBusy(hookKeyboardBios, regs);
}

PLATFORM_RESIDENT PLATFORM_CALL void onDos(Registers& regs) {
  KernelVariables& k = kernel();
  uint8_t function = platform::highByte(regs.ax);
  if (function == 0x00) platform::setHighByte(regs.ax, 0x4C);
  bool charIo = function >= 0x01 && function <= 0x0C;
  k.dosCharIo = charIo ? busyMark : 0;
  passOn(hookDos, regs);
  if (charIo) k.dosCharIo = 0;
}

PLATFORM_RESIDENT PLATFORM_CALL void onIdle(Registers& regs) {
  KernelVariables& k = kernel();
  if (k.popupRequest == 0 || k.popupActive || !k.resident || flagSet(k.criticalErrorFlag)) {
    return passOn(hookIdle, regs);
  }
  passOn(hookIdle, regs);
  popupPath();
}

PLATFORM_RESIDENT PLATFORM_CALL void onRequest(Registers& regs) {
  KernelVariables& k = kernel();
  if (regs.ax == k.requestKey) {
    if (k.popupRequest == 0) {
      k.popupRequest = regs.cx;
      regs.dx = 0xFFFF;
    } else {
      regs.dx = 0;
    }
    return;
  }
  if (k.savedVectors[hookRequest].segment == 0) return;
  passOn(hookRequest, regs);
}

platform::Handler handlerFor(uint8_t index) {
  switch (index) {
    case hookTimer:
      return onTimer;
    case hookVideo:
      return onVideo;
    case hookDisk:
      return onDisk;
    case hookSerial:
      return onSerial;
    case hookKeyboardBios:
      return onKeyboardService;
    case hookPrinter:
      return onPrinter;
    case hookDos:
      return onDos;
    case hookAbsoluteRead:
      return onAbsoluteRead;
    case hookAbsoluteWrite:
      return onAbsoluteWrite;
    case hookIdle:
      return onIdle;
    case hookKeyboard:
      return onKeyboard;
    default:
      return onRequest;
  }
}

// The session's entry in the image (DS = the program's data segment).
PLATFORM_CALL void onPopupEntry(Registers&) {
  popupSession();
}

// ---- Start-up helpers.

uint16_t ownPspOfProgram() {
  return program().startup.pspSegment;
}

// Lists the program's blocks (own block first, the others with their arena headers,
// in arena order) and computes T (kernel DS).
void fillBlockTable(uint16_t psp) {
  KernelVariables& k = kernel();
  k.ownPsp = psp;
  for (uint16_t i = 0; i < blockSlots; ++i) k.blockTable[i] = {endOfBlocks, 0};
  uint32_t paragraphs = 0;
  uint16_t next = 1;
  residency::ArenaBlock block;
  if (residency::firstArenaBlock(block)) {
    do {
      if (block.owner != psp) continue;
      if (static_cast<uint16_t>(block.segment + 1) == psp) {
        uint16_t size = static_cast<uint16_t>(block.paragraphs - kernel_layout::residentParagraphs);
        k.blockTable[0] = {static_cast<uint16_t>(psp + kernel_layout::dataParagraph), size};
        paragraphs += size;
      } else if (next < blockSlots - 1) {
        uint16_t size = static_cast<uint16_t>(block.paragraphs + 1);
        k.blockTable[next++] = {block.segment, size};
        paragraphs += size;
      }
    } while (residency::nextArenaBlock(block));
  }
  if (k.blockTable[0].segment == endOfBlocks) k.blockTable[0] = {0, 0};  // keeps the list whole
  k.imageBytes = swapImageAt + 16 * paragraphs;
  // The code's part in the store: what lies in the program's own block, cut to
  // whole pieces of the exchange, so that no piece holds code and other bytes.
  uint16_t& piece = platform::nearRecord<uint16_t>(kernel_layout::chunkParagraphs);
  if (piece == 0 || piece > maxChunkParagraphs) piece = maxChunkParagraphs;
  platform::CodeArea code = platform::programCode();
  uint32_t end = static_cast<uint32_t>(code.paragraph) + code.paragraphs;
  if (end > k.blockTable[0].paragraphs) end = k.blockTable[0].paragraphs;
  end -= end % piece;
  uint32_t start = (static_cast<uint32_t>(code.paragraph) + piece - 1) / piece * piece;
  bool whole = code.paragraphs != 0 && end > start;
  k.codeSegment = whole ? static_cast<uint16_t>(k.blockTable[0].segment + start) : 0;
  k.codeParagraphs = whole ? static_cast<uint16_t>(end - start) : 0;
  k.codeCopyDistance = k.imageBytes - swapImageAt - 16 * start;
}

// What the store holds before its reserving byte: T, then the copy of the code.
uint32_t storeBytes(const KernelVariables& k) {
  return k.imageBytes + 16u * k.codeParagraphs;
}

uint8_t dosVersion(uint8_t& minor) {
  Registers regs = callRegisters(0x3000);
  dos(regs);
  minor = platform::highByte(regs.ax);
  return platform::lowByte(regs.ax);
}

// DOS before 3.10: the critical-error byte is the one that DOS tests with
// CMP BYTE PTR [x], 0 seven bytes before its INT 28h; 0 when no such place exists.
uint16_t searchCriticalErrorFlag(uint16_t dosSegment) {
  for (uint16_t at = 7; at < 0xFFFE; ++at) {
    if (platform::peekByte(dosSegment, at) != 0xCD ||
        platform::peekByte(dosSegment, static_cast<uint16_t>(at + 1)) != 0x28) {
      continue;
    }
    if (platform::peekByte(dosSegment, static_cast<uint16_t>(at - 7)) == 0x80 &&
        platform::peekByte(dosSegment, static_cast<uint16_t>(at - 6)) == 0x3E) {
      return platform::peekWord(dosSegment, static_cast<uint16_t>(at - 5));
    }
  }
  return 0;
}

// Gives the swap store up (kernel DS of the copy whose PSP is psp): the file is
// closed with that PSP current and deleted by the path in its header, or the EMS
// pages are released.
void releaseStore(uint16_t psp) {
  KernelVariables& k = kernel();
  if (!k.swapOpen) return;
  k.swapOpen = 0;
  uint16_t self = platform::dataSegment();
  if (k.swapMode == swapModeEms) {
    Registers regs = callRegisters(0x4500);
    regs.dx = k.swapHandle;
    platform::interrupt(0x67, regs);
    return;
  }
  uint16_t previous = getPsp();
  setPsp(psp);
  bool haveHeader = storeSeek(0) && storeTransfer(false, self, kernel_layout::workBuffer,
                                                  static_cast<uint16_t>(swapHeaderBytes));
  Registers regs = callRegisters(0x3E00);
  regs.bx = k.swapHandle;
  dos(regs);
  setPsp(previous);
  if (!haveHeader) return;
  platform::pokeByte(self, static_cast<uint16_t>(kernel_layout::workBuffer + swapHeaderBytes - 1),
                     0);
  regs = callRegisters(0x4100);
  regs.ds = self;
  regs.dx = kernel_layout::workBuffer;
  dos(regs);
}

// Gives up the swap store of another copy. Its variables are worked on in this
// program's own kernel area, whose variables are set aside meanwhile: a data
// segment reaches only the program's own memory on a real PC.
void releaseStoreOfCopy(uint16_t copySegment, uint16_t copyPsp) {
  uint16_t own = kernelSegment(ownPspOfProgram());
  KernelVariables ownVariables;
  KernelVariables copyVariables;
  platform::copyFromFar(&ownVariables, own, kernel_layout::kernelVariables, sizeof ownVariables);
  platform::copyFromFar(&copyVariables, copySegment, kernel_layout::kernelVariables,
                        sizeof copyVariables);
  platform::copyToFar(own, kernel_layout::kernelVariables, &copyVariables, sizeof copyVariables);
  {
    KernelScope scope(own);
    releaseStore(copyPsp);
  }
  platform::copyFromFar(&copyVariables, own, kernel_layout::kernelVariables, sizeof copyVariables);
  platform::copyToFar(copySegment, kernel_layout::kernelVariables, &copyVariables,
                      sizeof copyVariables);
  platform::copyToFar(own, kernel_layout::kernelVariables, &ownVariables, sizeof ownVariables);
}

// The hooks of a copy in the order they are checked and given back.
void hookSlots(residency::HookSlot (&slots)[hookCount]) {
  for (uint8_t i = 0; i < hookCount; ++i) {
    uint8_t index = checkOrder[i];
    slots[i] = {hookedVector[index], handlerOffset(index), savedVectorOffset(index)};
  }
}

// Writes paragraphs from segment:0 on to the store at its position (kernel DS).
bool writeParagraphs(uint16_t segment, uint16_t paragraphs) {
  while (paragraphs > 0) {
    uint16_t n = paragraphs < maxWriteParagraphs ? paragraphs : maxWriteParagraphs;
    if (!storeTransfer(true, segment, 0, static_cast<uint16_t>(n * 16))) return false;
    segment = static_cast<uint16_t>(segment + n);
    paragraphs = static_cast<uint16_t>(paragraphs - n);
  }
  return true;
}

// Writes every block of the image to the store from 500h on, and the copy of the
// code after it; the blocks after the program's own go back to DOS once written
// (kernel DS).
bool writeImage() {
  KernelVariables& k = kernel();
  if (!storeSeek(k.imageBytes) || !writeParagraphs(k.codeSegment, k.codeParagraphs)) return false;
  if (!storeSeek(swapImageAt)) return false;
  for (uint16_t i = 0; i < blockSlots && k.blockTable[i].segment != endOfBlocks; ++i) {
    if (!writeParagraphs(k.blockTable[i].segment, k.blockTable[i].paragraphs)) return false;
    if (i > 0) {
      Registers regs = callRegisters(0x4900);
      regs.es = static_cast<uint16_t>(k.blockTable[i].segment + 1);
      dos(regs);
      if (platform::carrySet(regs)) return false;
    }
  }
  return true;
}

void discardFile(int16_t handle, const common::Text& path) {
  uint16_t error = errorNumber();
  closeFile(handle);
  deleteFile(path);
  setErrorNumber(error);
}

}  // namespace

uint16_t kernelSegment(uint16_t psp) {
  return static_cast<uint16_t>(psp + kernel_layout::kernelParagraph);
}

void initKernel(uint16_t psp) {
  uint16_t segment = kernelSegment(psp);
  KernelScope scope(segment);
  KernelVariables& k = kernel();
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&k);
  for (uint16_t i = 0; i < sizeof(KernelVariables); ++i) bytes[i] = 0;
  for (uint8_t i = 0; i < hookCount; ++i) k.savedVectors[i] = residency::kNoVector;
  for (uint16_t i = 0; i < blockSlots; ++i) k.blockTable[i] = {endOfBlocks, 0};
  for (uint16_t i = 0; i < codeSlotBytes; ++i) k.haltCode[i] = haltInstructions[i];
  k.ownPsp = psp;
  k.dataSegment = static_cast<uint16_t>(psp + kernel_layout::dataParagraph);
  residency::clearSignature(segment, kernel_layout::signatureBlock);
}

uint16_t findResidentCopy(const char* signatureText) {
  char text[residency::kSignatureChars];
  uint16_t length = 0;
  while (length < residency::kSignatureChars && signatureText[length] != 0) {
    text[length] = signatureText[length];
    ++length;
  }
  return residency::findResidentCopy(text, length, kernel_layout::signatureFromArenaHeader);
}

residency::RemoveResult removeResidentCopy(uint16_t copyDataSegment, uint16_t& blockingSegment) {
  uint16_t psp = static_cast<uint16_t>(copyDataSegment - kernel_layout::dataParagraph);
  uint16_t segment = kernelSegment(psp);
  residency::HookSlot slots[hookCount];
  hookSlots(slots);
  residency::ResidentCopy copy{psp,   segment,  segment, segment, kernel_layout::signatureBlock,
                               slots, hookCount};
  FarPointer blocking = residency::firstHookedOver(copy);
  if (!residency::isNoVector(blocking)) {
    blockingSegment = blocking.segment;
    return residency::RemoveResult::hookedOver;
  }
  residency::giveBackHooks(copy);
  releaseStoreOfCopy(segment, psp);
  residency::clearSignature(segment, kernel_layout::signatureBlock);
  return residency::freeOwnedBlocks(psp) ? residency::RemoveResult::removed
                                         : residency::RemoveResult::memoryNotFreed;
}

bool prepareDiskSwap(const common::Text& path, uint16_t requestKey) {
  clearErrorNumber();
  uint16_t psp = ownPspOfProgram();
  uint16_t segment = kernelSegment(psp);
  // The header: the file's own path as an ASCIIZ string at the start of the work buffer.
  const uint8_t zeros[swapHeaderBytes] = {};
  platform::copyToFar(segment, kernel_layout::workBuffer, zeros, swapHeaderBytes);
  platform::copyToFar(segment, kernel_layout::workBuffer, path.chars(), path.length());
  {
    KernelScope scope(segment);
    kernel().requestKey = requestKey;
  }
  int16_t handle = createFile(path, 0);
  if (handle == noHandle) return false;
  if (writeFileFar(handle, segment, kernel_layout::workBuffer, swapHeaderBytes) !=
      swapHeaderBytes) {
    discardFile(handle, path);
    return false;
  }
  uint32_t imageBytes = 0;
  {
    KernelScope scope(segment);
    fillBlockTable(psp);
    imageBytes = storeBytes(kernel());
  }
  // The store is written to its full size here (the image, the copy of the code and one
  // byte more): a drive too full for it is found before anything is hooked, on every DOS
  // (a DOS may let a seek past the end and a one-byte write succeed without giving the
  // file the clusters between).
  uint32_t left = imageBytes + 1 - swapHeaderBytes;
  while (left > 0) {
    uint16_t piece = left < kernel_layout::workBufferBytes ? static_cast<uint16_t>(left)
                                                           : kernel_layout::workBufferBytes;
    if (writeFileFar(handle, segment, kernel_layout::workBuffer, piece) != piece) {
      discardFile(handle, path);
      return false;
    }
    left -= piece;
  }
  if (!commitFile(handle)) {
    discardFile(handle, path);
    return false;
  }
  uint8_t minor = 0;
  uint8_t major = dosVersion(minor);
  KernelScope scope(segment);
  KernelVariables& k = kernel();
  k.swapHandle = static_cast<uint16_t>(handle);
  k.swapMode = swapModeDisk;
  k.swapOpen = 1;
  k.oldDos = major < 3 ? 1 : 0;
  return true;
}

bool prepareEmsSwap(uint16_t requestKey) {
  clearErrorNumber();
  FarPointer manager = residency::getVector(0x67);
  for (uint16_t i = 0; i < 8; ++i) {
    if (platform::peekByte(manager.segment, static_cast<uint16_t>(emsNameOffset + i)) !=
        static_cast<uint8_t>(emsDeviceName[i])) {
      setErrorNumber(errorNoEmsDriver);
      return false;
    }
  }
  uint16_t psp = ownPspOfProgram();
  uint16_t segment = kernelSegment(psp);
  uint16_t pages = 0;
  {
    KernelScope scope(segment);
    fillBlockTable(psp);
    pages = static_cast<uint16_t>((storeBytes(kernel()) + emsPageBytes - 1) / emsPageBytes);
    kernel().requestKey = requestKey;
  }
  Registers regs = callRegisters(0x4300);
  regs.bx = pages;
  platform::interrupt(0x67, regs);
  if (platform::highByte(regs.ax) != 0) {
    setErrorNumber(errorNotEnoughEmsPages);
    return false;
  }
  uint16_t handle = regs.dx;
  regs = callRegisters(0x4100);
  platform::interrupt(0x67, regs);
  if (platform::highByte(regs.ax) != 0) {
    // Without a page frame the pages are of no use: give them back at once.
    Registers release = callRegisters(0x4500);
    release.dx = handle;
    platform::interrupt(0x67, release);
    setErrorNumber(errorNoPageFrame);
    return false;
  }
  KernelScope scope(segment);
  KernelVariables& k = kernel();
  k.swapHandle = handle;
  k.emsFrameSegment = regs.bx;
  k.swapMode = swapModeEms;
  k.swapOpen = 1;
  return true;
}

void installPopupHooks(uint16_t hotKey, const char*) {
  uint16_t data = platform::dataSegment();
  uint16_t psp = ownPspOfProgram();
  uint16_t segment = kernelSegment(psp);
  FarPointer entry = platform::installHandler(
      data, platform::nearOffset(program().resident.popupEntryCode), onPopupEntry);
  uint8_t minor = 0;
  uint8_t major = dosVersion(minor);
  Registers regs = callRegisters(0x3400);
  dos(regs);
  KernelScope scope(segment);
  KernelVariables& k = kernel();
  k.hotScanCode = platform::lowByte(hotKey);
  k.hotShiftState = platform::highByte(hotKey);
  k.popupEntry = entry;
  k.dataSegment = data;
  k.dosSegment = regs.es;
  k.inDosFlag = regs.bx;
  bool modern = major > 3 || (major == 3 && minor >= 10);
  k.criticalErrorFlag =
      modern ? static_cast<uint16_t>(regs.bx - 1) : searchCriticalErrorFlag(regs.es);
  if (!modern) k.oldDos = major < 3 ? 1 : 0;
  for (uint8_t i = 0; i < hookCount; ++i) {
    if (i == hookRequest && k.swapMode == swapModeNone) continue;
    FarPointer handler = platform::installHandler(segment, handlerOffset(i), handlerFor(i));
    residency::hookVector(hookedVector[i], handler, k.savedVectors[i]);
  }
}

void goResident(const char* signatureText) {
  uint16_t psp = ownPspOfProgram();
  uint16_t segment = kernelSegment(psp);
  uint16_t data = platform::dataSegment();
  KernelScope scope(segment);
  KernelVariables& k = kernel();
  residency::writeSignature(segment, kernel_layout::signatureBlock, signatureText,
                            textLength(signatureText), data);
  uint16_t keep = static_cast<uint16_t>(platform::peekWord(static_cast<uint16_t>(psp - 1), 3));
  if (k.swapMode != swapModeNone) {
    if (!writeImage()) {
      // The handlers are about to go with the memory: every vector goes back first.
      residency::HookSlot slots[hookCount];
      hookSlots(slots);
      residency::ResidentCopy copy{psp,   segment,  segment, segment, kernel_layout::signatureBlock,
                                   slots, hookCount};
      residency::giveBackHooks(copy);
      residency::clearSignature(segment, kernel_layout::signatureBlock);
      releaseStore(psp);
      return;
    }
    copyVectorTable();
    keep = kernel_layout::residentParagraphs;
  }
  // Pop-ups are accepted from here on, once the image is in the store.
  k.resident = 1;
  Registers regs = callRegisters(0x3100);
  regs.dx = keep;
  dos(regs);
}

void returnToKernel() {
  uint16_t segment = kernelSegment(ownPspOfProgram());
  KernelScope scope(segment);
  KernelVariables& k = kernel();
  setPsp(k.sessionPsp);
  setDta(k.sessionDta);
}

}  // namespace zantu
