#include "resident/startup.h"

#include "dos/file_io.h"
#include "files/listing.h"
#include "resident/kernel_layout.h"
#include "resident/popup_session.h"
#include "resident/program_data.h"
#include "resident/swap_kernel.h"
#include "screen/screen.h"
#include "tree/tree_model.h"

namespace zantu {

namespace {

using residency::RemoveResult;

// Messages of start-up, each written to standard output with CR LF.
constexpr const char* notResidentMessage = "ZANTU is not resident.";
constexpr const char* noMemoryMessage = "Not enough memory for ZANTU.";
constexpr const char* programFileMessage = "ZANTU cannot read its program file ZANTU.EXE.";
constexpr const char* imageNotWrittenMessage =
    "The swap image could not be written: ZANTU is not installed.";
// After "Deinstallation failed, reboot now!": what to do about it.
constexpr const char* removeFirstPrefix = "First remove ";
constexpr const char* unnamedProgram = "the program";
constexpr const char* removeFirstSuffix = " loaded after ZANTU, then type ZANTU /U again.";
constexpr const char* memoryKeptMessage =
    "ZANTU's hooks are given back, but DOS kept its memory: restart the PC.";
// Why the swap store could not be prepared and the whole program stays resident.
constexpr const char* wholePrefix = "ZANTU stays resident whole: ";
constexpr const char* noDirectoryReason = "no such directory.";
constexpr const char* driveFullReason = "the drive is full.";
constexpr const char* readOnlyReason = "the drive is read-only.";
constexpr const char* noEmsReason = "no EMS.";
constexpr const char* fewEmsPagesReason = "not enough EMS pages.";
constexpr const char* noFrameReason = "no EMS page frame.";
constexpr const char* noSwapFileReason = "the swap file cannot be made.";

// Text lines start-up prints.
constexpr uint16_t lineRemovalFailed = 2;
constexpr uint16_t lineAlreadyInstalled = 3;
constexpr uint16_t lineActivate = 6;

// The kernel area as the program file holds it: chunkParagraphs (256) and reserved
// bytes up to 16, then the 22 text lines, each followed by CR LF.
constexpr char kernelImage[] =
    "\x00\x01"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "Not able to uninstall swapping TSR\r\n"
    "Deinstallation failed, reboot now!\r\n"
    "ZANTU is already installed. Ignored attempt to reinstall\r\n"
    "Message line four\r\n"
    "Message line five\r\n"
    "Type <Ctrl-Space> to activate.\r\n"
    "Type <Enter> to confirm/accept\r\n"
    "Type any key to continue\r\n"
    " \r\n"
    "          \r\n"
    "    \r\n"
    "  xxxxxxx\r\n"
    "   xx/xx/xxxx\r\n"
    "   xx:xx\r\n"
    "                    \r\n"
    "xx-xx-xxxx\r\n"
    "xx:xx\r\n"
    "\xB3"
    "    \r\n"
    "     \r\n"
    "\xC3\xC4\xC4\xC4"
    " \r\n"
    "\xC0\xC4\xC4\xC4"
    " \r\n"
    "          \r\n"
    // The help of /?, which is shown before the work buffer is used for anything.
    "ZANTU (version 1.0): a pop-up file manager that gives every file a note.\r\n"
    "\r\n"
    "ZANTU [/D | /D(dir) | /E] [/H | /B | /S] [/M] [/T]   install it, resident\r\n"
    "ZANTU /N [/H | /B | /S] [/M] [/T]                     one session now, no install\r\n"
    "ZANTU /U                                              remove the resident copy\r\n"
    "  /D        swap to ZANTU.SWP beside ZANTU.EXE: 10 KB stay resident, not 169 KB\r\n"
    "  /D(dir)   swap to ZANTU.SWP in the directory dir\r\n"
    "  /E        swap to expanded memory (EMS)\r\n"
    "  /H /B /S  room for 800, 400 or 100 directories (200 without)\r\n"
    "  /M        monochrome colours\r\n"
    "  /T        no tree cache files (TREEINFO.ZTC)\r\n"
    "  /?        this help\r\n"
    "Ctrl+Space pops ZANTU up. The notes of a directory's files live there in a file\r\n"
    "named after it: LETTERS.NTZ in C:\\DOC\\LETTERS\\, FILEINFO.NTZ in a root.\r\n"
    "Install TOLVAK before ZANTU, and remove ZANTU (ZANTU /U) before TOLVAK.\r\n";
constexpr uint16_t kernelImageSize = sizeof(kernelImage) - 1;
// The help follows the last of the 22 text lines.
constexpr uint16_t helpStart() {
  uint16_t at = kernel_layout::textLines;
  for (uint16_t lines = 0; lines < textLineCount; ++at) {
    if (kernelImage[at] == '\n') ++lines;
  }
  return at;
}
static_assert(kernelImageSize <= kernel_layout::workBuffer + kernel_layout::workBufferBytes,
              "the help must lie within the work buffer");
static_assert(helpStart() <= kernel_layout::textLines + kernel_layout::textAreaBytes,
              "the text lines must lie within the part start-up copies out");

// The second banner line is kept scrambled in the program's data.
constexpr uint16_t bannerLength = 55;
struct ScrambledLine {
  uint8_t bytes[bannerLength];
};
// The key is cut to eight bits: index 17 gives 61 + 187 = 248, index 18 gives 259 and so 3.
constexpr uint8_t scrambleKey(uint16_t index) {
  return static_cast<uint8_t>(0x3D + 11 * index);
}
// The array parameter accepts a literal of exactly 55 characters plus its NUL, so a banner of
// another length does not compile until bannerLength is changed too. 'P' (50h) at index 0 becomes
// 50h ^ 3Dh = 6Dh.
constexpr ScrambledLine scramble(const char (&text)[bannerLength + 1]) {
  ScrambledLine line{};
  for (uint16_t i = 0; i < bannerLength; ++i) {
    line.bytes[i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ scrambleKey(i));
  }
  return line;
}
constexpr ScrambledLine scrambledBanner =
    scramble("Pop-up file manager that gives every file its own note.");

constexpr uint16_t environmentLimit = 0x8000;  // an environment block is at most 32 KB
constexpr uint16_t programPathLimit = 128;

StartupState& state() {
  return program().startup;
}

uint16_t askPsp() {
  platform::Registers regs{};
  regs.ax = 0x6200;
  platform::interrupt(0x21, regs);
  return regs.bx;
}

uint8_t dosMajorVersion() {
  platform::Registers regs{};
  regs.ax = 0x3000;
  platform::interrupt(0x21, regs);
  return platform::lowByte(regs.ax);
}

void exitProgram(uint8_t code) {
  platform::Registers regs{};
  regs.ax = static_cast<uint16_t>(0x4C00 | code);
  platform::interrupt(0x21, regs);
}

void setCursorShape(uint16_t bottomLine) {
  platform::Registers regs{};
  regs.ax = 0x0100;
  platform::setHighByte(regs.cx, static_cast<uint8_t>(bottomLine - 1));
  platform::setLowByte(regs.cx, static_cast<uint8_t>(bottomLine));
  platform::interrupt(0x10, regs);
}

// Gets a block of memory from DOS and clears it; 0 when DOS has too little.
uint16_t obtainCleared(uint32_t bytes) {
  // Rounds up to whole paragraphs: 2,412 bytes (201 tree entries of 12) need 151 paragraphs, which
  // is 2,416 bytes.
  uint16_t paragraphs = static_cast<uint16_t>((bytes + 15) / 16);
  platform::Registers regs{};
  regs.ax = 0x4800;
  regs.bx = paragraphs;
  platform::interrupt(0x21, regs);
  if (platform::carrySet(regs)) return 0;
  uint16_t segment = regs.ax;
  const uint8_t zeros[256] = {};
  // Advances the segment, not the offset, so a block above 64 KB is cleared as well. With 151
  // paragraphs, nine steps clear 256 bytes each and the last clears the remaining 7 paragraphs,
  // 112 bytes.
  for (uint16_t p = 0; p < paragraphs; p += 16) {
    uint16_t count = paragraphs - p < 16 ? static_cast<uint16_t>((paragraphs - p) * 16) : 256;
    platform::copyToFar(static_cast<uint16_t>(segment + p), 0, zeros, count);
  }
  return segment;
}

// The help of /?, straight from the kernel area.
void writeHelp(uint16_t psp) {
  platform::Registers regs{};
  regs.ax = 0x4000;
  regs.bx = 1;
  regs.cx = static_cast<uint16_t>(kernelImageSize - helpStart());
  regs.ds = static_cast<uint16_t>(psp + kernel_layout::kernelParagraph);
  regs.dx = helpStart();
  platform::interrupt(0x21, regs);
}

// /U: the installed copy removed, or what stands in the way.
uint8_t removeInstalledCopy(uint16_t installed) {
  if (installed == 0) {
    writeLine(notResidentMessage);
    return residency::exitNotResident;
  }
  uint16_t blockingSegment = 0;
  RemoveResult result = removeResidentCopy(installed, blockingSegment);
  if (result == RemoveResult::removed) return residency::exitOk;
  writeLine(textLine(lineRemovalFailed));
  if (result == RemoveResult::memoryNotFreed) {
    writeLine(memoryKeptMessage);
    return residency::exitRemovalRefused;
  }
  common::Text& line = state().outputLine;
  line.assign(removeFirstPrefix);
  char name[9];
  if (residency::ownerName(blockingSegment, name)) {
    line.append(name);
    line.append(',');
  } else {
    line.append(unnamedProgram);
  }
  line.append(removeFirstSuffix);
  writeLine(line);
  return residency::exitRemovalRefused;
}

// The reason shown when the swap store could not be prepared, from the error number.
const char* swapFallbackReason() {
  switch (errorNumber()) {
    case 53:  // file not found
    case 68:  // invalid drive
    case 76:  // path not found
      return noDirectoryReason;
    case errorShortWrite:
      return driveFullReason;
    case 19:  // write-protected
    case 75:  // access denied
    case 83:  // failed through the critical-error handler
      return readOnlyReason;
    case errorNoEmsDriver:
      return noEmsReason;
    case errorNotEnoughEmsPages:
      return fewEmsPagesReason;
    case errorNoPageFrame:
      return noFrameReason;
    default:
      return noSwapFileReason;
  }
}

// Needs the data segment set first, since program() is whatever lies at DS:0. It wipes all state,
// so it must come before any step that stores some.
void clearProgramRecord() {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&program());
  for (uint16_t i = 0; i < sizeof(ProgramData); ++i) bytes[i] = 0;
}

}  // namespace

void buildCommandLine(uint16_t psp) {
  common::Text& line = state().commandLine;
  line.clear();
  uint8_t length = platform::peekByte(psp, 0x80);
  // The tail starts at 81h and the PSP ends at FFh, which leaves room for 127 characters.
  if (length > 127) length = 127;
  uint16_t i = 0;
  while (i < length && (platform::peekByte(psp, static_cast<uint16_t>(0x81 + i)) == ' ' ||
                        platform::peekByte(psp, static_cast<uint16_t>(0x81 + i)) == '\t')) {
    ++i;
  }
  for (; i < length; ++i) {
    char c = static_cast<char>(platform::peekByte(psp, static_cast<uint16_t>(0x81 + i)));
    if (c == '\r') break;
    line.append(c);
  }
  line.toUpper();
}

uint16_t chooseTableSize(const common::Text& commandLine) {
  uint16_t size = defaultTableSize;
  if (commandLine.contains("/H")) size = 800;
  if (commandLine.contains("/B")) size = 400;
  if (commandLine.contains("/S")) size = 100;
  return size;
}

void deriveProgramDir(uint16_t psp) {
  common::Text& dir = state().programDir;
  dir.clear();
  uint16_t environment = platform::peekWord(psp, 0x2C);
  if (environment == 0 || dosMajorVersion() < 3) return;
  uint16_t at = 0;
  // Each turn skips one string and its NUL. With "A=1" as the sole string, its NUL is at 3 and the
  // empty string at 4; the count word is then at 5 and the program path at 7.
  while (platform::peekByte(environment, at) != 0) {
    while (platform::peekByte(environment, at) != 0) {
      // A block without an end stops the scan here and leaves the directory empty.
      if (++at >= environmentLimit) return;
    }
    ++at;
  }
  ++at;  // the empty string that ends the list
  if (platform::peekWord(environment, at) == 0) return;
  at = static_cast<uint16_t>(at + 2);
  for (uint16_t i = 0; i < programPathLimit; ++i) {
    char c = static_cast<char>(platform::peekByte(environment, static_cast<uint16_t>(at + i)));
    if (c == 0) break;
    dir.append(c);
  }
  dir.toUpper();
  // The position counts from 1, with 0 for no backslash, so cutting there keeps the backslash:
  // C:\Z\ZANTU.EXE is cut at 5 and leaves C:\Z\.
  uint16_t cut = lastBackslash(dir);
  if (cut == 0) {
    dir.clear();
  } else {
    dir.truncate(cut);
  }
}

void loadTextLines(uint16_t psp) {
  uint8_t area[kernel_layout::textAreaBytes];
  platform::copyFromFar(area, static_cast<uint16_t>(psp + kernel_layout::kernelParagraph),
                        kernel_layout::textLines, kernel_layout::textAreaBytes);
  uint16_t at = 0;
  for (uint16_t n = 1; n <= textLineCount; ++n) {
    common::Text& line = textLine(n);
    line.clear();
    // A line ends at a CR LF pair; a CR alone stays in the text. Once the area is used up, the
    // remaining lines come out empty.
    while (at < kernel_layout::textAreaBytes &&
           !(area[at] == '\r' && at + 1 < kernel_layout::textAreaBytes && area[at + 1] == '\n')) {
      line.append(static_cast<char>(area[at++]));
    }
    at = static_cast<uint16_t>(at + 2);
  }
}

void buildSwapFilePath() {
  StartupState& startup = state();
  common::Text& path = startup.swapFilePath;
  const common::Text& line = startup.commandLine;
  // The position counts from 1, so used as an index it already points past the parenthesis. In
  // "/D(C:\TMP)" it is 3, the index of 'C', and the path becomes C:\TMP\ZANTU.SWP. Without a
  // closing parenthesis the rest of the line is taken; empty parentheses give \ZANTU.SWP.
  uint16_t open = line.find("(");
  if (open == 0) {
    path = startup.programDir;
  } else {
    path.clear();
    for (uint16_t i = open; i < line.length() && line[i] != ')'; ++i) path.append(line[i]);
    // A directory given with its trailing backslash gets no second one.
    if (path.empty() || path[static_cast<uint16_t>(path.length() - 1)] != '\\') path.append('\\');
  }
  path.append(swapFileName);
}

bool allocateTables() {
  ProgramData& data = program();
  // Kept in 32 bits so that the byte counts below are not cut to 16 bits before obtainCleared
  // turns them into paragraphs.
  uint32_t size = data.startup.tableSize;
  // Entry 0 of each table is the blank template; the file table has one more record
  // after its numbered entries, the scratch key.
  data.tree.treeTableSegment = obtainCleared((size + 1) * 12);
  // For a table size of 200 this is 402 records: the template, 400 numbered entries and the
  // scratch key.
  data.listing.fileTableSegment = obtainCleared((2 * size + 2) * fileEntryBytes);
  data.listing.sortStackSegment = obtainCleared((size / 2 + 1) * 2);
  // Blocks already obtained are not given back here; runStartup then ends the program, and DOS
  // frees them.
  return data.tree.treeTableSegment != 0 && data.listing.fileTableSegment != 0 &&
         data.listing.sortStackSegment != 0;
}

void unscrambleBanner() {
  common::Text& line = state().bannerLine;
  line.clear();
  for (uint16_t i = 0; i < bannerLength; ++i) {
    line.append(static_cast<char>(scrambledBanner.bytes[i] ^ scrambleKey(i)));
  }
}

void testMouse() {
  setMousePresent(0);
  // Reads the segment half of the INT 33h vector, at 0000:00CEh. Calling through an empty vector
  // would jump into the vector table itself.
  if (platform::peekWord(0, 0x33 * 4 + 2) == 0) return;
  platform::Registers regs{};
  platform::interrupt(0x33, regs);
  setMousePresent(regs.ax);
}

// The entries' interrupt numbers must already be filled in; runStartup does that. First = 4 covers
// array elements 3 to 5.
void saveVectorSet(uint16_t first) {
  for (uint16_t i = first; i < first + 3; ++i) {
    VectorEntry& entry = state().vectorTable[i - 1];
    platform::Registers regs{};
    regs.ax = static_cast<uint16_t>(0x3500 | entry.number);
    platform::interrupt(0x21, regs);
    entry.saved = {regs.bx, regs.es};
  }
}

// Must follow a saveVectorSet of the same set, since entries never saved still hold 0:0 from the
// cleared record.
void restoreVectorSet(uint16_t first) {
  for (uint16_t i = first; i < first + 3; ++i) {
    VectorEntry& entry = state().vectorTable[i - 1];
    platform::Registers regs{};
    regs.ax = static_cast<uint16_t>(0x2500 | entry.number);
    regs.ds = entry.saved.segment;
    regs.dx = entry.saved.offset;
    platform::interrupt(0x21, regs);
  }
}

common::Text& textLine(uint16_t n) {
  return state().textLines[n - 1];
}

void writeLine(const common::Text& text) {
  common::Text& line = state().outputLine;
  // The text is copied because DOS gets its address as an offset in the data segment, and the
  // caller's text may lie elsewhere. The char overload passes outputLine itself, which needs no
  // copy.
  if (&line != &text) line = text;
  line.append("\r\n");
  platform::Registers regs{};
  regs.ax = 0x4000;
  regs.bx = 1;
  regs.cx = line.length();
  regs.ds = platform::dataSegment();
  regs.dx = platform::nearOffset(line.chars());
  platform::interrupt(0x21, regs);
}

void writeLine(const char* text) {
  state().outputLine.assign(text);
  writeLine(state().outputLine);
}

const uint8_t* initialKernelImage() {
  return reinterpret_cast<const uint8_t*>(kernelImage);
}

uint16_t initialKernelImageSize() {
  return kernelImageSize;
}

uint8_t runStartup() {
  ProgramData& data = program();
  StartupState& startup = data.startup;
  uint16_t psp = askPsp();
  startup.pspSegment = psp;
  initKernel(psp);

  // /? and /U come first and need only what the program file loads at once.
  buildCommandLine(psp);
  const common::Text& line = startup.commandLine;
  if (line.contains("/?")) {
    writeHelp(psp);
    return residency::exitOk;
  }
  loadTextLines(psp);
  uint16_t installed = findResidentCopy(versionText);
  if (line.contains("/U")) return removeInstalledCopy(installed);
  platform::CodeLoad code = platform::loadProgramCode();
  if (code == platform::CodeLoad::noMemory) {
    writeLine(noMemoryMessage);
    return residency::exitNoMemory;
  }
  if (code == platform::CodeLoad::unreadable) {
    writeLine(programFileMessage);
    return residency::exitProgramFileUnreadable;
  }

  checkScreen(false);
  setCursorShape(cursorBottomLine());
  data.session.screenBufferSegment =
      static_cast<uint16_t>(psp + kernel_layout::screenBufferParagraph);

  data.listing.saveNewFilter = -1;
  constexpr uint8_t hookedVectors[3] = {0x08, 0x09, 0x16};
  for (uint16_t i = 0; i < vectorEntries; ++i) startup.vectorTable[i].number = hookedVectors[i % 3];
  deriveProgramDir(psp);
  loadFilters();
  startup.hotKey = hotKeyCtrlSpace;

  startup.tableSize = chooseTableSize(line);
  if (!allocateTables()) {
    writeLine(noMemoryMessage);
    return residency::exitNoMemory;
  }
  unscrambleBanner();

  startup.staysResident = line.contains("/N") ? 0 : -1;
  const char* fallbackReason = nullptr;
  if (startup.staysResident) {
    if (installed != 0) {
      writeLine(textLine(lineAlreadyInstalled));
      return residency::exitAlreadyInstalled;
    }
    bool ok = true;
    if (line.contains("/D")) {
      buildSwapFilePath();
      ok = prepareDiskSwap(startup.swapFilePath, 0);
    } else if (line.contains("/E")) {
      ok = prepareEmsSwap(0);
    }
    // Without a swap store the whole program stays resident, and the user is told why.
    if (!ok) {
      beep();
      fallbackReason = swapFallbackReason();
    }
  }

  setUpColours(line);
  data.tree.treeCacheEnabled = line.contains("/T") ? 0 : -1;
  testMouse();
  if (startup.staysResident) saveVectorSet(1);

  writeLine(versionText);
  writeLine(startup.bannerLine);
  if (fallbackReason != nullptr) {
    startup.outputLine.assign(wholePrefix);
    startup.outputLine.append(fallbackReason);
    writeLine(startup.outputLine);
  }
  if (startup.staysResident) writeLine(textLine(lineActivate));
  for (uint16_t n = 1; n <= messageLineCount; ++n) {
    textLine(n).clear();
    for (uint16_t i = 0; i < messageLineWidth; ++i) textLine(n).append(' ');
  }

  if (!startup.staysResident) {
    popupSession();
    return residency::exitOk;
  }
  installPopupHooks(startup.hotKey, versionText);
  goResident(versionText);
  writeLine(imageNotWrittenMessage);
  return residency::exitImageNotWritten;
}

void zantuMain() {
  platform::setDataSegment(static_cast<uint16_t>(askPsp() + kernel_layout::dataParagraph));
  clearProgramRecord();
  exitProgram(runStartup());
}

}  // namespace zantu
