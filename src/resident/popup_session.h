// One pop-up session: save what the program's screens disturb of the interrupted
// program (screen, cursor, NumLock, mouse, the critical-error handler), run the
// panels until the user leaves, and put everything back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace zantu {

// The display adapter, classified once and then kept.
enum AdapterClass : uint8_t {
  adapterUnknown = 0,  // not classified yet
  adapterHercules = 1,
  adapterCgaClass = 2,
  adapterOther = 3,
};

constexpr uint16_t noVideoSegment = 0xFFFF;  // the screen cannot be used

// The part of the program record the session owns.
struct SessionState {
  uint16_t videoSegment;  // B000h or B800h (+ 256 x page in a session); FFFFh: unusable
  uint16_t cursorBottomLine;
  uint16_t screenBufferSegment;  // PSP + 11h: 4,000 bytes inside the kernel area
  uint8_t adapter;               // an AdapterClass
  uint8_t criticalErrorInstalled;
  platform::FarPointer previousCriticalError;
  // The code place of the critical-error handler (the trap the PC runs).
  uint8_t criticalErrorEntry[8];
  // Saved for the length of one session.
  uint8_t cursorPage;
  uint8_t numLockWasOn;
  uint16_t cursorShape;
  uint16_t cursorPosition;
  uint16_t mouseX;
  uint16_t mouseY;
};

// The session. In the one-shot form (/N) it returns to start-up, which ends the program.
void popupSession();

// Sets videoSegment and cursorBottomLine for the current mode and adapter. With save,
// when the screen is usable, it also adds the page, makes videoSegment the output
// segment and copies the screen into screenBuffer.
void checkScreen(bool save);
// The adapter's class; classified at the first call.
AdapterClass adapterClass();
// True when a Hercules card is in graphics mode.
bool isHerculesGraphics();

uint16_t videoSegment();
uint16_t cursorBottomLine();

// INT 24h during a session: records error 71 and tells DOS to fail the call (to
// ignore the error on DOS 2, which cannot fail one).
// Installing twice does nothing the second time; restoring when nothing is
// installed does nothing.
void installCriticalErrorHandler();
void restoreCriticalErrorHandler();

}  // namespace zantu
