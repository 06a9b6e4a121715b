// The headless front end: a script of keys, waits and output commands drives the
// machine instead of a user, for tests and demos.
//
// One command a line; blank lines and lines whose first non-blank character is # are
// ignored; a CR before the line end is ignored.
//   type TEXT     types each character of TEXT (everything after "type ", blanks included;
//                 printable ASCII only, upper case and shifted symbols with Shift)
//   key NAME…     presses the named keys one after the other (names as machine/devices/keys.h
//                 knows them: Enter, Esc, Up, F1, Ctrl+Space, Alt+0, Alt, Alt-down …)
//   wait TICKS    lets TICKS timer ticks (1 to 1000000) pass
//   mouse COLUMN ROW   moves the pointer to a cell (1-based, as a terminal's pointer moves:
//                 the driver's pointer follows it while shown, moves by as much while hidden)
//   press BUTTON [COLUMN ROW], release BUTTON [COLUMN ROW]   a button (left, right, middle)
//                 goes down or up, after moving the pointer there when a cell is given
//   click BUTTON [COLUMN ROW]   presses the button; it is released when the program looks
//                 for input again
//   wheel up|down [COUNT]   turns the wheel COUNT steps (1 when left out)
//   screen        prints the 25 rows of the active text page as UTF-8 between "--- screen"
//                 and "---"; blanks at the end of a row are left out
//   attrs         prints the attributes of the same rows, two hex digits a cell separated by
//                 blanks, between "--- attrs" and "---"
//   beeps         prints the beeps since the last "beeps" as "beep 500 Hz 4 ticks", one a
//                 line, between "--- beeps" and "---"
//   cursor        prints "cursor ROW COLUMN SHAPE": 1-based, SHAPE underline, block or hidden
//   pointer       prints "pointer ROW COLUMN shown|hidden": the mouse driver's pointer, 1-based
//   lights        prints "lights num on|off caps on|off scroll on|off": the keyboard's lights
//   memory SEGMENT:OFFSET LENGTH   prints LENGTH bytes (1 to 65536) from that address in hex,
//                 32 a line, between "--- memory SEGMENT:OFFSET LENGTH" and "---"
//
// Input is fed as a user types: the runner is the machine's idle handler, and when the
// running program looks for a key, the BIOS buffer is empty and nothing waits in the
// keyboard controller, it runs script lines up to the next one that gives input, and
// queues the scan codes of one key. A program usually looks twice in a row before it
// really waits (it empties the buffer, then polls it), so the runner answers every second
// look: a key is never handed to a program that only empties the buffer. Modifiers stay
// held while the program reads the key and are released at its next look, so that a
// program reading the shift flags after the key (Shift+Space, Alt) sees them as a user
// holding the key would make it.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/core/pc.h"
#include "machine/devices/screen_reader.h"

namespace frontend {

// A script line that cannot be run: what() is "script line N: message".
struct ScriptError : std::runtime_error {
  ScriptError(int line, const std::string& message);
  int line;
};

// Thrown out of the running programs (through the idle handler) when the script has no
// lines left and the program waits for input.
struct ScriptFinished {};

class ScriptRunner {
 public:
  // Reads the whole script and checks every line: a bad line throws ScriptError before
  // anything has run. Output goes to out.
  ScriptRunner(machine::Pc& pc, std::istream& script, std::ostream& out);
  // Takes itself out as the idle handler if it is attached.
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Becomes the machine's idle handler.
  void attach();
  // After the programs ended: runs the remaining lines. Output lines and waits run; a line
  // that gives input (and keys of a line not all read) throws ScriptError.
  void finish();

  // Lines not yet run (tests).
  size_t linesLeft() const { return commands_.size(); }

 private:
  enum class Kind {
    Type,
    Key,
    Wait,
    Mouse,
    Press,
    Release,
    Click,
    Wheel,
    Screen,
    Attrs,
    Beeps,
    Cursor,
    Pointer,
    Lights,
    Memory
  };
  struct Stroke {
    std::vector<uint8_t> codes;
    bool releaseOnly;  // modifier breaks after a key: not a key of its own
  };
  struct Command {
    int line;
    Kind kind;
    std::vector<Stroke> strokes;  // type, key
    uint32_t ticks = 0;           // wait
    int column = -1, row = -1;    // mouse, press, release, click: 0-based cell, -1 none
    machine::HostPointer::Button button = machine::HostPointer::kLeft;
    uint16_t segment = 0, offset = 0;  // memory
    uint32_t length = 0;
    int wheel = 0;  // steps, negative up
  };

  static Command parse(int line, const std::string& text);
  static void parseMouse(Command& command, const std::string& word,
                         const std::vector<std::string>& arguments);
  static void parseMemory(Command& command, const std::vector<std::string>& arguments);
  static bool isMouse(Kind kind) { return kind >= Kind::Mouse && kind <= Kind::Wheel; }
  void runMouse(const Command& command);
  static void addKey(std::vector<Stroke>& strokes, const std::vector<uint8_t>& codes);
  void onIdle();
  void pushStroke();
  void runOutput(const Command& command);
  // What the display shows now.
  machine::ScreenView screenView() const;
  void printScreen();
  void printAttrs();
  void printBeeps();
  void printCursor();
  void printPointer();
  void printLights();
  void printMemory(const Command& command);

  machine::Pc& pc_;
  std::ostream& out_;
  std::deque<Command> commands_;
  std::deque<Stroke> strokes_;  // of the input line being fed
  int strokesLine_ = 0;
  std::optional<machine::HostPointer> pointer_;               // with the PC's mouse
  std::optional<machine::HostPointer::Button> clickRelease_;  // at the next look
  bool attached_ = false;
  bool looked_ = false;        // the program looked once since the last answer
  uint64_t stalledLooks_ = 0;  // looks while input was still on its way to the program
  // Output is taken once the screen stands still between two looks, so a box that is
  // still being drawn (it empties the keyboard buffer first) is not caught half-way.
  static bool isOutput(Kind kind) { return kind >= Kind::Screen; }
  bool screenSettled();
  std::vector<uint16_t> lastLookScreen_;
  int unsettledLooks_ = 0;
};

}  // namespace frontend
