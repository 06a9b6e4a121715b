#include "screen/input.h"

#include "platform/bios_area.h"
#include "platform/platform.h"
#include "resident/program_data.h"
#include "resident/startup.h"
#include "screen/screen.h"

namespace zantu {

namespace bios_area = platform::bios_area;

namespace {

constexpr uint8_t shiftKeys = 0x03, altKey = 0x08;
constexpr uint16_t mouseCentreX = 320, mouseCentreY = 96;
// The preview opens after the cursor has rested this many ticks on a file with a note.
constexpr uint32_t previewDelayTicks = 4;

InputState& state() {
  return program().input;
}

uint32_t ticksNow() {
  uint16_t low = platform::peekWord(bios_area::segment, bios_area::tickCount);
  uint16_t high = platform::peekWord(bios_area::segment, bios_area::tickCount + 2);
  return (static_cast<uint32_t>(high) << 16) | low;
}

void mouseCall(platform::Registers& regs) {
  platform::interrupt(0x33, regs);
}

void centreMousePointer() {
  platform::Registers regs{};
  regs.ax = 4;
  regs.cx = mouseCentreX;
  regs.dx = mouseCentreY;
  mouseCall(regs);
}

// The key the mouse stands for: a button, or a vertical movement away from the centre.
int16_t mouseKey() {
  platform::Registers regs{};
  regs.ax = 3;
  mouseCall(regs);
  int16_t key = keyNone;
  // Later tests override earlier ones: the right button wins over the left, and movement over
  // both. getKey centres the pointer on entry, so row 96 means unmoved, 95 or less gives keyUp and
  // 97 or more keyDown.
  if (regs.bx & 1) key = keyEnter;
  if (regs.bx & 2) key = state().lastExtendedKey;
  if (regs.dx < mouseCentreY) key = keyUp;
  if (regs.dx > mouseCentreY) key = keyDown;
  return key;
}

// Lives for one getKey call, so a dismissal holds only until that call returns.
struct PreviewProgress {
  bool shown = false;
  bool dismissed = false;
};

void showPreviewIfDue(PreviewProgress& progress, uint32_t start, uint32_t now) {
  NotePreviewState& preview = state().preview;
  // With start at 100 the preview opens at tick 105 at the earliest. The two flags tested next
  // keep later passes of the loop from opening it again.
  if (start + previewDelayTicks >= now || !preview.hasNote) return;
  if (progress.shown || progress.dismissed) return;
  if (preview.titleSlot == 0) loadPreviewTitles();
  openPreviewWindow();
  progress.shown = true;
}

// Del is never returned in the file list: it dismisses the preview. Once dismissed,
// Ins stands for no command, so the editor does not open over a hidden note.
int16_t applyPreviewKeys(int16_t key, PreviewProgress& progress) {
  if (key == keyDel) {
    key = keyNone;
    if (progress.shown) {
      closePreviewWindow();
      progress.shown = false;
      progress.dismissed = true;
    }
  }
  if (key == keyIns && progress.dismissed) key = keyInsDismissed;
  return key;
}

// While Alt is held every key reads as Alt, except a character whose scan code is 0:
// no key was pressed with Alt for it, a program typed it (TOLVAK playing its macro,
// started by Alt+0 and typed while Alt is still down).
int16_t applyShiftState(int16_t key, bool typedByProgram) {
  uint8_t flags = platform::peekByte(bios_area::segment, bios_area::keyboardFlags);
  if ((flags & altKey) && !typedByProgram) return keyAlt;
  if (key == keySpace && (flags & shiftKeys)) return keyShiftSpace;
  return key;
}

// The BIOS key word of the next key, taken from the buffer; 0 when none waits.
uint16_t pollKeyWord() {
  platform::Registers regs{};
  regs.ax = 0x0100;
  platform::interrupt(0x16, regs);
  if (platform::zeroSet(regs)) return 0;
  regs = platform::Registers{};
  platform::interrupt(0x16, regs);
  return regs.ax;
}

// The key code of a BIOS key word: its character, or minus its scan code.
int16_t keyCode(uint16_t word) {
  uint8_t character = platform::lowByte(word);
  if (character != 0) return character;
  return static_cast<int16_t>(-platform::highByte(word));
}

void padToMessageWidth(common::Text& line) {
  line.truncate(messageLineWidth);
  while (line.length() < messageLineWidth) line.append(' ');
}

// The bar moves item by item; in the separator mode it jumps over item 4.
int16_t moveBar(int16_t current, int16_t step, int16_t itemCount, int16_t mode) {
  int16_t next = static_cast<int16_t>(current + step);
  if (next < 1 || next > itemCount) return current;
  // Stepping once more in the same direction clears the separator both ways: 3 goes to 5 on the
  // way down, 5 to 3 on the way up.
  if (mode == menuSeparator && next == 4) next = static_cast<int16_t>(next + step);
  return next;
}

char hotLetter(const common::Text& item) {
  for (uint16_t i = 0; i < item.length(); ++i) {
    if (item[i] >= 'A' && item[i] <= 'Z') return item[i];
  }
  return 0;
}

int16_t itemWithHotLetter(int16_t key, int16_t itemCount) {
  // Item letters are compared as capitals, so 'q' (113) becomes 'Q' (81). When two items share a
  // letter, the lower-numbered one wins.
  char letter = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
  for (int16_t k = 1; k <= itemCount; ++k) {
    if (hotLetter(menuItem(static_cast<uint16_t>(k))) == letter) return k;
  }
  return 0;
}

int16_t showMessageBox(int16_t waitFlag, const BoxSpec& placement, uint16_t attr) {
  BoxSpec& box = boxSpec();
  box = placement;
  drawBox(box);
  for (uint16_t n = 1; n <= messageLineCount; ++n) {
    // The text must follow drawBox, which fills the interior with spaces. A box at column 12, 50
    // wide, has its borders at 12 and 61; its 46 characters take columns 14 to 59.
    putText(textLine(n), static_cast<int16_t>(box.row + n), static_cast<int16_t>(box.col + 2),
            attr);
  }
  int16_t key = waitFlag ? getKey(0) : keyNone;
  // Callers fill just the lines they need and count on the others being blank from the last box.
  for (uint16_t n = 1; n <= messageLineCount; ++n) setMessageLine(n, "");
  return key;
}

}  // namespace

int16_t pollKey() {
  return keyCode(pollKeyWord());
}

int16_t getKey(int16_t previewFlag) {
  if (mousePresent()) centreMousePointer();
  uint32_t start = ticksNow();
  PreviewProgress progress;
  int16_t key = keyNone;
  for (;;) {
    uint32_t now = ticksNow();
    if (now < start) start = now;  // midnight passed
    if (previewFlag) showPreviewIfDue(progress, start, now);
    uint16_t word = pollKeyWord();
    key = keyCode(word);
    if (previewFlag) key = applyPreviewKeys(key, progress);
    key = applyShiftState(key, key > 0 && platform::highByte(word) == 0);
    if (key != keyNone) break;
    if (mousePresent() && now > start) {
      key = mouseKey();
      if (key != keyNone) break;
    }
  }
  if (key < 0) state().lastExtendedKey = key;
  if (progress.shown) closePreviewWindow();
  return key;
}

common::Text& menuItem(uint16_t k) {
  return state().menuItems[k - 1];
}

int16_t runMenu(int16_t& key) {
  // key carries the mode in and the keystroke out, so the mode must be saved before the loop
  // overwrites it.
  int16_t mode = key;
  BoxSpec& box = boxSpec();
  int16_t itemCount = box.height;
  int16_t itemRow = box.row;
  int16_t itemCol = static_cast<int16_t>(box.col + 2);
  // Items take the colour drawBox gives the interior for this style, and the bar takes the
  // opposite one.
  uint16_t itemAttr = box.style != 0 ? normalAttr() : inverseAttr();
  uint16_t barAttr = box.style != 0 ? inverseAttr() : normalAttr();
  drawBox(box);
  int16_t current = state().menuResumeItem != 0 ? state().menuResumeItem : 1;
  auto draw = [&](int16_t k, uint16_t attr) {
    putText(menuItem(static_cast<uint16_t>(k)), static_cast<int16_t>(itemRow + k), itemCol, attr);
  };
  for (int16_t k = 1; k <= itemCount; ++k) draw(k, itemAttr);
  for (;;) {
    draw(current, barAttr);
    key = getKey(0);
    if (key == keyUp || key == keyDown) {
      draw(current, itemAttr);
      current = moveBar(current, key == keyUp ? -1 : 1, itemCount, mode);
    } else if (key == keyEsc) {
      state().menuResumeItem = 0;
      return 0;
    } else if (key == keyEnter) {
      state().menuResumeItem = 0;
      return current;
    } else if (key == keySpace && mode != menuPlain) {
      // Space keeps the position, so a caller that shows the list again finds the bar on the same
      // item; Enter and Esc reset it to item 1.
      state().menuResumeItem = current;
      return current;
    } else if (key >= 'A' && key <= 127) {
      int16_t found = itemWithHotLetter(key, itemCount);
      if (found != 0) {
        draw(current, itemAttr);
        draw(found, barAttr);
        if (mode != menuPlain) state().menuResumeItem = found;
        return found;
      }
    }
  }
}

void setMessageLine(uint16_t n, const common::Text& text) {
  common::Text& line = textLine(n);
  line = text;
  padToMessageWidth(line);
}

void setMessageLine(uint16_t n, const char* text) {
  common::Text& line = textLine(n);
  line.assign(text);
  padToMessageWidth(line);
}

int16_t messageBox(int16_t waitFlag) {
  return showMessageBox(waitFlag, BoxSpec{12, 12, 50, 5, 1}, normalAttr());
}

int16_t inverseMessageBox(int16_t waitFlag) {
  return showMessageBox(waitFlag, BoxSpec{13, 22, 50, 5, 0}, inverseAttr());
}

void failureBox(const common::Text& line2, const common::Text& line4, bool inverse) {
  beep();
  setMessageLine(2, line2);
  setMessageLine(4, line4);
  setMessageLine(5, textLine(lineContinue));
  if (inverse) {
    inverseMessageBox(-1);
  } else {
    messageBox(-1);
  }
}

}  // namespace zantu
