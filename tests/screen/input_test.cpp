/*
 * Drives the key, menu and message-box routines on a simulated PC and checks what they return,
 * draw and leave in the program record. Tests queue events, and the fixture hands out one each
 * time the program goes idle, so queue order is the order in which keys, ticks and flag changes
 * reach a waiting call. Words stored directly in the keyboard buffer are there before the call
 * starts. Keyboard flags, preview counters and the last extended key carry over between calls in
 * one test; each table case builds its own fixture to start afresh.
 */
#include "screen/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/input_fixture.h"

namespace {

using namespace testsupport;
namespace bios = machine::bios;

TEST(ZantuKeys, PollKeyReturnsCharacterOrMinusScanCode) {
  InputFixture f;
  f.keys({});
  // The low byte 0x61 is the character 'a'. kUpWord is 0x4800, with a zero low byte, so its result
  // has to come from scan code 0x48.
  f.pc.keyboard->store(0x1E61);
  f.pc.keyboard->store(kUpWord);
  EXPECT_EQ(zantu::pollKey(), 'a');
  EXPECT_EQ(zantu::pollKey(), zantu::keyUp);
  // This event stores no key, so the poll must return 0 even if it gives the fixture a turn.
  f.then([] {});
  EXPECT_EQ(zantu::pollKey(), 0);
}

TEST(ZantuKeys, AltAndShiftSpace) {
  InputFixture f;
  f.then([&] { f.setShiftFlags(0x08); });  // Alt held: 256 whatever was read
  EXPECT_EQ(zantu::getKey(0), zantu::keyAlt);
  // Bit 0 of the BIOS flags is right Shift. Both halves store the same word, 0x3920, so only the
  // flag can tell Shift+Space from Space.
  f.setShiftFlags(0x01);
  f.keys({kSpaceWord});
  EXPECT_EQ(zantu::getKey(0), zantu::keyShiftSpace);
  f.setShiftFlags(0);
  f.keys({kSpaceWord});
  EXPECT_EQ(zantu::getKey(0), zantu::keySpace);
}

// While Alt is held a key pressed with it reads as Alt, but a character that a program
// put in the buffer (scan code 0, as TOLVAK types its macro) comes through.
TEST(ZantuKeys, AltHeldKeepsCharactersTypedByAProgram) {
  struct Case {
    uint16_t word;
    int16_t key;
  };
  // charWord leaves the high byte 0, so 'T' is 0x0054 and survives Alt. 0x1E61 carries the
  // character 'a' too, but its scan code 0x1E makes it read as Alt.
  const Case cases[] = {
      {charWord('T'), 'T'},    {charWord('\\'), '\\'},   {0x1E61, zantu::keyAlt},
      {0x1E00, zantu::keyAlt}, {kUpWord, zantu::keyAlt}, {kEnterWord, zantu::keyAlt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    InputFixture f;
    f.setShiftFlags(0x08);
    f.pc.keyboard->store(c.word);
    EXPECT_EQ(zantu::getKey(0), c.key);
    EXPECT_EQ(zantu::pollKey(), zantu::keyNone) << "the key was taken";
  }
}

// Resting on a file with a note opens the preview after four ticks; Del dismisses it
// and is never returned, after which Ins means no command.
TEST(ZantuKeys, PreviewOpensDelDismissesInsBecomesNoCommand) {
  InputFixture f;
  zantu::NotePreviewState& preview = f.data().input.preview;
  preview.hasNote = -1;
  // Six ticks pass in one wait, beyond the four the preview needs, before Del arrives in a later
  // one. With Del first there would be no open preview to dismiss. The single getKey call consumes
  // both keys.
  f.then([&] { f.pc.machine.advanceTicks(6); });
  f.keys({kDelWord, kInsWord});
  EXPECT_EQ(zantu::getKey(-1), zantu::keyInsDismissed);
  EXPECT_EQ(preview.titleLoads, 1u);
  EXPECT_EQ(preview.opens, 1u);
  EXPECT_EQ(preview.closes, 1u);

  // A fresh call starts with a fresh preview state; leaving closes the window.
  preview.titleSlot = 1;  // the browser publishes the slot of a cached title
  f.then([&] { f.pc.machine.advanceTicks(6); });
  f.keys({kInsWord});
  EXPECT_EQ(zantu::getKey(-1), zantu::keyIns);
  // The counters run on from the first call, so 2 means one more open and one more close. No Del
  // came this time, so Ins keeps its ordinary meaning.
  EXPECT_EQ(preview.opens, 2u);
  EXPECT_EQ(preview.closes, 2u);
  EXPECT_EQ(preview.titleLoads, 1u);  // the title was in the cache by then
}

TEST(ZantuKeys, DelWithoutPreviewIsSwallowedOnlyInTheFileList) {
  InputFixture f;
  // hasNote is left unset, so no preview can open. With argument -1 Del is dropped and the wait
  // goes on to 'x'; with 0 the same key is returned and recorded as the last extended key.
  f.keys({kDelWord, charWord('x')});
  EXPECT_EQ(zantu::getKey(-1), 'x');
  EXPECT_EQ(f.data().input.preview.opens, 0u);
  f.keys({kDelWord});
  EXPECT_EQ(zantu::getKey(0), zantu::keyDel);
  EXPECT_EQ(f.data().input.lastExtendedKey, zantu::keyDel);
}

TEST(ZantuKeys, PreviewStillOpensAfterMidnight) {
  InputFixture f;
  // Low word, then high word: the count becomes 0x001800AE, two ticks short of 0x1800B0, where the
  // BIOS count starts again at midnight. The four ticks below therefore cross the reset while
  // getKey is waiting.
  bios::setWord(f.memory(), bios::kTickCount, 0x00AE);
  bios::setWord(f.memory(), bios::kTickCount + 2, 0x0018);
  f.data().input.preview.hasNote = -1;
  f.then([&] { f.pc.machine.advanceTicks(4); });  // the count wraps to 0
  f.then([&] { f.pc.machine.advanceTicks(6); });
  // Checked inside the wait, before Esc is stored, so the preview must have opened from elapsed
  // time alone.
  f.then([&] {
    EXPECT_EQ(f.data().input.preview.opens, 1u);
    f.pc.keyboard->store(kEscWord);
  });
  EXPECT_EQ(zantu::getKey(-1), zantu::keyEsc);
}

struct MouseCase {
  const char* name;
  int y;
  uint8_t buttons;
  // Preset as the last extended key, which the right button repeats; 0 stands for none so far.
  int16_t lastExtended;
  int16_t expected;
};

TEST(ZantuKeys, MouseStandsForKeys) {
  const MouseCase cases[] = {
      {"left button", 96, 1, 0, zantu::keyEnter},
      {"right button repeats the last cursor key", 96, 2, zantu::keyPgDn, zantu::keyPgDn},
      {"moved up", 80, 0, 0, zantu::keyUp},
      {"moved down", 120, 1, 0, zantu::keyDown},  // movement overrides the button
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputFixture f(true);
    f.data().input.lastExtendedKey = c.lastExtended;
    // Starts the pointer off centre, so the position checked in the first wait shows that getKey
    // itself moved it.
    f.pc.mouse->moveTo(10, 10);
    f.then([&] {
      EXPECT_EQ(f.pc.mouse->x(), 320);  // recentred
      EXPECT_EQ(f.pc.mouse->y(), 96);
      // Only y differs from the centre: 80 is 16 above 96 and gives Up, 120 is 24 below and gives
      // Down, and 96 leaves the buttons to decide.
      f.pc.mouse->moveTo(320, c.y);
      f.pc.mouse->setButtons(c.buttons);
      f.pc.machine.advanceTicks(1);
    });
    EXPECT_EQ(zantu::getKey(0), c.expected);
  }
}

TEST(ZantuKeys, RightButtonBeforeAnyCursorKeyGivesNothingAndKeyboardComesFirst) {
  InputFixture f(true);
  f.then([&] {
    f.pc.mouse->setButtons(2);
    f.pc.machine.advanceTicks(1);
  });
  f.then([&] { f.pc.keyboard->store(charWord('q')); });
  EXPECT_EQ(zantu::getKey(0), 'q');
  // Button and key turn up in the same wait. Left alone, the button would have given Enter, so 'k'
  // shows that the keyboard wins.
  f.then([&] {
    f.pc.mouse->setButtons(1);
    f.pc.keyboard->store(charWord('k'));
    f.pc.machine.advanceTicks(1);
  });
  EXPECT_EQ(zantu::getKey(0), 'k');
}

// A menu of items at row 5; the keys it reads, what it returns, the bar it remembers.
struct MenuCase {
  const char* name;
  // Handed to runMenu through its key argument; in these cases the check-lists use 1 and the
  // command menus 0.
  int16_t mode;
  std::vector<const char*> items;
  std::vector<uint16_t> keys;
  int16_t resumeBefore;
  // Items count from 1; 0 means the menu was left with Esc.
  int16_t expected;
  int16_t resumeAfter;
};

const std::vector<const char*> kCommands = {" Copy   ", " Move   ", " Delete ", " Mark   "};
// The blank fourth entry is the separator: three Downs from item 1 go 2, 3, 5, and one Up from 5
// lands on 3.
const std::vector<const char*> kSortBy = {" Name      ", " Extension ", " Date      ",
                                          "           ", " Lowest    ", " Sort      "};

TEST(ZantuMenu, KeysChooseItems) {
  const MenuCase cases[] = {
      {"no wrap at the bottom",
       0,
       kCommands,
       {kDownWord, kDownWord, kDownWord, kDownWord, kEnterWord},
       0,
       4,
       0},
      {"no wrap at the top", 0, kCommands, {kUpWord, kEnterWord}, 0, 1, 0},
      {"hot letter", 0, kCommands, {charWord('D')}, 0, 3, 0},
      {"lower-case hot letter", 0, kCommands, {charWord('m')}, 0, 2, 0},
      {"digits and codes of 128 and more are ignored",
       0,
       kCommands,
       {charWord('1'), 0x00E9, kEnterWord},
       0,
       1,
       0},
      {"first of two equal letters", 0, {" Move ", " Mark ", " More "}, {charWord('M')}, 0, 1, 0},
      {"Space does nothing in a command menu",
       0,
       kCommands,
       {kSpaceWord, kDownWord, kEnterWord},
       0,
       2,
       0},
      {"Esc", 0, kCommands, {kDownWord, kEscWord}, 0, 0, 0},
      {"separator skipped going down",
       1,
       kSortBy,
       {kDownWord, kDownWord, kDownWord, kEnterWord},
       0,
       5,
       0},
      {"separator skipped going up", 1, kSortBy, {kUpWord, kEnterWord}, 5, 3, 0},
      {"Space returns the item and remembers it", 1, kSortBy, {kDownWord, kSpaceWord}, 0, 2, 2},
      {"a hot letter in a check-list remembers it", 1, kSortBy, {charWord('s')}, 0, 6, 6},
      {"the bar reopens on the remembered item", 1, kSortBy, {kEnterWord}, 5, 5, 0},
      {"Esc clears the remembered item", 1, kSortBy, {kEscWord}, 5, 0, 0},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputFixture f;
    for (size_t k = 0; k < c.items.size(); ++k) zantu::menuItem(k + 1).assign(c.items[k]);
    zantu::boxSpec() = zantu::BoxSpec{5, 10, 16, static_cast<int16_t>(c.items.size()), 1};
    f.data().input.menuResumeItem = c.resumeBefore;
    // keys() takes an initializer list, which a vector cannot be converted to, so the words are
    // queued one by one.
    for (uint16_t word : c.keys) f.keys({word});
    // runMenu reads the mode from this variable and writes the last key back into it, so each run
    // needs it set again.
    int16_t key = c.mode;
    EXPECT_EQ(zantu::runMenu(key), c.expected);
    EXPECT_EQ(f.data().input.menuResumeItem, c.resumeAfter);
    EXPECT_TRUE(f.events.empty()) << "keys left unread";
  }
}

TEST(ZantuMenu, AltIsIgnoredAndTheLastKeyIsReturned) {
  InputFixture f;
  for (size_t k = 0; k < kCommands.size(); ++k) zantu::menuItem(k + 1).assign(kCommands[k]);
  zantu::boxSpec() = zantu::BoxSpec{5, 10, 12, 4, 0};
  // Alt gets a wait of its own, and the flag is cleared before Down is stored; otherwise Down
  // would read as Alt and the bar would stay put.
  f.then([&] { f.setShiftFlags(0x08); });
  f.then([&] {
    f.setShiftFlags(0);
    f.pc.keyboard->store(kDownWord);
  });
  f.keys({kEnterWord});
  int16_t key = zantu::menuPlain;
  EXPECT_EQ(zantu::runMenu(key), 2);
  EXPECT_EQ(key, zantu::keyEnter);
  // Style 0: items in the inverse colour, the bar in the normal one.
  EXPECT_EQ(f.cell(0xB800, 6, 12) >> 8, 0x71);
  // The box's top border is on row 5, so item 1 is on row 6 and item 2, where Down put the bar, on
  // row 7.
  EXPECT_EQ(f.cell(0xB800, 7, 12) >> 8, 0x17);
  EXPECT_EQ(f.chars(0xB800, 7, 12, 8), " Move   ");
}

TEST(ZantuMessageBox, LinesShownThenBlanked) {
  InputFixture f;
  zantu::setMessageLine(2, "File not found");
  zantu::setMessageLine(5, "Type any key to continue and this text runs on past the width");
  f.keys({charWord('z')});
  EXPECT_EQ(zantu::messageBox(-1), 'z');
  EXPECT_EQ(f.chars(0xB800, 14, 14, 14), "File not found");
  EXPECT_EQ(f.chars(0xB800, 17, 14, 46),
            std::string("Type any key to continue and this text runs on"));
  EXPECT_EQ(f.chars(0xB800, 17, 60, 2), " \xBA");  // cut at 46
  EXPECT_EQ(f.cell(0xB800, 12, 12) & 0xFF, 0xC9);
  EXPECT_EQ(f.cell(0xB800, 14, 14) >> 8, 0x17);
  // Blanking fills a line with 46 spaces instead of making it empty, so old text cannot show up in
  // the next box.
  for (uint16_t n = 1; n <= 5; ++n) EXPECT_EQ(zantu::textLine(n).length(), 46);
  EXPECT_EQ(zantu::textLine(2)[0], ' ');

  zantu::setMessageLine(1, "Enter the new name");
  // Nothing is queued here: if the box did wait, the fixture would throw a Fault after 100000 idle
  // turns.
  EXPECT_EQ(zantu::inverseMessageBox(0), 0);  // no wait: reads no key
  EXPECT_EQ(f.chars(0xB800, 14, 24, 18), "Enter the new name");
  EXPECT_EQ(f.cell(0xB800, 14, 24) >> 8, 0x71);
  EXPECT_EQ(zantu::textLine(1)[0], ' ');
}

}  // namespace
