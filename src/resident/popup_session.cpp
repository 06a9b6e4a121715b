#include "resident/popup_session.h"

#include "dos/file_io.h"
#include "files/browser.h"
#include "platform/bios_area.h"
#include "resident/kernel_layout.h"
#include "resident/program_data.h"
#include "resident/swap_kernel.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace bios_area = platform::bios_area;

namespace {

constexpr uint8_t numLockBit = 0x20;
constexpr uint16_t monoCrtc = 0x3B4;
constexpr uint16_t herculesStatusPort = 0x3BA;
constexpr uint16_t monoSegment = 0xB000;
constexpr uint16_t colourSegment = 0xB800;

SessionState& state() {
  return program().session;
}

AdapterClass classify() {
  uint16_t crtc = platform::peekWord(bios_area::segment, bios_area::crtcBase);
  // A Hercules card toggles the vertical-retrace bit 7 of its status port; a plain
  // monochrome adapter never changes it.
  if (crtc == monoCrtc) {
    uint8_t first = platform::inPort(herculesStatusPort) & 0x80;
    for (uint16_t i = 0; i < 32768; ++i) {
      if ((platform::inPort(herculesStatusPort) & 0x80) != first) return adapterHercules;
    }
  }
  platform::Registers regs = platform::callRegisters(0x1A00);
  platform::interrupt(0x10, regs);
  if (platform::lowByte(regs.ax) == 0x1A) {
    uint8_t display = platform::lowByte(regs.bx);
    if (display == 4) return adapterCgaClass;  // EGA with a colour display
    if (display == 3) return adapterHercules;  // reserved code
    return adapterOther;
  }
  bool noDisplayCombination = platform::lowByte(regs.ax) == 0;
  regs = platform::callRegisters(0x1200);
  regs.bx = 0x0010;
  platform::interrupt(0x10, regs);
  bool noEga = platform::lowByte(regs.bx) == 0x10;
  bool egaOnColourDisplay =
      (platform::lowByte(regs.cx) & 6) == 6 && platform::highByte(regs.bx) != 0;
  if ((noEga || egaOnColourDisplay) && crtc != monoCrtc && noDisplayCombination) {
    return adapterCgaClass;
  }
  return adapterOther;
}

// Records 71 for the call that met the error and lets it fail: "fail" (3) where DOS
// knows it (3.0 and later); DOS 2 knows only "ignore" (0), after which the call
// returns as if it had worked and the file layer goes by the 71 alone. Function
// 30h is one of the few a critical-error handler may call.
PLATFORM_CALL void onCriticalError(platform::Registers& regs) {
  setErrorNumber(errorDriveNotReady);
  platform::Registers version{};
  version.ax = 0x3000;
  platform::interrupt(0x21, version);
  platform::setLowByte(regs.ax, platform::lowByte(version.ax) >= 3 ? 3 : 0);
}

void restoreInterruptedScreen() {
  platform::copyFarToFar(videoSegment(), 0, state().screenBufferSegment, 0,
                         kernel_layout::screenBufferBytes);
}

// The two panels in turn: the tree of the current drive, and the files of the
// directory chosen there, until the user leaves.
void runPanels() {
  TreeState& tree = program().tree;
  common::Text current = currentDirectory(common::Text());
  tree.treeDrive.assign(current.chars(), 2);
  if (!driveReady(tree.treeDrive)) return;
  loadTree();
  tree.currentTreeEntry = findCurrentInTree();
  for (;;) {
    drawMainFrame(promptNone);
    if (browseList(browseTree) != 0) return;
    program().notes.notesClosed = 0;  // each directory opened from the tree gets its notes
    if (filePanel() == 1) return;
    // The file panel reaches past the main frame; what it covered there is the
    // interrupted program's screen again before the tree comes back.
    restoreInterruptedScreen();
  }
}

void saveCursor() {
  SessionState& session = state();
  platform::Registers regs = platform::callRegisters(0x0F00);
  platform::interrupt(0x10, regs);
  session.cursorPage = platform::highByte(regs.bx);
  regs = platform::callRegisters(0x0300);
  platform::setHighByte(regs.bx, session.cursorPage);
  platform::interrupt(0x10, regs);
  session.cursorShape = regs.cx;
  session.cursorPosition = regs.dx;
  regs = platform::callRegisters(0x0100);
  regs.cx = 0x2000;  // hidden
  platform::interrupt(0x10, regs);
}

void restoreCursor() {
  SessionState& session = state();
  platform::Registers regs = platform::callRegisters(0x0200);
  platform::setHighByte(regs.bx, session.cursorPage);
  regs.dx = session.cursorPosition;
  platform::interrupt(0x10, regs);
  regs = platform::callRegisters(0x0100);
  regs.cx = session.cursorShape;
  platform::interrupt(0x10, regs);
}

void saveNumLock() {
  uint8_t flags = platform::peekByte(bios_area::segment, bios_area::keyboardFlags);
  state().numLockWasOn = (flags & numLockBit) != 0;
  platform::pokeByte(bios_area::segment, bios_area::keyboardFlags,
                     static_cast<uint8_t>(flags & ~numLockBit));
}

void restoreNumLock() {
  if (!state().numLockWasOn) return;
  uint8_t flags = platform::peekByte(bios_area::segment, bios_area::keyboardFlags);
  platform::pokeByte(bios_area::segment, bios_area::keyboardFlags,
                     static_cast<uint8_t>(flags | numLockBit));
}

void saveMouse() {
  if (!mousePresent()) return;
  platform::Registers regs{};
  regs.ax = 3;
  platform::interrupt(0x33, regs);
  state().mouseX = regs.cx;
  state().mouseY = regs.dx;
  regs = platform::Registers{};
  regs.ax = 2;
  platform::interrupt(0x33, regs);
}

void restoreMouse() {
  if (!mousePresent()) return;
  platform::Registers regs{};
  regs.ax = 4;
  regs.cx = state().mouseX;
  regs.dx = state().mouseY;
  platform::interrupt(0x33, regs);
  regs = platform::Registers{};
  regs.ax = 1;
  platform::interrupt(0x33, regs);
}

}  // namespace

AdapterClass adapterClass() {
  SessionState& session = state();
  if (session.adapter == adapterUnknown) session.adapter = classify();
  return static_cast<AdapterClass>(session.adapter);
}

bool isHerculesGraphics() {
  for (uint16_t i = 0; i < 600; ++i) {
    platform::outPort(0x3BB, 0);  // clear the light-pen latch
    platform::outPort(0x3B9, 1);  // and set it
    platform::outPort(0x3B4, 0x10);
    if (platform::inPort(0x3B5) > 8) return true;
  }
  return false;
}

void checkScreen(bool save) {
  SessionState& session = state();
  session.videoSegment = noVideoSegment;
  uint8_t mode = platform::peekByte(bios_area::segment, bios_area::videoMode);
  if (mode != 2 && mode != 3 && mode != 7) return;
  uint16_t segment = monoSegment;
  uint16_t bottomLine = 13;
  uint8_t page = platform::peekByte(bios_area::segment, bios_area::activePage);
  switch (adapterClass()) {
    case adapterHercules:
      if (isHerculesGraphics()) return;
      break;
    case adapterCgaClass:
      segment = colourSegment;
      bottomLine = 7;
      break;
    default: {
      segment = mode == 7 ? monoSegment : colourSegment;
      // The bottom scan line of the character cell the BIOS keeps; without an EGA
      // BIOS that field is 0 and the cell is the adapter's standard one.
      uint16_t height = platform::peekWord(bios_area::segment, bios_area::characterHeight);
      bottomLine = height != 0 ? static_cast<uint16_t>(height - 1) : (mode == 7 ? 13 : 7);
      // Without an EGA BIOS (fewer than 12 rows recorded) only page 0 can be used.
      if (page != 0 && platform::peekByte(bios_area::segment, bios_area::rowsLessOne) < 12) return;
      break;
    }
  }
  session.videoSegment = segment;
  session.cursorBottomLine = bottomLine;
  if (!save) return;
  // The page starts where the BIOS says: 256 paragraphs a page in 25-line modes, more
  // in 43- and 50-line modes, whose pages are longer.
  uint16_t pageStart = platform::peekWord(bios_area::segment, bios_area::pageStart);
  session.videoSegment = static_cast<uint16_t>(segment + pageStart / 16);
  setOutputSegment(session.videoSegment);
  platform::copyFarToFar(session.screenBufferSegment, 0, session.videoSegment, 0,
                         kernel_layout::screenBufferBytes);
}

uint16_t videoSegment() {
  return state().videoSegment;
}

uint16_t cursorBottomLine() {
  return state().cursorBottomLine;
}

void installCriticalErrorHandler() {
  SessionState& session = state();
  if (session.criticalErrorInstalled) return;
  platform::Registers regs{};
  regs.ax = 0x3524;
  platform::interrupt(0x21, regs);
  session.previousCriticalError = {regs.bx, regs.es};
  platform::FarPointer handler = platform::installHandler(
      platform::dataSegment(), platform::nearOffset(session.criticalErrorEntry), onCriticalError);
  regs = platform::Registers{};
  regs.ax = 0x2524;
  regs.ds = handler.segment;
  regs.dx = handler.offset;
  platform::interrupt(0x21, regs);
  session.criticalErrorInstalled = 1;
}

void restoreCriticalErrorHandler() {
  SessionState& session = state();
  if (!session.criticalErrorInstalled) return;
  platform::Registers regs{};
  regs.ax = 0x2524;
  regs.ds = session.previousCriticalError.segment;
  regs.dx = session.previousCriticalError.offset;
  platform::interrupt(0x21, regs);
  session.criticalErrorInstalled = 0;
}

void popupSession() {
  bool resident = program().startup.staysResident != 0;
  if (resident) {
    // The timer, keyboard and keyboard-service interrupts go to the handlers from
    // before installation for the whole session.
    saveVectorSet(4);
    restoreVectorSet(1);
  }
  saveCursor();
  saveNumLock();
  saveMouse();
  checkScreen(true);
  if (videoSegment() != noVideoSegment) {
    installCriticalErrorHandler();
    runPanels();
    restoreCriticalErrorHandler();
    restoreInterruptedScreen();
  }
  restoreCursor();
  restoreNumLock();
  restoreMouse();
  if (resident) {
    restoreVectorSet(4);
    returnToKernel();
  }
}

}  // namespace zantu
