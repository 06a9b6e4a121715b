/*
 * Parses a whole script into commands when the runner is built, then plays them into the emulated
 * PC from its idle handler. attach() installs onIdle, which on an answered look sends a pending
 * button release, else the next queued stroke, else takes lines from commands_ until one gives
 * input or waits; output lines on the way print what the machine shows then. When the lines run
 * out it throws ScriptFinished through the running program. If the programs end first, finish()
 * deals with the rest. The queues strokes_ and commands_ and the flag looked_ carry state between
 * looks.
 */
#include "frontend/script.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "machine/devices/keys.h"
#include "machine/devices/screen_reader.h"

namespace frontend {

namespace {

// Has seven digits, the most number() reads; a limit above 9999999 would need its length check
// widened too.
constexpr uint32_t kMaxWait = 1000000;
// Looks for a key while a key is still on its way (in the controller or the BIOS buffer):
// past this many in a row the program cannot be reading it (interrupts left disabled, or
// no end-of-interrupt sent), and the run stops instead of spinning for ever.
constexpr uint64_t kMaxStalledLooks = 1000000;

std::string trimRight(const std::string& text) {
  size_t end = text.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string describeChar(char c) {
  // Without the cast a byte from 80h up could be negative as a char, fail the range test for the
  // wrong reason and print as FFFFFFC3h instead of C3h.
  auto code = static_cast<unsigned char>(c);
  char text[32];
  if (code >= 0x20 && code < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "byte %02Xh", code);
  }
  return text;
}

// Prints "--- title", each row of the text screen (25, or the 43 or 50 of a taller text
// mode) as rowText makes it from the row's cells (character in the low byte, attribute in
// the high; 80, or 40 in the 40-column modes), and "---".
template <typename RowText>
void printRows(const machine::ScreenView& view, std::ostream& out, const char* title,
               RowText rowText) {
  out << "--- " << title << "\n";
  // A graphics mode has no character cells to read, so one fixed line stands in for the rows; the
  // frame around it stays the same for whoever parses the output.
  if (!view.textMode) {
    out << "(not a text mode)\n";
  } else {
    for (int row = 0; row < view.rows; ++row) {
      // The cells lie row after row, so row 2 of an 80-column screen starts at cell 160.
      out << rowText(&view.cells[static_cast<size_t>(row * view.columns)], view.columns) << '\n';
    }
  }
  out << "---\n";
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> all;
  for (std::string word; in >> word;) all.push_back(word);
  return all;
}

// A decimal number from 1 to most, or nullopt.
std::optional<uint32_t> number(const std::string& text, uint32_t most) {
  // Seven digits at most keep std::stoul from overflowing, and the digits-only test keeps it from
  // accepting a sign or leading blanks. The length counts leading zeros too: "00000001" is
  // refused.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  auto value = static_cast<uint32_t>(std::stoul(text));
  if (value < 1 || value > most) return std::nullopt;
  return value;
}

// Four hex digits at most, or nullopt.
std::optional<uint16_t> hexWord(const std::string& text) {
  // Four digits reach FFFFh at most, so the cast to 16 bits loses nothing. An empty half, as in
  // "B800:", gives nullopt instead of an exception from std::stoul.
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  return static_cast<uint16_t>(std::stoul(text, nullptr, 16));
}

// Only the text of the unknown-command message; parse() does not read it, so a new command has to
// be added in both places.
constexpr const char* kCommands =
    "type, key, wait, mouse, press, release, click, wheel, screen, attrs, beeps, cursor, "
    "pointer, lights, memory";

}  // namespace

ScriptError::ScriptError(int lineNumber, const std::string& message)
    : std::runtime_error("script line " + std::to_string(lineNumber) + ": " + message),
      line(lineNumber) {}

ScriptRunner::ScriptRunner(machine::Pc& pc, std::istream& script, std::ostream& out)
    : pc_(pc), out_(out) {
  // Mouse lines parse even on a PC without a mouse; pointer_ then stays empty and runMouse refuses
  // the line when it is reached.
  if (pc_.mouse) pointer_.emplace(*pc_.mouse);
  std::string text;
  int line = 0;
  while (std::getline(script, text)) {
    // Counted before blank lines and # lines are skipped, so the number in an error is the line's
    // place in the script.
    ++line;
    // Must go before the line is parsed: type keeps everything after its blank and would be asked
    // to type the CR.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    commands_.push_back(parse(line, text.substr(first)));
  }
  // The end of the script also ends the loop but does not set bad(); only a real read error does,
  // and it struck the line after the last one counted.
  if (script.bad()) throw ScriptError(line + 1, "the script could not be read");
}

// Splits one key's codes into the part the program reads and the modifier releases that follow it.
// With four codes of which the last is a modifier break, keyEnd stops at 3: a stroke of three
// codes, then a releaseOnly stroke of one.
void ScriptRunner::addKey(std::vector<Stroke>& strokes, const std::vector<uint8_t>& codes) {
  // Modifier breaks at the end are sent when the program looks for the next key.
  size_t keyEnd = codes.size();
  while (keyEnd > 0 && machine::isModifierBreak(codes[keyEnd - 1])) --keyEnd;
  // This stroke is queued with releaseOnly false, so finish() reports it when it was not sent, as
  // it does for any key.
  if (keyEnd == 0) keyEnd = codes.size();  // only releases (Alt-up): one stroke
  strokes.push_back({std::vector<uint8_t>(codes.begin(), codes.begin() + keyEnd), false});
  if (keyEnd < codes.size()) {
    strokes.push_back({std::vector<uint8_t>(codes.begin() + keyEnd, codes.end()), true});
  }
}

ScriptRunner::Command ScriptRunner::parse(int line, const std::string& text) {
  size_t space = text.find_first_of(" \t");
  std::string word = text.substr(0, space);
  // Drops exactly one blank after the word, so "type  x" with two blanks types a blank and then x.
  std::string rest = space == std::string::npos ? std::string() : text.substr(space + 1);
  // Screen is a placeholder; each branch that returns a command sets the kind first.
  Command command{line, Kind::Screen, {}, 0};

  if (word == "type") {
    if (rest.empty()) throw ScriptError(line, "type needs the text to type");
    command.kind = Kind::Type;
    for (char c : rest) {
      std::optional<std::vector<uint8_t>> codes = machine::scanCodesForChar(c);
      if (!codes) {
        throw ScriptError(line, "cannot type " + describeChar(c) +
                                    ": type takes printable ASCII; use key for other keys");
      }
      addKey(command.strokes, *codes);
    }
    return command;
  }
  if (word == "key") {
    command.kind = Kind::Key;
    std::istringstream names(rest);
    std::string name;
    while (names >> name) {
      std::optional<std::vector<uint8_t>> codes = machine::scanCodesForKey(name);
      if (!codes) throw ScriptError(line, "unknown key name '" + name + "'");
      addKey(command.strokes, *codes);
    }
    if (command.strokes.empty()) throw ScriptError(line, "key needs one or more key names");
    return command;
  }

  std::string arguments = trimRight(rest);
  if (word == "wait") {
    command.kind = Kind::Wait;
    std::optional<uint32_t> ticks = number(arguments, kMaxWait);
    if (!ticks) {
      throw ScriptError(line, "wait needs a number of timer ticks from 1 to " +
                                  std::to_string(kMaxWait) + ", not '" + arguments + "'");
    }
    command.ticks = *ticks;
    return command;
  }
  const std::pair<const char*, Kind> mouseCommands[] = {{"mouse", Kind::Mouse},
                                                        {"press", Kind::Press},
                                                        {"release", Kind::Release},
                                                        {"click", Kind::Click},
                                                        {"wheel", Kind::Wheel}};
  for (const auto& [name, kind] : mouseCommands) {
    if (word == name) {
      command.kind = kind;
      parseMouse(command, word, words(rest));
      return command;
    }
  }
  if (word == "memory") {
    command.kind = Kind::Memory;
    parseMemory(command, words(rest));
    return command;
  }
  const std::pair<const char*, Kind> outputs[] = {
      {"screen", Kind::Screen}, {"attrs", Kind::Attrs},     {"beeps", Kind::Beeps},
      {"cursor", Kind::Cursor}, {"pointer", Kind::Pointer}, {"lights", Kind::Lights}};
  for (const auto& [name, kind] : outputs) {
    if (word == name) {
      if (!arguments.empty()) throw ScriptError(line, word + " takes no arguments");
      command.kind = kind;
      return command;
    }
  }
  throw ScriptError(line, "unknown command '" + word + "' (commands: " + kCommands + ")");
}

void ScriptRunner::parseMouse(Command& command, const std::string& word,
                              const std::vector<std::string>& arguments) {
  auto cell = [&](size_t at) {
    // Both numbers are checked before either is stored, so column and row are set together or not
    // at all; runMouse relies on this and tests only column. Cell 80 50 is stored as 79 49.
    std::optional<uint32_t> column = number(arguments[at], machine::HostPointer::kColumns);
    std::optional<uint32_t> row = number(arguments[at + 1], machine::HostPointer::kRows);
    if (!column || !row) {
      throw ScriptError(command.line, word +
                                          ": a cell is a column from 1 to 80 and a row from 1 "
                                          "to 50, not '" +
                                          arguments[at] + " " + arguments[at + 1] + "'");
    }
    command.column = static_cast<int>(*column) - 1;
    command.row = static_cast<int>(*row) - 1;
  };
  if (command.kind == Kind::Mouse) {
    if (arguments.size() != 2) throw ScriptError(command.line, "mouse needs a column and a row");
    cell(0);
    return;
  }
  if (command.kind == Kind::Wheel) {
    if (arguments.empty() || arguments.size() > 2 ||
        (arguments[0] != "up" && arguments[0] != "down")) {
      throw ScriptError(command.line, "wheel needs up or down, and a number of steps if not 1");
    }
    // The count is read only when there are two arguments; with one, steps is 1. So steps can be
    // empty only when arguments[1] exists, which the message below uses.
    std::optional<uint32_t> steps = arguments.size() == 2 ? number(arguments[1], 1000) : 1u;
    if (!steps)
      throw ScriptError(command.line, "wheel: steps from 1 to 1000, not '" + arguments[1] + "'");
    // The sign carries the direction: "wheel up 3" is stored as -3, "wheel down 3" as 3.
    command.wheel = arguments[0] == "up" ? -static_cast<int>(*steps) : static_cast<int>(*steps);
    return;
  }
  if (arguments.size() != 1 && arguments.size() != 3) {
    throw ScriptError(command.line, word +
                                        " needs a button (left, right, middle) and "
                                        "optionally a column and a row");
  }
  const std::pair<const char*, machine::HostPointer::Button> buttons[] = {
      {"left", machine::HostPointer::kLeft},
      {"right", machine::HostPointer::kRight},
      {"middle", machine::HostPointer::kMiddle}};
  bool known = false;
  for (const auto& [name, button] : buttons) {
    if (arguments[0] == name) {
      command.button = button;
      known = true;
    }
  }
  if (!known) throw ScriptError(command.line, "unknown mouse button '" + arguments[0] + "'");
  if (arguments.size() == 3) cell(1);
}

void ScriptRunner::parseMemory(Command& command, const std::vector<std::string>& arguments) {
  size_t colon = arguments.empty() ? std::string::npos : arguments[0].find(':');
  std::optional<uint16_t> segment, offset;
  // A missing colon leaves both halves empty and so falls into the error below. A second colon
  // ends up in the offset text, where hexWord refuses it.
  if (colon != std::string::npos) {
    segment = hexWord(arguments[0].substr(0, colon));
    offset = hexWord(arguments[0].substr(colon + 1));
  }
  std::optional<uint32_t> length =
      arguments.size() == 2 ? number(arguments[1], 65536) : std::nullopt;
  if (arguments.size() != 2 || !segment || !offset || !length) {
    throw ScriptError(command.line,
                      "memory needs SEGMENT:OFFSET in hex and a length from 1 to 65536");
  }
  // Checked here so that a bad range is reported before anything runs and printMemory can read
  // without a check of its own. F000:FFFF is the last byte of the megabyte: length 1 passes,
  // length 2 is refused.
  if (machine::Memory::linear(*segment, *offset) + *length > machine::Memory::kSize) {
    throw ScriptError(command.line, "memory: those bytes run past the first megabyte");
  }
  command.segment = *segment;
  command.offset = *offset;
  command.length = *length;
}

ScriptRunner::~ScriptRunner() {
  // The handler holds this runner's address, so it must be gone before the runner is. The PC has
  // to outlive the runner for this call.
  if (attached_) pc_.machine.setIdleHandler(nullptr);
}

void ScriptRunner::attach() {
  // onIdle asks the keyboard BIOS about its buffer at each look, so a PC without one is refused
  // before the handler is installed.
  if (!pc_.keyboard) throw machine::Fault("a script needs a PC with its keyboard BIOS");
  pc_.machine.setIdleHandler([this] { onIdle(); });
  attached_ = true;
}

void ScriptRunner::pushStroke() {
  // Sends the whole stroke at once; strokes_ must not be empty. Callers check that, or have just
  // filled it from a line that parse() gave at least one stroke.
  for (uint8_t code : strokes_.front().codes) pc_.machine.pushScanCode(code);
  strokes_.pop_front();
}

// Runs each time the program looks for input and gives at most one input per answered look. The
// order matters: a click's release comes before further keys, and the strokes of a line before the
// next line.
void ScriptRunner::onIdle() {
  // Nothing new is given until the program has taken what was sent. These looks do not touch
  // looked_, so they do not count towards the two that earn an answer.
  if (pc_.machine.scanCodesPending() || !pc_.keyboard->bufferEmpty()) {
    if (++stalledLooks_ > kMaxStalledLooks) {
      throw machine::Fault(
          "the program waits for a key, but the keys sent to it never reach it "
          "(interrupts disabled, or the keyboard interrupt not ended)");
    }
    return;
  }
  stalledLooks_ = 0;
  // The first look with nothing under way is only noted, the second is answered, and the flag is
  // cleared so that the next answer again takes two looks.
  if (!looked_) {
    looked_ = true;
    return;
  }
  looked_ = false;
  if (clickRelease_) {
    pointer_->setButton(*clickRelease_, false);
    clickRelease_.reset();
    return;
  }
  if (!strokes_.empty()) {
    pushStroke();
    return;
  }
  // Leaves the line in the queue and tries again at a later answered look. Only the first output
  // line of a run is tested; those right after it print in the same call, from the same moment.
  if (!commands_.empty() && isOutput(commands_.front().kind) && !screenSettled()) return;
  while (!commands_.empty()) {
    // Taken out of the queue before it runs, because most cases leave by return or by an exception
    // and the line must not run twice.
    Command command = std::move(commands_.front());
    commands_.pop_front();
    switch (command.kind) {
      case Kind::Type:
      case Kind::Key:
        // Replaces nothing: strokes still queued would have been sent above, before this loop was
        // reached.
        strokes_.assign(command.strokes.begin(), command.strokes.end());
        strokesLine_ = command.line;
        pushStroke();
        return;
      case Kind::Wait:
        pc_.machine.advanceTicks(command.ticks);
        return;  // the ticks come at the next boundaries
      case Kind::Mouse:
      case Kind::Press:
      case Kind::Release:
      case Kind::Click:
      case Kind::Wheel:
        runMouse(command);
        return;  // the program sees it when it looks again
      default:
        runOutput(command);
        break;
    }
  }
  out_.flush();
  // Reached only with no lines, strokes or click release left, so the last key and its modifier
  // releases have been sent by then.
  throw ScriptFinished{};
}

machine::ScreenView ScriptRunner::screenView() const {
  return machine::readScreen(pc_.machine.memory(), pc_.video->herculesGraphics());
}

bool ScriptRunner::screenSettled() {
  constexpr int kMostUnsettledLooks = 64;  // a screen that never stands still is taken anyway
  std::vector<uint16_t> now = screenView().cells;
  // Compares with the screen of the previous call, not of the previous look. The first call
  // compares with an empty list and so does not settle; on a screen that keeps changing, the 65th
  // differing call is accepted and the count starts again.
  bool settled = now == lastLookScreen_ || ++unsettledLooks_ > kMostUnsettledLooks;
  lastLookScreen_ = std::move(now);
  if (settled) unsettledLooks_ = 0;
  return settled;
}

void ScriptRunner::finish() {
  for (const Stroke& stroke : strokes_) {
    // Leftover modifier releases are harmless to drop, as the key before them was sent. A leftover
    // key is not: if the program ends after the a of "type ab", the b is still queued and the line
    // is reported.
    if (!stroke.releaseOnly) {
      throw ScriptError(strokesLine_, "the programs ended before they read all keys of this line");
    }
  }
  strokes_.clear();
  while (!commands_.empty()) {
    Command command = std::move(commands_.front());
    commands_.pop_front();
    switch (command.kind) {
      case Kind::Type:
      case Kind::Key:
      case Kind::Mouse:
      case Kind::Press:
      case Kind::Release:
      case Kind::Click:
      case Kind::Wheel:
        throw ScriptError(command.line, "the programs have ended; nothing reads this input");
      case Kind::Wait:
        pc_.machine.advanceTicks(command.ticks);
        // No program is running that would reach a boundary and take the ticks, so they are
        // delivered here.
        pc_.machine.deliverInterrupts();
        break;
      default:
        // Printed without waiting for the screen to settle, since no program is left to draw on
        // it.
        runOutput(command);
        break;
    }
  }
  out_.flush();
}

void ScriptRunner::runMouse(const Command& command) {
  if (!pointer_) throw ScriptError(command.line, "this PC has no mouse");
  if (command.kind == Kind::Wheel) {
    for (int step = 0; step < std::abs(command.wheel); ++step) pointer_->wheel(command.wheel);
    return;
  }
  // The move comes before the button change, so the program sees the press or release at the new
  // cell. Column -1 means that the line gave no cell.
  if (command.column >= 0) pointer_->moveToCell(command.column, command.row);
  if (command.kind == Kind::Press || command.kind == Kind::Click) {
    pointer_->setButton(command.button, true);
  } else if (command.kind == Kind::Release) {
    pointer_->setButton(command.button, false);
  }
  // The release is left to onIdle, at the next answered look; sent now, the button would be up
  // again before the program could see it down.
  if (command.kind == Kind::Click) clickRelease_ = command.button;
}

void ScriptRunner::runOutput(const Command& command) {
  switch (command.kind) {
    case Kind::Screen:
      printScreen();
      break;
    case Kind::Attrs:
      printAttrs();
      break;
    case Kind::Beeps:
      printBeeps();
      break;
    case Kind::Cursor:
      printCursor();
      break;
    case Kind::Pointer:
      printPointer();
      break;
    case Kind::Lights:
      printLights();
      break;
    case Kind::Memory:
      printMemory(command);
      break;
    default:
      throw machine::Fault("script command of line " + std::to_string(command.line) +
                           " is not an output command");
  }
}

void ScriptRunner::printScreen() {
  printRows(screenView(), out_, "screen", [](const uint16_t* cells, int columns) {
    std::string text;
    for (int column = 0; column < columns; ++column)
      text += machine::cp437ToUtf8(cells[column] & 0xFF);
    // Cutting by bytes is right for UTF-8 too: 20h does not occur inside a longer sequence.
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
  });
}

void ScriptRunner::printAttrs() {
  printRows(screenView(), out_, "attrs", [](const uint16_t* cells, int columns) {
    std::string text;
    for (int column = 0; column < columns; ++column) {
      if (column > 0) text += ' ';
      // The high byte is the attribute: a cell of 1F41h gives 1F. Nothing is cut at the end, so
      // each row has as many entries as the screen has columns.
      text += machine::hex(cells[column] >> 8, 2);
    }
    return text;
  });
}

void ScriptRunner::printBeeps() {
  out_ << "--- beeps\n";
  for (const machine::Beep& beep : pc_.machine.takeBeeps()) {
    out_ << "beep " << beep.frequency << " Hz " << beep.ticks << " ticks\n";
  }
  out_ << "---\n";
}

void ScriptRunner::printCursor() {
  machine::ScreenView view = screenView();
  const char* shape = !view.cursorVisible ? "hidden" : view.cursorBlock ? "block" : "underline";
  // The view counts from 0, the script from 1. The position is printed for a hidden cursor too,
  // and hidden wins over the block shape.
  out_ << "cursor " << view.cursorRow + 1 << ' ' << view.cursorColumn + 1 << ' ' << shape << '\n';
}

void ScriptRunner::printPointer() {
  const machine::MouseDriver* driver = pc_.mouse.get();
  // Asking for the pointer on a PC without a mouse is answered, not refused as a mouse line would
  // be.
  if (driver == nullptr) {
    out_ << "pointer none\n";
    return;
  }
  // Row comes first here, while the mouse command takes the column first.
  out_ << "pointer " << driver->row() + 1 << ' ' << driver->column() + 1 << ' '
       << (driver->pointerVisible() ? "shown" : "hidden") << '\n';
}

void ScriptRunner::printLights() {
  // Relies on a PC with a keyboard BIOS, which attach() insists on.
  uint8_t lights = pc_.keyboard->lights();
  auto state = [lights](uint8_t light) { return (lights & light) ? "on" : "off"; };
  out_ << "lights num " << state(machine::KeyboardBios::kNumLight) << " caps "
       << state(machine::KeyboardBios::kCapsLight) << " scroll "
       << state(machine::KeyboardBios::kScrollLight) << '\n';
}

void ScriptRunner::printMemory(const Command& command) {
  out_ << "--- memory " << machine::hex(command.segment) << ':' << machine::hex(command.offset)
       << ' ' << command.length << '\n';
  const uint8_t* bytes = pc_.machine.memory().at(
      machine::Memory::linear(command.segment, command.offset), command.length);
  for (uint32_t at = 0; at < command.length; ++at) {
    out_ << machine::hex(bytes[at], 2)
         << ((at % 32 == 31 || at + 1 == command.length) ? '\n' : ' ');
  }
  out_ << "---\n";
}

}  // namespace frontend
