/*
 * Runs a command shell as a DOS process: each round prints the prompt, reads a line, takes the
 * redirections out of it, runs a built-in command or a program, and puts the standard handles
 * back. Most of the work goes through INT 21h, with strings copied into buffers in the shell's own
 * segment before a call and results read from there afterwards. The methods share these buffers,
 * so a result has to be used before the next call that fills the same one. A critical error can
 * interrupt such a call; the handler then leaves aborted_ set for the command to look at.
 */
#include "machine/prompt/prompt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "machine/dos/programs.h"

namespace machine {

namespace {
constexpr const char* kBadCommand = "Bad command or file name\r\n";
constexpr const char* kHelp =
    "X:          change the current drive\r\n"
    "CD [path]   show or change the current directory (also CHDIR)\r\n"
    "DIR [path]  list a directory\r\n"
    "TYPE file   show a text file\r\n"
    "CLS         clear the screen\r\n"
    "MEM         show the memory blocks, their owners and sizes\r\n"
    "VER         show the DOS version\r\n"
    "EXIT        leave the prompt\r\n"
    "HELP        this list\r\n"
    "ZANTU, TOLVAK and their switches run the programs.\r\n"
    "> file, >> file, < file  after any command: its output to a new file, added\r\n"
    "            to a file, or its input from a file\r\n"
    "Programs for trying ZANTU over other programs:\r\n"
    "MODE [CO80|BW80|CO40|BW40|MONO]  MODE CON LINES=25|43|50  set the video mode\r\n"
    "GRAPH CGA|VGA|VGA256|HERC  a graphics mode until a key is pressed\r\n"
    "PAGE        display page 1 until a key is pressed\r\n"
    "KEYLOOP     reads keys in a loop of its own, shows the mouse; Esc ends it\r\n"
    "DOSLOOP     busy in DOS file calls until a key is pressed\r\n"
    "DISKLOOP [A:|B:]  verifies diskette tracks until a key is pressed\r\n";

constexpr uint16_t kStandardInput = 0, kStandardOutput = 1, kStandardError = 2;
constexpr uint16_t kNoHandle = 0xFFFF;
constexpr uint8_t kControlZ = 0x1A;

// How a redirection opens its file.
enum RedirectHow : uint8_t { kRead, kCreate, kAppend };

// The redirections of one command line, taken out of it.
struct Redirections {
  // An empty name means that side is not redirected; takeRedirections never stores one, since it
  // refuses an operator without a name.
  std::string input, output;
  bool append = false;
};

// Takes each "<", ">" and ">>" with the file name after it (blanks between allowed)
// out of line; the last of each kind counts. False when one has no name.
bool takeRedirections(std::string& line, Redirections& r) {
  std::string rest;
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c != '<' && c != '>') {
      rest += c;
      ++i;
      continue;
    }
    bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Another operator ends the name as well, so "sort<a>b" gives the input a and the output b.
    size_t end = line.find_first_of(" \t<>|", i);
    if (end == std::string::npos) end = line.size();
    if (end == i) return false;
    std::string name = line.substr(i, end - i);
    if (c == '<') {
      r.input = name;
    } else {
      r.output = name;
      // Set anew with each output name, so the flag belongs to the last one: "dir >>a >b" creates
      // b and never opens a.
      r.append = append;
    }
    rest += ' ';
    i = end;
  }
  // The caller's line changes only on success; after a failure it is as it was, though r may
  // already hold names found earlier in it.
  line = rest;
  return true;
}

std::string upper(std::string text) {
  // toupper is undefined for negative values, which a char above 7Fh can be, hence the step
  // through unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string withCommas(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one with six
    // left and one with three left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string padRight(const std::string& text, size_t width) {
  // Text already as wide as the column or wider is returned whole, so a long value pushes the line
  // out rather than losing characters.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string padLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string dateText(uint16_t date) {
  char text[16];
  // DOS packs the day in bits 0-4, the month in bits 5-8 and the years since 1980 above them:
  // 186Fh is day 15, month 3, year 12, shown as 03-15-92. The remainder turns the year 2000 into
  // 00.
  std::snprintf(text, sizeof text, "%02u-%02u-%02u", (date >> 5) & 15u, date & 31u,
                ((date >> 9) + 80u) % 100u);
  return text;
}

std::string timeText(uint16_t time) {
  // The hour is in the top five bits and the minute in the six below: 68A0h is hour 13, minute 5,
  // shown as " 1:05p". Hours 0 and 12 both show as 12, told apart by the a or p.
  unsigned hour = time >> 11, minute = (time >> 5) & 63u;
  char text[16];
  std::snprintf(text, sizeof text, "%2u:%02u%c", hour % 12 == 0 ? 12 : hour % 12, minute,
                hour < 12 ? 'a' : 'p');
  return text;
}
}  // namespace

Prompt::Prompt(Dos& dos) : dos_(dos), machine_(dos.machine()) {
  psp_ = dos_.createRootProcess("COMMAND", kParagraphs,
                                {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\", "PROMPT=$P$G"},
                                "Z:\\COMMAND.COM");
  // The handler captures this, so the prompt must stay alive, at the same address, for as long as
  // the machine can raise a critical error.
  FarPointer handler = machine_.installNative(
      psp_, kCriticalHandler, "COMMAND critical-error handler",
      [this](Registers& regs) { onCriticalError(regs); }, psp_);
  machine_.setVector(0x24, handler);
  // Programs started from here get this handler back when they end.
  Memory& memory = machine_.memory();
  memory.write16(Memory::linear(psp_, 0x12), handler.offset);
  memory.write16(Memory::linear(psp_, 0x14), handler.segment);
}

// Works on its own copy of the registers and returns what the call left in them; a caller that
// needs the results has to take the returned value.
Registers Prompt::call(Registers regs) {
  machine_.interrupt(0x21, regs);
  return regs;
}

// Goes out through handle 1, so a redirected command's text lands in the file. Longer text passes
// through the buffer in pieces: 600 characters take three calls, of 256, 256 and 88.
void Prompt::print(const std::string& text) {
  for (size_t at = 0; at < text.size(); at += 256) {
    std::string piece = text.substr(at, 256);
    machine_.memory().write(Memory::linear(psp_, kBuffer), piece.data(), piece.size());
    Registers regs{};
    regs.ax = 0x4000;
    regs.bx = 1;
    regs.cx = static_cast<uint16_t>(piece.size());
    regs.ds = psp_;
    regs.dx = kBuffer;
    call(regs);
  }
}

std::string Prompt::readLine() {
  Memory& memory = machine_.memory();
  // Function 0Ah takes the buffer's size in the first byte, counting the CR, so a line holds at
  // most 126 characters. DOS puts the length without the CR in the second byte and the text from
  // the third on.
  memory.write8(Memory::linear(psp_, kLine), 127);
  Registers regs{};
  regs.ax = 0x0A00;
  regs.ds = psp_;
  regs.dx = kLine;
  call(regs);
  uint8_t count = memory.read8(Memory::linear(psp_, kLine + 1));
  std::string line(reinterpret_cast<const char*>(memory.at(Memory::linear(psp_, kLine + 2), count)),
                   count);
  // DOS echoes the CR that ends the line; the line feed is the shell's.
  Registers lf{};
  lf.ax = 0x0200;
  lf.dx = '\n';
  call(lf);
  return line;
}

std::string Prompt::currentPath(uint8_t drive) {
  Registers regs{};
  regs.ax = 0x4700;
  // Function 47h counts drives from 1, with 0 for the current one, while this method counts from 0
  // for A. DOS returns the path without drive and leading backslash, so those are put in front
  // here; if the call fails, the root alone is returned.
  regs.dx = static_cast<uint16_t>(drive + 1);
  regs.ds = psp_;
  regs.si = kPathArea;
  regs = call(regs);
  std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  if (platform::carrySet(regs)) return path;
  const uint8_t* text = machine_.memory().at(Memory::linear(psp_, kPathArea), 64);
  for (int i = 0; i < 64 && text[i] != 0; ++i) path += static_cast<char>(text[i]);
  return path;
}

std::string Prompt::promptText() {
  Registers regs{};
  regs.ax = 0x1900;
  regs = call(regs);
  return currentPath(platform::lowByte(regs.ax)) + ">";
}

void Prompt::putPath(const std::string& path, uint16_t offset) {
  // A longer path is cut, so that with its closing zero byte it never takes more than 128 bytes of
  // the segment.
  std::string text = path.substr(0, 127);
  machine_.memory().write(Memory::linear(psp_, offset), text.c_str(), text.size() + 1);
}

// DOS passes the drive in AL, the kind of access in bit 0 of AH and the error code in the low byte
// of DI. The handler answers in AL and leaves the other registers alone.
void Prompt::onCriticalError(Registers& regs) {
  // Only the character functions may be used here, as in any critical-error handler.
  auto put = [&](const std::string& text) {
    for (char c : text) {
      Registers out{};
      out.ax = 0x0200;
      out.dx = static_cast<uint8_t>(c);
      call(out);
    }
  };
  bool writing = (platform::highByte(regs.ax) & 1) != 0;
  const char* what = "General failure";
  switch (platform::lowByte(regs.di)) {
    case 0x00:
      what = "Write protect error";
      break;
    case 0x02:
      what = "Not ready";
      break;
    case 0x08:
      what = "Sector not found";
      break;
    case 0x0A:
      what = "Write fault";
      break;
    case 0x0B:
      what = "Read fault";
      break;
  }
  char drive = static_cast<char>('A' + platform::lowByte(regs.ax));
  put(std::string("\r\n") + what + (writing ? " writing" : " reading") + " drive " + drive +
      "\r\nAbort, Retry, Fail?");
  for (;;) {
    Registers in{};
    // Function 08h reads a key without showing it, so an accepted answer is echoed below, and any
    // other key is passed over with nothing on the screen.
    in.ax = 0x0800;
    in = call(in);
    char answer = static_cast<char>(std::toupper(platform::lowByte(in.ax)));
    // These are the replies INT 24h expects: 1 retries, 2 ends the program, 3 fails the call. FFh
    // only marks a key that is none of the three.
    uint8_t code = answer == 'A' ? 2 : answer == 'R' ? 1 : answer == 'F' ? 3 : 0xFF;
    if (code == 0xFF) continue;
    put(std::string(1, answer) + "\r\n");
    // Aborting the shell itself would leave nothing to return to: it fails the call instead.
    // The command that met the error is dropped.
    if (code == 2 && dos_.currentPsp() == psp_) {
      code = 3;
      aborted_ = true;
    }
    platform::setLowByte(regs.ax, code);
    return;
  }
}

void Prompt::run() {
  while (!exited_) {
    print(promptText());
    std::string line = readLine();
    cleared_ = false;
    execute(line);
    // A blank line after each command, as DOS shows it; after CLS the prompt stays on top.
    if (!trim(line).empty() && !exited_ && !cleared_) print("\r\n");
  }
}

void Prompt::execute(const std::string& text) {
  // Cleared for each line; a flag left from the command before would hold back this one's own
  // error messages.
  aborted_ = false;
  std::string line = text;
  Redirections r;
  if (!takeRedirections(line, r)) {
    printError("Syntax error\r\n");
    return;
  }
  uint16_t savedInput = kNoHandle, savedOutput = kNoHandle;
  // The input is opened before the output, so a missing input file ends the command before an
  // output file is created or emptied.
  if (!r.input.empty() && !redirect(kStandardInput, r.input, kRead, savedInput)) {
    printError("File not found\r\n");
    return;
  }
  if (!r.output.empty() &&
      !redirect(kStandardOutput, r.output, r.append ? kAppend : kCreate, savedOutput)) {
    // The input may already come from the file here. Without this the shell would read its next
    // command line from that file instead of the keyboard.
    restore(kStandardInput, savedInput);
    printError("File creation error\r\n");
    return;
  }
  runCommand(line);
  restore(kStandardOutput, savedOutput);
  restore(kStandardInput, savedInput);
}

// Opens file as how says and makes standardHandle a duplicate of it; saved keeps a
// duplicate of what standardHandle was, for restore. False when the file cannot be had.
bool Prompt::redirect(uint16_t standardHandle, const std::string& file, uint8_t how,
                      uint16_t& saved) {
  auto open = [&](uint16_t ax) {
    putPath(file);
    Registers regs{};
    regs.ax = ax;
    regs.ds = psp_;
    regs.dx = kPath;
    return call(regs);
  };
  // Appending opens for reading and writing, not just writing, because seekToTextEnd has to read
  // the last byte.
  Registers opened = open(how == kRead ? 0x3D00 : how == kCreate ? 0x3C00 : 0x3D02);
  // Only a missing file is created. After another error, such as access denied, creating would be
  // wrong, since function 3Ch empties a file that exists.
  if (how == kAppend && platform::carrySet(opened) && opened.ax == dos_error::kFileNotFound) {
    opened = open(0x3C00);
  }
  if (platform::carrySet(opened)) return false;
  uint16_t handle = opened.ax;
  if (how == kAppend) seekToTextEnd(handle);
  Registers dup{};
  dup.ax = 0x4500;
  dup.bx = standardHandle;
  dup = call(dup);
  // With no duplicate of the old handle there would be no way back, so the standard handle is left
  // alone and the newly opened file is closed again.
  if (platform::carrySet(dup)) {
    closeHandle(handle);
    return false;
  }
  // Set only once the duplicate exists; on each failure saved keeps the caller's kNoHandle, and
  // restore then does nothing.
  saved = dup.ax;
  moveHandle(handle, standardHandle);
  return true;
}

// Puts the file pointer at the end of the file, or on its last byte when that is the
// ^Z that ends a text, so that what is added is read as part of it.
void Prompt::seekToTextEnd(uint16_t handle) {
  auto seekFromEnd = [&](int32_t offset) {
    Registers seek{};
    seek.ax = 0x4202;
    seek.bx = handle;
    // The offset goes in CX:DX as a signed 32-bit number, so -1 is passed as FFFFh in both.
    seek.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    seek.dx = static_cast<uint16_t>(offset);
    return call(seek);
  };
  if (platform::carrySet(seekFromEnd(-1))) return;  // an empty file: it is at its end
  Registers read{};
  read.ax = 0x3F00;
  read.bx = handle;
  read.cx = 1;
  read.ds = psp_;
  read.dx = kBuffer;
  read = call(read);
  bool endMark = !platform::carrySet(read) && read.ax == 1 &&
                 machine_.memory().read8(Memory::linear(psp_, kBuffer)) == kControlZ;
  // Reading the byte moved the pointer past it, so it has to go back for a ^Z: in a file of "AB^Z"
  // it returns to offset 2, and adding "CD" gives "ABCD".
  seekFromEnd(endMark ? -1 : 0);
}

void Prompt::restore(uint16_t standardHandle, uint16_t saved) {
  if (saved != kNoHandle) moveHandle(saved, standardHandle);
}

// Makes handle to a duplicate of handle from, which is closed.
void Prompt::moveHandle(uint16_t from, uint16_t to) {
  // Function 46h first closes what the target handle stood for. Putting a standard handle back
  // therefore also closes the file it was redirected to.
  Registers force{};
  force.ax = 0x4600;
  force.bx = from;
  force.cx = to;
  call(force);
  closeHandle(from);
}

void Prompt::closeHandle(uint16_t handle) {
  Registers close{};
  close.ax = 0x3E00;
  close.bx = handle;
  call(close);
}

// The shell's own complaints about a command line go to standard error, which
// redirection leaves on the screen.
void Prompt::printError(const std::string& text) {
  // Written in one piece, unlike print, so the text has to fit the buffer.
  machine_.memory().write(Memory::linear(psp_, kBuffer), text.data(), text.size());
  Registers regs{};
  regs.ax = 0x4000;
  regs.bx = kStandardError;
  regs.cx = static_cast<uint16_t>(text.size());
  regs.ds = psp_;
  regs.dx = kBuffer;
  call(regs);
}

void Prompt::runCommand(const std::string& text) {
  std::string line = trim(text);
  if (line.empty()) return;
  // A slash ends the command word too, so switches may follow without a blank: "ZANTU/X" is the
  // word ZANTU with the tail "/X".
  size_t end = line.find_first_of(" \t/");
  if (end == std::string::npos) end = line.size();
  std::string word = upper(line.substr(0, end));
  // CD and CHDIR may also run straight into their path: in "CD.." the word is cut to CD and ".."
  // becomes the argument, and "CD\DOS" works the same way.
  for (const char* name : {"CHDIR", "CD"}) {
    size_t n = std::string(name).size();
    if (word.size() > n && word.rfind(name, 0) == 0 && (word[n] == '.' || word[n] == '\\')) {
      end = n;
      word = name;
      break;
    }
  }
  // The tail keeps its leading blanks, because a program is given it as typed; the built-in
  // commands use the trimmed argument.
  std::string tail = line.substr(end);
  std::string argument = trim(tail);
  if (word.size() == 2 && word[1] == ':' && argument.empty()) {
    Registers regs{};
    regs.ax = 0x0E00;
    regs.dx = static_cast<uint16_t>(word[0] - 'A');
    call(regs);
    // Function 0Eh does not report a drive that isn't there, so the current drive is asked for
    // afterwards and compared with the one wanted.
    regs = Registers{};
    regs.ax = 0x1900;
    regs = call(regs);
    if (platform::lowByte(regs.ax) != word[0] - 'A') print("Invalid drive specification\r\n");
  } else if (word == "CD" || word == "CHDIR") {
    changeDirectory(argument);
  } else if (word == "DIR") {
    directory(argument);
  } else if (word == "TYPE") {
    typeFile(argument);
  } else if (word == "CLS") {
    clearScreen();
  } else if (word == "MEM") {
    memory();
  } else if (word == "VER") {
    print("\r\nDOS Version 5.00\r\n");
  } else if (word == "EXIT") {
    exited_ = true;
  } else if (word == "HELP") {
    print(kHelp);
  } else if (!runProgram(word, tail)) {
    printError(kBadCommand);
  }
}

void Prompt::changeDirectory(const std::string& argument) {
  // With no argument, or just a drive letter and colon, the path is shown and nothing changes.
  if (argument.empty() || (argument.size() == 2 && argument[1] == ':')) {
    uint8_t drive = 0;
    if (argument.empty()) {
      Registers regs{};
      regs.ax = 0x1900;
      drive = platform::lowByte(call(regs).ax);
    } else {
      // In eight unsigned bits a character below 'A' wraps to a large number: '1' gives 240, which
      // the check for 26 drives turns away before the letter is used.
      drive = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(argument[0])) - 'A');
      if (drive >= 26 || dos_.drive(static_cast<char>('A' + drive)) == nullptr) {
        print("Invalid drive specification\r\n");
        return;
      }
    }
    print(currentPath(drive) + "\r\n");
    return;
  }
  putPath(argument);
  Registers regs{};
  regs.ax = 0x3B00;
  regs.ds = psp_;
  regs.dx = kPath;
  // When the user answered Abort the error has been shown already, so no second message follows.
  if (platform::carrySet(call(regs)) && !aborted_) print("Invalid directory\r\n");
}

void Prompt::directory(const std::string& argument) {
  Memory& memory = machine_.memory();
  Registers regs{};
  regs.ax = 0x1900;
  uint8_t drive = platform::lowByte(call(regs).ax);
  std::string pathArgument = upper(argument);
  if (pathArgument.size() >= 2 && pathArgument[1] == ':')
    drive = static_cast<uint8_t>(pathArgument[0] - 'A');
  if (drive >= 26 || dos_.drive(static_cast<char>('A' + drive)) == nullptr) {
    print("Invalid drive specification\r\n");
    return;
  }
  // DTA for the searches: the prompt's own find record.
  regs = Registers{};
  regs.ax = 0x1A00;
  regs.ds = psp_;
  regs.dx = kFind;
  call(regs);
  auto findFirst = [&](const std::string& pattern, uint16_t attributes) {
    putPath(pattern);
    Registers find{};
    find.ax = 0x4E00;
    find.cx = attributes;
    find.ds = psp_;
    find.dx = kPath;
    return !platform::carrySet(call(find));
  };
  auto findNext = [&] {
    Registers find{};
    find.ax = 0x4F00;
    return !platform::carrySet(call(find));
  };
  uint32_t record = Memory::linear(psp_, kFind);
  auto foundName = [&] {
    // The name stands at 1Eh of the find record and ends with a zero byte. Each search overwrites
    // the record, so its fields are read before the next one.
    return std::string(reinterpret_cast<const char*>(memory.at(record + 0x1E, 13)));
  };

  std::string pattern = pathArgument;
  // Nothing, a drive alone or a closing backslash means everything there: "A:" becomes "A:*.*" and
  // "DOS\" becomes "DOS\*.*".
  if (pattern.empty() || pattern.back() == ':' || pattern.back() == '\\') {
    pattern += "*.*";
  } else if (pattern.find_first_of("*?") == std::string::npos && findFirst(pattern, 0x16) &&
             (memory.read8(record + 0x15) & attribute::kDirectory)) {
    pattern += "\\*.*";
  } else {
    size_t slash = pattern.find_last_of("\\:");
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // A last part without a dot matches every extension: "READ" becomes "READ.*".
    if (last.find('.') == std::string::npos) pattern += ".*";
  }
  size_t slash = pattern.find_last_of('\\');
  std::string place = slash == std::string::npos ? "" : pattern.substr(0, slash);
  if (pattern.size() >= 2 && pattern[1] == ':' && slash == std::string::npos) place = "";
  std::string shown;
  std::string driveText = std::string(1, static_cast<char>('A' + drive)) + ":";
  std::string relative = place.size() >= 2 && place[1] == ':' ? place.substr(2) : place;
  // For a pattern right in the root, such as "C:\*.*", nothing is left once drive and backslash
  // are cut off. Without this and the next line it would pass for the current directory in the
  // heading.
  if (slash == 2 && pattern[1] == ':') relative = "\\";
  if (slash == 0) relative = "\\";
  if (relative.empty()) {
    shown = currentPath(drive);
  } else if (relative[0] == '\\') {
    shown = driveText + relative;
  } else {
    std::string base = currentPath(drive);
    // The current path ends in a backslash only at the root. With C:\DOS current, "SUB" is shown
    // as C:\DOS\SUB; at the root it is C:\SUB.
    shown = base + (base.back() == '\\' ? "" : "\\") + relative;
  }

  std::string label;
  if (findFirst(driveText + "\\*.*", attribute::kVolumeLabel)) {
    label = foundName();
    // DOS returns the label in the form of a file name, with a dot after the eighth character:
    // "MYLONGLA.BEL" is shown as MYLONGLABEL.
    label.erase(std::remove(label.begin(), label.end(), '.'), label.end());
    std::string name = foundName();
    if (name.size() > 8 && name[8] == '.') label = name.substr(0, 8) + name.substr(9);
  }
  // Either search above may have met a critical error; after Abort not even the heading is
  // printed.
  if (aborted_) return;
  print("\r\n Volume in drive " + std::string(1, static_cast<char>('A' + drive)) +
        (label.empty() ? " has no label\r\n" : " is " + label + "\r\n"));
  print(" Directory of " + shown + "\r\n\r\n");
  uint32_t files = 0;
  uint64_t bytes = 0;  // several files of up to 4 GB each
  // Asking for directories returns ordinary files as well, but leaves out hidden and system
  // entries.
  for (bool more = findFirst(pattern, attribute::kDirectory); more; more = findNext()) {
    std::string name = foundName();
    uint8_t attributes = memory.read8(record + 0x15);
    uint32_t size = memory.read16(record + 0x1A) | (uint32_t{memory.read16(record + 0x1C)} << 16);
    std::string base = name, ext;
    size_t dot = name.find('.');
    // "." and ".." are kept whole; split at the first dot they would lose their place in the name
    // column.
    if (dot != std::string::npos && name != "." && name != "..") {
      base = name.substr(0, dot);
      ext = name.substr(dot + 1);
    }
    std::string line = padRight(base, 8) + " " + padRight(ext, 3);
    // Both forms are 12 characters wide, ten for the size and two blanks, so the dates stay in
    // line.
    line += (attributes & attribute::kDirectory) ? "     <DIR>  "
                                                 : padLeft(std::to_string(size), 10) + "  ";
    line += dateText(memory.read16(record + 0x18)) + "  " + timeText(memory.read16(record + 0x16));
    print(line + "\r\n");
    ++files;
    bytes += size;
  }
  if (aborted_) return;
  if (files == 0) {
    print("File not found\r\n");
    return;
  }
  regs = Registers{};
  regs.ax = 0x3600;
  regs.dx = static_cast<uint16_t>(drive + 1);
  regs = call(regs);
  // Function 36h returns sectors per cluster, free clusters and bytes per sector: 8, 1000 and 512
  // make 4,096,000 bytes. FFFFh in AX means the drive could not be read, and 0 is shown.
  uint32_t free = regs.ax == 0xFFFF ? 0 : uint32_t{regs.ax} * regs.bx * regs.cx;
  print(padLeft(std::to_string(files), 9) + " file(s)" + padLeft(withCommas(bytes), 15) +
        " bytes\r\n");
  // The width of 32 is that of the line above, 9 for the count, 8 for " file(s)" and 15 for the
  // bytes, so both byte figures end in the same column.
  print(padLeft(withCommas(free), 32) + " bytes free\r\n");
}

void Prompt::typeFile(const std::string& argument) {
  if (argument.empty()) {
    print("Required parameter missing\r\n");
    return;
  }
  putPath(argument);
  Registers regs{};
  regs.ax = 0x3D00;
  regs.ds = psp_;
  regs.dx = kPath;
  regs = call(regs);
  if (platform::carrySet(regs)) {
    // A file that is there but may not be read is not "not found".
    std::string reason = regs.ax == dos_error::kAccessDenied ? "Access denied" : "File not found";
    if (!aborted_) print(reason + " - " + upper(argument) + "\r\n");
    return;
  }
  uint16_t handle = regs.ax;
  Memory& memory = machine_.memory();
  for (;;) {
    Registers read{};
    read.ax = 0x3F00;
    read.bx = handle;
    read.cx = 512;
    read.ds = psp_;
    read.dx = kBuffer;
    read = call(read);
    // A read error ends the listing just as the end of the file does, and the handle is closed
    // either way.
    if (platform::carrySet(read) || read.ax == 0) break;
    const uint8_t* data = memory.at(Memory::linear(psp_, kBuffer), read.ax);
    uint16_t length = read.ax;
    // The text ends at the first ^Z. With one at position 100 of a 512-byte piece, 100 bytes are
    // written and the check at the foot of the loop stops the reading.
    const uint8_t* eof = std::find(data, data + length, 0x1A);
    length = static_cast<uint16_t>(eof - data);
    Registers write{};
    write.ax = 0x4000;
    write.bx = 1;
    write.cx = length;
    write.ds = psp_;
    write.dx = kBuffer;
    call(write);
    if (eof != data + read.ax) break;
  }
  closeHandle(handle);
}

void Prompt::clearScreen() {
  Memory& memory = machine_.memory();
  Registers regs{};
  regs.ax = 0x0F00;
  machine_.interrupt(0x10, regs);
  // The cursor is set page by page, so the displayed page is kept for the call that moves it home.
  uint8_t page = platform::highByte(regs.bx);
  uint8_t columns = memory.read8(0x44A);
  // The BIOS keeps the number of the last row here, not the count, so 24 stands for 25 lines; it
  // is also the fallback when the byte is zero.
  uint8_t rows = memory.read8(0x484);
  if (rows == 0) rows = 24;
  if (columns == 0) columns = 80;
  Registers scroll{};
  // With AL = 0 function 06h blanks the whole window instead of scrolling it. The window runs from
  // 0,0 to the last row and column, 184Fh on a screen of 80 by 25.
  scroll.ax = 0x0600;
  scroll.bx = 0x0700;
  scroll.cx = 0;
  scroll.dx = static_cast<uint16_t>((rows << 8) | (columns - 1));
  machine_.interrupt(0x10, scroll);
  Registers cursor{};
  cursor.ax = 0x0200;
  cursor.bx = static_cast<uint16_t>(page << 8);
  cursor.dx = 0;
  machine_.interrupt(0x10, cursor);
  cleared_ = true;
}

void Prompt::memory() {
  std::vector<Dos::ArenaBlock> blocks = dos_.arena();
  Memory& memory = machine_.memory();
  auto ownerName = [&](uint16_t owner) -> std::string {
    for (const Dos::ArenaBlock& block : blocks) {
      // A block's memory starts one paragraph after its control block, and a program's PSP is at
      // the start of its block. So the block at 1234h is the program's own when the owner is
      // 1235h, and it carries the name.
      if (block.mcb + 1 == owner) return block.name.empty() ? hex(owner) : block.name;
    }
    return hex(owner);
  };
  std::string text = "\r\nSegment  Owner        Size  Type\r\n";
  uint32_t largest = 0;
  for (const Dos::ArenaBlock& block : blocks) {
    std::string owner, type;
    if (block.owner == Dos::kFreeOwner) {
      owner = "free";
      largest = std::max(largest, uint32_t{block.paragraphs} * 16);
    } else if (block.owner == Dos::kSystemOwner) {
      owner = "DOS";
      type = "system";
    } else {
      owner = ownerName(block.owner);
      // The word at 2Ch of the owner's PSP is the segment of its environment, which tells that
      // block from the others the program holds.
      uint16_t environment = memory.read16(Memory::linear(block.owner, 0x2C));
      type = block.mcb + 1 == block.owner   ? "program"
             : block.mcb + 1 == environment ? "environment"
                                            : "data";
    }
    text += "  " + hex(block.mcb) + "   " + padRight(owner, 8) +
            padLeft(withCommas(uint32_t{block.paragraphs} * 16), 9) + "  " + type + "\r\n";
  }
  // The arena's end is a segment, so times 16 it is the address where conventional memory stops.
  text += "\r\n" + padLeft(withCommas(uint32_t{Dos::kArenaEnd} * 16), 9) +
          " bytes total conventional memory\r\n";
  text += padLeft(withCommas(largest), 9) + " bytes largest free block\r\n";
  print(text);
}

// False means that no program was found, and the caller reports it. Once exec has been tried the
// answer is true even if it failed, since the message is printed here and must not come twice.
bool Prompt::runProgram(const std::string& command, const std::string& tail) {
  std::string path;
  // A command with a drive or path goes to exec as typed, with no extension added; a bare name is
  // looked up and run from Z:\.
  if (command.find_first_of(":\\") != std::string::npos) {
    path = command;
  } else {
    std::vector<std::string> names;
    if (command.find('.') != std::string::npos) {
      names.push_back(command);
    } else {
      names = {command + ".COM", command + ".EXE"};
    }
    for (const std::string& name : names) {
      if (dos_.findProgram(name) != nullptr) path = "Z:\\" + name;
    }
    if (path.empty()) return false;
  }
  int result = dos_.exec(path, tail);
  // A negative result is a DOS error code with its sign turned; zero and above means the program
  // ran.
  if (result == -static_cast<int>(dos_error::kInsufficientMemory)) {
    print("Not enough memory\r\n");
  } else if (result < 0) {
    printError(kBadCommand);
  }
  return true;
}

}  // namespace machine
