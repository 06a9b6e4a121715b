// The part of the swap kernel that stays in memory between pop-ups: its interrupt
// handlers, the transfer operations of the swap store, the pop-up path with the
// exchange of the image and the vector table, and the session's side of it.
#include "resident/resident_kernel.h"

#include "platform/bios_area.h"
#include "resident/popup_session.h"

namespace zantu {

namespace resident_kernel {

namespace {

using platform::callRegisters;
using platform::FarPointer;
using platform::Registers;

constexpr uint16_t requestTicks = 18;     // about one second of timer ticks
constexpr uint8_t shiftStateMask = 0x0F;  // Right Shift, Left Shift, Ctrl, Alt
constexpr uint8_t busyMark = 0xFF;
constexpr uint16_t ownDta = 0x80;

// Shown on the first screen row when a transfer fails in the middle of a swap:
// neither program's memory is whole then, so nothing may go on.
PLATFORM_RESIDENT_CONST constexpr char transferFailedMessage[] =
    " ZANTU: swapping failed, memory is no longer intact. Restart the computer.";
constexpr uint8_t failureAttribute = 0x4F;

PLATFORM_RESIDENT KernelVariables& kernel() {
  return platform::nearRecord<KernelVariables>(kernel_layout::kernelVariables);
}

// One call for all: shorter than the interrupt's call written out at each place.
[[gnu::noinline]] PLATFORM_RESIDENT void dos(Registers& regs) {
  platform::interrupt(0x21, regs);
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

// INT 16h 01h, 11h. A check that took a tick inside the BIOS and found no key waits,
// while a pop-up is asked for, until the next tick with interrupts on and the BIOS not
// busy: a BIOS that enables interrupts as it checks would otherwise take every tick of
// a program's polling inside the check. The count bounds the wait where the tick count
// does not move.
PLATFORM_RESIDENT void checkForKey(Registers& regs) {
  const KernelVariables& k = kernel();
  namespace bios = platform::bios_area;
  uint16_t before = platform::peekWord(bios::segment, bios::tickCount);
  passOnBusy(hookKeyboardBios, regs);
  uint16_t tick = platform::peekWord(bios::segment, bios::tickCount);
  if (!platform::zeroSet(regs) || tick == before) return;
  for (uint16_t n = 0; n < 0xFFFF && k.popupRequest != 0 &&
                       platform::peekWord(bios::segment, bios::tickCount) == tick;
       ++n) {
    platform::enableInterrupts();
  }
}

PLATFORM_RESIDENT PLATFORM_CALL void onKeyboardService(Registers& regs) {
  uint8_t function = platform::highByte(regs.ax);
  if (function == 0x01 || function == 0x11) return checkForKey(regs);
  if (function == 0x00 || function == 0x10) {
    // A waiting read becomes a loop of checks, with windows between them in which no
    // BIOS call is in progress.
    for (;;) {
      Registers poll = regs;
      platform::setHighByte(poll.ax, static_cast<uint8_t>(function + 1));
      checkForKey(poll);
      platform::enableInterrupts();
      if (!platform::zeroSet(poll)) break;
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

}  // namespace

uint16_t currentPsp() {
  return getPsp();
}

void makePspCurrent(uint16_t psp) {
  setPsp(psp);
}

bool seekStore(uint32_t position) {
  return storeSeek(position);
}

bool transferStore(bool writing, uint16_t segment, uint16_t offset, uint16_t count) {
  return storeTransfer(writing, segment, offset, count);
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

}  // namespace resident_kernel

using namespace resident_kernel;

void returnToKernel() {
  uint16_t segment = kernelSegment(ownPspOfProgram());
  KernelScope scope(segment);
  KernelVariables& k = kernel();
  setPsp(k.sessionPsp);
  setDta(k.sessionDta);
}

}  // namespace zantu
