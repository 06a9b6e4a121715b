#include "companion/companion.h"

#include "common/text.h"
#include "residency/residency.h"

namespace companion {

namespace {

using platform::FarPointer;
using platform::Registers;

constexpr char kNotResident[] = "TOLVAK is not resident.";
constexpr char kAlreadyInstalled[] = "TOLVAK is already installed.";
constexpr char kHookedOver[] =
    "TOLVAK cannot be removed: a program loaded after it uses the keyboard service.";
constexpr char kMemoryKept[] = "TOLVAK's hook is given back, but DOS kept its memory.";
constexpr char kHelp[] =
    "TOLVAK (version 1.0): types one keystroke macro of up to 127 characters.\r\n"
    "\r\n"
    "TOLVAK      install it, resident (5 KB); Alt+0 types the macro\r\n"
    "TOLVAK /U   remove the resident copy\r\n"
    "TOLVAK /?   this help\r\n"
    "Until a macro is stored Alt+0 types \"TOLVAK (version 1.0)\". ZANTU's macro menu\r\n"
    "stores a file's path as the macro: install TOLVAK before ZANTU, and remove\r\n"
    "ZANTU (ZANTU /U) before TOLVAK.";
constexpr char kRemoveSwitch[] = "/U";
constexpr char kHelpSwitch[] = "/?";

constexpr uint8_t kKeyboardService = 0x16;
constexpr uint16_t kExtendedBit = 0x1000;  // functions 10h-12h
constexpr uint16_t kFunctionMask = 0xEF00;
constexpr uint16_t kReadKey = 0x0000;
constexpr uint16_t kKeyWaiting = 0x0100;
constexpr uint16_t kApiGroup = 0x2900;  // 29h and 39h after the mask

TolvakData& data() {
  return platform::nearRecord<TolvakData>(kDataOffset);
}

// Writes text and CR LF to standard output, a piece of the record's output buffer
// at a time.
void print(TolvakData& d, const char* text) {
  constexpr uint16_t size = sizeof d.output;
  for (bool ended = false; !ended;) {
    uint16_t n = 0;
    while (*text != 0 && n < size) d.output[n++] = *text++;
    if (*text == 0 && n + 2 <= size) {
      d.output[n++] = '\r';
      d.output[n++] = '\n';
      ended = true;
    }
    Registers regs{};
    regs.ax = 0x4000;
    regs.bx = 1;
    regs.cx = n;
    regs.ds = platform::dataSegment();
    regs.dx = platform::nearOffset(d.output);
    platform::interrupt(0x21, regs);
  }
}

// The command tail, leading blanks and tabs skipped, upper-cased.
common::Text commandLine() {
  uint8_t length = platform::peekByte(platform::dataSegment(), 0x80);
  if (length > 127) length = 127;
  common::Text line;
  uint16_t i = 0;
  for (; i < length; ++i) {
    char c = static_cast<char>(platform::peekByte(platform::dataSegment(), 0x81 + i));
    if (c != ' ' && c != '\t') break;
  }
  for (; i < length; ++i) {
    char c = static_cast<char>(platform::peekByte(platform::dataSegment(), 0x81 + i));
    if (c == '\r') break;
    line.append(c);
  }
  line.toUpper();
  return line;
}

// The hook that every copy of TOLVAK has, at the same offsets.
constexpr residency::HookSlot kHooks[1] = {
    {kKeyboardService, kHandlerOffset,
     static_cast<uint16_t>(kDataOffset + offsetof(TolvakData, keyboardHook) +
                           offsetof(KeyboardHook, previous))}};

// The caller's registers as they came in, from the hook record.
Registers callerRegisters(const KeyboardHook& hook) {
  Registers regs{};
  regs.ax = hook.ax;
  regs.bx = hook.bx;
  regs.cx = hook.cx;
  regs.dx = hook.dx;
  regs.bp = hook.bp;
  regs.si = hook.si;
  regs.di = hook.di;
  regs.flags = hook.flags;
  regs.ds = hook.ds;
  regs.es = hook.es;
  return regs;
}

void saveCaller(KeyboardHook& hook, const Registers& regs) {
  hook.ax = regs.ax;
  hook.bx = regs.bx;
  hook.cx = regs.cx;
  hook.dx = regs.dx;
  hook.bp = regs.bp;
  hook.si = regs.si;
  hook.di = regs.di;
  hook.flags = regs.flags;
  hook.ds = regs.ds;
  hook.es = regs.es;
}

// Leaves the handler for the previous one with the caller's registers exactly as
// they came; its results go back to the caller as they are.
void passOn(KeyboardHook& hook, Registers& regs) {
  regs = callerRegisters(hook);
  hook.busy = 0;
  platform::callFar(hook.previous, regs);
}

// Returns to the caller with its registers, AX and flags as produced.
void finish(KeyboardHook& hook, Registers& regs, uint16_t ax, uint16_t flags) {
  regs = callerRegisters(hook);
  regs.ax = ax;
  regs.flags = flags;
  hook.busy = 0;
}

// A macro stored while a longer one was being typed can leave the position past
// its end: typing stops there, and the call is served as if nothing were playing.
void stopPastEnd(TolvakData& d) {
  if (d.macroPlaying && (d.macroPos < 1 || d.macroPos > d.macroLength)) {
    d.macroPlaying = 0;
    d.macroPos = 1;
  }
}

uint16_t macroKey(const TolvakData& d) {
  return static_cast<uint8_t>(d.macroText[d.macroPos - 1]);
}

// Functions 00h and 10h: a key from the macro, or the next key the previous
// handler reports, read by polling it so that interrupts keep coming meanwhile.
uint16_t readKey(TolvakData& d, uint16_t extended) {
  KeyboardHook& hook = d.keyboardHook;
  if (!d.macroPlaying) {
    Registers poll;
    do {
      platform::enableInterrupts();
      poll = callerRegisters(hook);
      poll.ax = static_cast<uint16_t>(extended | kKeyWaiting);
      platform::callFar(hook.previous, poll);
    } while (platform::zeroSet(poll));
    Registers read = callerRegisters(hook);
    read.ax = extended;
    platform::callFar(hook.previous, read);
    if (read.ax != kPlayKey) return read.ax;
    d.macroPlaying = 1;  // Alt+0 itself is never delivered: the first character takes its place
    d.macroPos = 1;
  }
  uint16_t key = macroKey(d);
  ++d.macroPos;
  if (d.macroPos > d.macroLength) {
    d.macroPlaying = 0;
    d.macroPos = 1;
  }
  return key;
}

// INT 16h with AX = 3900h: BX selects presence, store or play.
uint16_t programmingInterface(TolvakData& d) {
  const KeyboardHook& hook = d.keyboardHook;
  switch (hook.bx) {
    case kApiPresence:
      return kApiPresent;
    case kApiStore: {
      int16_t length = static_cast<int16_t>(hook.cx);
      if (length < 1) length = 1;
      if (length > static_cast<int16_t>(kMaxMacroLength)) length = kMaxMacroLength;
      platform::copyFromFar(d.macroText, hook.ds, hook.dx, static_cast<uint16_t>(length));
      d.macroLength = static_cast<uint8_t>(length);
      return hook.ax;
    }
    case kApiPlay:
      d.macroPlaying = 1;
      d.macroPos = 1;
      return hook.ax;
    default:
      return hook.ax;
  }
}

PLATFORM_CALL void keyboardService(Registers& regs) {
  TolvakData& d = data();
  KeyboardHook& hook = d.keyboardHook;
  if (hook.busy || !d.resident) {
    platform::callFar(hook.previous, regs);
    return;
  }
  hook.busy = 1;
  saveCaller(hook, regs);
  platform::enableInterrupts();
  uint16_t function = static_cast<uint16_t>(hook.ax & kFunctionMask);
  uint16_t extended = static_cast<uint16_t>(hook.ax & kExtendedBit);
  stopPastEnd(d);
  if (function == kKeyWaiting) {
    if (!d.macroPlaying) return passOn(hook, regs);
    uint16_t flags = static_cast<uint16_t>(hook.flags & ~platform::zeroFlag);  // a key waits
    return finish(hook, regs, macroKey(d), flags);
  }
  if (function == kReadKey) {
    uint16_t key = readKey(d, extended);
    return finish(hook, regs, key, hook.flags);
  }
  if (function == kApiGroup && hook.ax == kApiFunction) {
    uint16_t ax = programmingInterface(d);
    return finish(hook, regs, ax, hook.flags);
  }
  passOn(hook, regs);
}

// Removes the installed copy. When a later program has hooked the keyboard service
// over it, the copy stays installed and working, and that is said.
uint8_t removeInstalledCopy(TolvakData& d, uint16_t copy) {
  // TOLVAK.COM: the copy's data segment is its PSP, and its code lies there too.
  residency::ResidentCopy resident{copy, copy, copy, copy, kSignatureOffset, kHooks, 1};
  switch (residency::removeResidentCopy(resident)) {
    case residency::RemoveResult::removed:
      return residency::exitOk;
    case residency::RemoveResult::hookedOver:
      print(d, kHookedOver);
      return residency::exitRemovalRefused;
    default:
      print(d, kMemoryKept);
      return residency::exitRemovalRefused;
  }
}

void goResident(TolvakData& d) {
  uint16_t self = platform::dataSegment();
  KeyboardHook& hook = d.keyboardHook;
  hook.interruptNumber = kKeyboardService;
  hook.previous = residency::getVector(kKeyboardService);
  hook.handler = platform::installHandler(self, kHandlerOffset, keyboardService);
  residency::setVector(kKeyboardService, hook.handler);
  residency::writeSignature(self, kSignatureOffset, kVersionText, kVersionLength, self);
  d.resident = 1;
  Registers regs{};
  regs.ax = 0x3100;
  regs.dx = kResidentParagraphs;
  platform::interrupt(0x21, regs);
}

uint8_t run(TolvakData& d) {
  common::Text line = commandLine();
  if (line.contains(kHelpSwitch)) {
    print(d, kHelp);
    return residency::exitOk;
  }
  // The signature block of this copy as loaded: no signature until it goes resident.
  residency::clearSignature(platform::dataSegment(), kSignatureOffset);
  uint16_t installed = residency::findResidentCopy(d.macroText, d.macroLength, kSignatureDistance);
  if (line.contains(kRemoveSwitch)) {
    if (installed != 0) return removeInstalledCopy(d, installed);
    print(d, kNotResident);
    return residency::exitNotResident;
  }
  if (installed != 0) {
    print(d, kAlreadyInstalled);
    return residency::exitAlreadyInstalled;
  }
  print(d, kVersionText);
  goResident(d);
  return residency::exitOk;
}

}  // namespace

void start() {
  TolvakData& d = data();
  d = TolvakData{};
  d.keyboardHook.previous = residency::kNoVector;
  d.macroLength = kVersionLength;
  for (uint16_t i = 0; i < kVersionLength; ++i) d.macroText[i] = kVersionText[i];
  d.macroPos = 1;
  Registers regs{};
  regs.ax = static_cast<uint16_t>(0x4C00 | run(d));
  platform::interrupt(0x21, regs);
}

}  // namespace companion
