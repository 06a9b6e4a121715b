// What runs when the user starts ZANTU: the command line, the shared tables and
// settings every later screen uses, the banner and messages, and the one-shot
// session of "/N".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"
#include "platform/platform.h"

namespace zantu {

constexpr const char* versionText = "ZANTU (version 1.0)";
constexpr uint16_t hotKeyCtrlSpace = 0x0439;  // scan code 39h with Ctrl alone

constexpr uint16_t textLineCount = 22;
constexpr uint16_t messageLineCount = 5;
constexpr uint16_t messageLineWidth = 46;
// Standard hints of the message boxes.
constexpr uint16_t lineConfirm = 7;   // "Type <Enter> to confirm/accept"
constexpr uint16_t lineContinue = 8;  // "Type any key to continue"

constexpr uint16_t defaultTableSize = 200;
constexpr const char* swapFileName = "ZANTU.SWP";

// One entry of the vector table: an interrupt number and a saved vector.
struct VectorEntry {
  uint8_t number;
  uint8_t reserved;
  platform::FarPointer saved;
};
static_assert(sizeof(VectorEntry) == 6);
constexpr uint16_t vectorEntries = 6;  // set 1: entries 1-3, set 2: entries 4-6

// The part of the program record start-up owns.
struct StartupState {
  uint16_t pspSegment;
  uint16_t tableSize;
  int16_t staysResident;  // boolean
  uint16_t hotKey;
  common::Text commandLine;  // the command tail, leading blanks skipped, upper case
  common::Text programDir;   // ends in a backslash; empty when DOS keeps no path
  common::Text swapFilePath;
  common::Text bannerLine;  // the second banner line, unscrambled
  common::Text textLines[textLineCount];
  VectorEntry vectorTable[vectorEntries];
  common::Text outputLine;  // what goes to standard output, in the data segment
};

// The program's start, as DOS enters it (DS = ES = PSP). Ends the program.
void zantuMain();
// Start-up proper: everything up to and including the session; the exit code.
uint8_t runStartup();

// Steps of start-up that later code and tests call on their own.
// The command tail of the PSP: leading blanks skipped, upper case.
void buildCommandLine(uint16_t psp);
// 200; 800 with "/H", 400 with "/B", 100 with "/S"; tested in that order, so the
// last one found wins (/S over /B over /H).
uint16_t chooseTableSize(const common::Text& commandLine);
// The program's directory from the program path DOS keeps after the environment
// strings (DOS 3.0 and later); empty when there is none.
void deriveProgramDir(uint16_t psp);
// Copies the 22 text lines out of the kernel area's initial content.
void loadTextLines(uint16_t psp);
// The swap file's path for "/D": the directory in parentheses, else programDir.
void buildSwapFilePath();
// Obtains the tree table, the file table and the sort stack from DOS for tableSize,
// cleared. False when DOS has not enough memory.
bool allocateTables();
// The second banner line, unscrambled.
void unscrambleBanner();
// mousePresent from the mouse driver's reset, when INT 33h points anywhere.
void testMouse();

// Saves the current vectors of entries first .. first + 2 (1-based) through DOS, and
// writes them back.
void saveVectorSet(uint16_t first);
void restoreVectorSet(uint16_t first);

// Text line n (1-based); lines 1 to 5 are the message lines.
common::Text& textLine(uint16_t n);

// Writes the text and CR LF to standard output.
void writeLine(const common::Text& text);
void writeLine(const char* text);

// The kernel area's content as the program file holds it: chunkParagraphs, then the
// text lines from 16 bytes in. The loader puts it at PSP : 0100h.
const uint8_t* initialKernelImage();
uint16_t initialKernelImageSize();

}  // namespace zantu
