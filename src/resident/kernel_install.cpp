// The swap kernel's start-up operations: they run once in the transient program
// (find or remove an installed copy, prepare the swap store, hook the interrupts,
// go resident) and go back to DOS with it.
#include "common/text.h"
#include "dos/file_io.h"
#include "residency/residency.h"
#include "resident/program_data.h"
#include "resident/resident_kernel.h"
#include "resident/startup.h"
#include "resident/swap_kernel.h"

namespace zantu {

namespace resident_kernel {

uint16_t ownPspOfProgram() {
  return program().startup.pspSegment;
}

}  // namespace resident_kernel

namespace {

using namespace resident_kernel;
using platform::callRegisters;
using platform::FarPointer;
using platform::Registers;

KernelVariables& kernel() {
  return kernelRecord();
}

void dos(Registers& regs) {
  platform::interrupt(0x21, regs);
}

constexpr uint16_t maxWriteParagraphs = 0x0FFF;
constexpr uint16_t maxChunkParagraphs = 256;
constexpr char emsDeviceName[] = "EMMXXXX0";
constexpr uint16_t emsNameOffset = 0x0A;

// CLI, HLT, JMP $-2: where the kernel stops when a swap transfer failed.
constexpr uint8_t haltInstructions[codeSlotBytes] = {0xFA, 0xF4, 0xEB, 0xFD};

uint16_t textLength(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  return n;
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
  uint16_t previous = currentPsp();
  makePspCurrent(psp);
  bool haveHeader = seekStore(0) && transferStore(false, self, kernel_layout::workBuffer,
                                                  static_cast<uint16_t>(swapHeaderBytes));
  Registers regs = callRegisters(0x3E00);
  regs.bx = k.swapHandle;
  dos(regs);
  makePspCurrent(previous);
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
    if (!transferStore(true, segment, 0, static_cast<uint16_t>(n * 16))) return false;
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
  if (!seekStore(k.imageBytes) || !writeParagraphs(k.codeSegment, k.codeParagraphs)) return false;
  if (!seekStore(swapImageAt)) return false;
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

}  // namespace zantu
