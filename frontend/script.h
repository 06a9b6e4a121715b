// The headless front end: a script of keys, waits and output commands drives the
// machine instead of a user, for tests and demos.
//
// One command a line; blank lines and lines whose first non-blank character is # are
// ignored; a CR before the line end is ignored.
//   type TEXT     types each character of TEXT (everything after "type ", blanks included;
//                 printable ASCII only, upper case and shifted symbols with Shift)
//   key NAME…     presses the named keys one after the other (names as machine/keys.h
//                 knows them: Enter, Esc, Up, F1, Ctrl+Space, Alt+0, Alt, Alt-down …)
//   wait TICKS    lets TICKS timer ticks (1 to 1000000) pass
//   screen        prints the 25 rows of the active text page as UTF-8 between "--- screen"
//                 and "---"; blanks at the end of a row are left out
//   attrs         prints the attributes of the same rows, two hex digits a cell separated by
//                 blanks, between "--- attrs" and "---"
//   beeps         prints the beeps since the last "beeps" as "beep 500 Hz 4 ticks", one a
//                 line, between "--- beeps" and "---"
//   cursor        prints "cursor ROW COLUMN SHAPE": 1-based, SHAPE underline, block or hidden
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
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/pc.h"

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
  enum class Kind { Type, Key, Wait, Screen, Attrs, Beeps, Cursor };
  struct Stroke {
    std::vector<uint8_t> codes;
    bool releaseOnly;  // modifier breaks after a key: not a key of its own
  };
  struct Command {
    int line;
    Kind kind;
    std::vector<Stroke> strokes;  // type, key
    uint32_t ticks = 0;           // wait
  };

  static Command parse(int line, const std::string& text);
  static void addKey(std::vector<Stroke>& strokes, const std::vector<uint8_t>& codes);
  void onIdle();
  void pushStroke();
  void runOutput(const Command& command);
  void printScreen();
  void printAttrs();
  void printBeeps();
  void printCursor();

  machine::Pc& pc_;
  std::ostream& out_;
  std::deque<Command> commands_;
  std::deque<Stroke> strokes_;  // of the input line being fed
  int strokesLine_ = 0;
  bool attached_ = false;
  bool looked_ = false;        // the program looked once since the last answer
  uint64_t stalledLooks_ = 0;  // looks while input was still on its way to the program
  // Output is taken once the screen stands still between two looks, so a box that is
  // still being drawn (it empties the keyboard buffer first) is not caught half-way.
  static bool isOutput(Kind kind) {
    return kind != Kind::Type && kind != Kind::Key && kind != Kind::Wait;
  }
  bool screenSettled();
  std::vector<uint16_t> lastLookScreen_;
  int unsettledLooks_ = 0;
};

}  // namespace frontend
