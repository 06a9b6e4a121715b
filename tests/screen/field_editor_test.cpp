/*
 * Each edit feeds BIOS key words to zantu::editField and checks the key that ended it, the
 * resulting text, the beeps and the width it hands back. The words wait in the fixture's queue and
 * go out one at a time, whenever the editor looks for input and finds none. A second test queues
 * actions between the keys, so that it can look at screen and cursor while the field is still
 * open. The last one runs the whole program from a script and compares the cursor it reports on
 * five adapters.
 */
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/input_fixture.h"
#include "support/run_zantu.h"

namespace {

using namespace testsupport;

// An edit: the starting text and width argument, the keys typed, and what comes out.
struct EditCase {
  const char* name;
  const char* text;
  // Passed by reference. Here 0 comes back as 12 and -1 as 8, while the positive widths return
  // unchanged.
  int16_t width;
  std::vector<uint16_t> keys;
  const char* expected;
  // The key that ended the edit, as editField returns it. It is not always Enter: Up ends the
  // 24-column field, and Backspace in the first column ends the one opened with -1.
  int16_t endKey;
  size_t beeps;
  int16_t widthAfter;
};

// Plain characters with a zero scan code, typed like the words of charWord so that they can stand
// in one list with the cursor key words.
constexpr uint16_t kQuestion = '?', kStar = '*', kDot = '.', kBlank = ' ';

std::vector<uint16_t> typed(const std::string& text) {
  std::vector<uint16_t> words;
  for (char c : text) words.push_back(charWord(c));
  return words;
}

// Joins key sequences in the table. A braced list cannot be an operand, which is why the cases
// spell out the vector type.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ZantuFieldEditor, Edits) {
  const std::vector<uint16_t> enter = {kEnterWord};
  // REPORT has six letters, so from the first column six Rights reach the dot and seven reach the
  // first letter of TXT. There "doc" in overtype mode replaces the whole extension.
  const std::vector<uint16_t> rightSix(6, kRightWord), rightSeven(7, kRightWord);
  const EditCase cases[] = {
      {"a name before .NTZ; the ninth letter is dropped without a beep", ".NTZ", 0,
       typed("notebooks") + enter, "NOTEBOOK.NTZ", zantu::keyEnter, 0, 12},
      {"dot and blank beep in a name", ".NTZ", 0, typed("A. B") + enter, "AB.NTZ", zantu::keyEnter,
       2, 12},
      {"overtype on the dot does nothing", ".NTZ", 0,
       std::vector<uint16_t>{kInsWord} + typed("X") + enter, ".NTZ", zantu::keyEnter, 0, 12},
      {"Right stops at the dot in the name-and-extension field", "AB.NTZ", 0,
       std::vector<uint16_t>{kRightWord, kRightWord, kRightWord, kRightWord} + typed("C") + enter,
       "ABC.NTZ", zantu::keyEnter, 0, 12},
      {"renaming: the dot can be neither deleted nor overtyped", "REPORT.TXT", 12,
       rightSix + std::vector<uint16_t>{kDelWord, kInsWord} + typed("X") +
           std::vector<uint16_t>{kRightWord, kBackspaceWord} + enter,
       "REPORT.TXT", zantu::keyEnter, 0, 12},
      {"renaming: the extension is changed past the dot", "REPORT.TXT", 12,
       rightSeven + std::vector<uint16_t>{kInsWord} + typed("doc") + enter, "REPORT.DOC",
       zantu::keyEnter, 0, 12},
      {"the filter line takes star, dot and blank but not a question mark", "", 24,
       std::vector<uint16_t>{kStar, kDot, 'b', kBlank, kQuestion} + enter, "*.B ", zantu::keyEnter,
       1, 24},
      {"a question mark and a star beep in a name", "", -1,
       std::vector<uint16_t>{kQuestion, kStar} + typed("a") + enter, "A", zantu::keyEnter, 2, 8},
      {"Backspace in the first column of the name field returns 8",
       "ABC",
       -1,
       {kBackspaceWord},
       "ABC",
       zantu::keyBackspace,
       0,
       8},
      {"Backspace in the first column elsewhere does nothing", "ABC", 12,
       std::vector<uint16_t>{kBackspaceWord} + enter, "ABC", zantu::keyEnter, 0, 12},
      {"Up ends the filter line", "*.*", 24, {kUpWord}, "*.*", zantu::keyUp, 0, 24},
      {"Up does nothing in a 12-column field", "A", 12, std::vector<uint16_t>{kUpWord, kEscWord},
       "A", zantu::keyEsc, 0, 12},
      {"insertion into a full field loses the last character", "ABCDE", 5, typed("x") + enter,
       "XABCD", zantu::keyEnter, 0, 5},
      {"refused characters beep everywhere", "", 30, typed("a+b") + enter, "AB", zantu::keyEnter, 1,
       30},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputFixture f;
    // Empties the record of beeps, so that the count below holds only those of the edit.
    f.pc.machine.takeBeeps();
    for (uint16_t word : c.keys) f.keys({word});
    common::Text text(c.text);
    // A copy, because editField writes the width back and the case is const.
    int16_t width = c.width;
    EXPECT_EQ(zantu::editField(text, 16, 24, width, 0x71), c.endKey);
    EXPECT_EQ(std::string(text.chars(), text.length()), c.expected);
    EXPECT_EQ(f.pc.machine.takeBeeps().size(), c.beeps);
    EXPECT_EQ(width, c.widthAfter);
    // Catches an editor that ends too early. One that ends too late runs out of keys and stops
    // with the fixture's Fault.
    EXPECT_TRUE(f.events.empty()) << "keys left unread";
  }
}

TEST(ZantuFieldEditor, ShowsThePaddedTextAndTheCursorShapeOfTheMode) {
  InputFixture f;
  // Runs inside editField at its first wait, when the field is already drawn: four characters and
  // eight blanks fill its 12 columns.
  f.then([&] {
    EXPECT_EQ(f.chars(0xB800, 16, 24, 12), ".NTZ        ");
    EXPECT_EQ(f.cell(0xB800, 16, 24) >> 8, 0x71);
    // The high byte is the first scan line of the cursor and the low byte the last: 14 to 15 is an
    // underline, 0 to 15 in the next step a block.
    EXPECT_EQ(machine::bios::word(f.memory(), machine::bios::kCursorShape), 0x0E0F);
    f.pc.keyboard->store(kInsWord);
  });
  f.then([&] {
    EXPECT_EQ(machine::bios::word(f.memory(), machine::bios::kCursorShape), 0x000F);  // a block
    f.pc.keyboard->store(kEscWord);
  });
  common::Text text(".NTZ");
  int16_t width = zantu::fieldNameExtension;
  EXPECT_EQ(zantu::editField(text, 16, 24, width, 0x71), zantu::keyEsc);
  // Bit 5 of the start line switches the cursor off, so the editor must leave it hidden on return.
  EXPECT_EQ(machine::bios::word(f.memory(), machine::bios::kCursorShape) >> 8, 0x20);  // hidden
}

// The make-directory field as the user sees the cursor: the underline in insert mode,
// a block after Ins, the underline again after a second Ins, on every adapter.
TEST(ZantuFieldEditorScenario, OvertypeShowsABlockAndInsertTheUnderlineOnEveryAdapter) {
  for (const char* adapter : {"cga", "ega", "vga", "mda", "hercules"}) {
    SCOPED_TRACE(adapter);
    // Each "cursor" command prints one line, so the three lines below show the shape before and
    // after each Ins, at an unchanged position.
    ZantuRun run = runZantu({"--adapter", adapter, "/N"},
                            "key Alt\ntype m\ncursor\nkey Ins\ncursor\nkey Ins\ncursor\n"
                            "key Esc\nkey Esc\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "cursor 15 17 underline\ncursor 15 17 block\ncursor 15 17 underline\n");
    std::filesystem::remove_all(run.home);
  }
}

}  // namespace
