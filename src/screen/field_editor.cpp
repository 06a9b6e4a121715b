#include "screen/field_editor.h"

#include "platform/bios_area.h"
#include "platform/platform.h"
#include "resident/popup_session.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace zantu {

namespace bios_area = platform::bios_area;

namespace {

constexpr uint8_t hiddenCursor = 0x20;
constexpr uint16_t nameLength = 8;

struct Field {
  common::Text& text;
  int16_t row, col;
  uint16_t width;
  uint16_t attr;
  bool nameMode, nameExtensionMode;
  bool insert = true;
  uint16_t cursor = 0;  // p: the cursor stands over character p + 1
  uint16_t dot = 0;     // d: 1-based position of the first dot in narrow fields
};

bool isIn(char c, const char* set) {
  for (; *set; ++set) {
    if (*set == c) return true;
  }
  return false;
}

void show(const Field& field) {
  common::Text shown = field.text;
  shown.truncate(field.width);
  while (shown.length() < field.width) shown.append(' ');
  putText(shown, field.row, field.col, field.attr);
  setTypingCursor(field.insert, cursorBottomLine());
  placeCursor(field.row, static_cast<int16_t>(field.col + field.cursor));
}

// The dot is protected in the name fields (13 columns or fewer).
bool protectedDot(const Field& field, uint16_t index) {
  return field.text[index] == '.' && field.width <= 13 && index < field.text.length();
}

void backspace(Field& field) {
  if (field.cursor == 0 || protectedDot(field, field.cursor - 1)) return;
  field.text.erase(field.cursor - 1);
  --field.cursor;
}

void deleteUnderCursor(Field& field) {
  if (protectedDot(field, field.cursor)) return;
  field.text.erase(field.cursor);
}

void moveRight(Field& field) {
  // A name with its extension: the cursor can reach the dot but not pass it.
  bool stopAtDot = field.nameExtensionMode && field.dot != 0;
  uint16_t limit = stopAtDot ? static_cast<uint16_t>(field.dot - 1) : field.text.length();
  if (field.cursor < limit) ++field.cursor;
}

// Insert mode: with a dot to the right, the character goes into the name part,
// which keeps at most 8 characters; otherwise it goes in at the cursor. What an
// insertion pushes past the field's end is lost.
void insertCharacter(Field& field, char c) {
  field.text.insert(field.cursor, c);
  if (field.width > nameLength && field.dot > field.cursor) {
    uint16_t dotIndex = field.dot;  // the dot moved one place right
    if (dotIndex > nameLength) field.text.erase(nameLength);
  }
  field.text.truncate(field.width);
  ++field.cursor;
}

void overtypeCharacter(Field& field, char c) {
  bool hasDot = field.text.contains(".");
  if (hasDot && field.text[field.cursor] == '.' && field.cursor < field.text.length()) return;
  if (field.cursor >= field.text.length()) field.text.append(' ');
  field.text.set(field.cursor, c);
  ++field.cursor;
}

void typeCharacter(Field& field, char c) {
  if (field.width < 40 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (isIn(c, refusedCharacters) || (field.width < 24 && isIn(c, refusedInNarrowFields))) {
    beep();
    return;
  }
  if (field.cursor >= field.width) return;
  if (field.insert) {
    insertCharacter(field, c);
  } else {
    overtypeCharacter(field, c);
  }
  if (field.nameExtensionMode && field.cursor > nameLength) field.cursor = nameLength;
}

}  // namespace

int16_t editField(common::Text& text, int16_t row, int16_t col, int16_t& width, uint16_t attr) {
  bool nameMode = width == fieldName;
  bool nameExtensionMode = width == fieldNameExtension;
  if (nameMode) width = 8;
  if (nameExtensionMode) width = 12;
  Field field{text, row, col, static_cast<uint16_t>(width), attr, nameMode, nameExtensionMode};
  text.truncate(field.width);
  int16_t key = keyNone;
  for (;;) {
    field.dot = field.width < 24 ? text.find(".") : 0;
    show(field);
    key = getKey(0);
    if (key == keyEnter || key == keyEsc) break;
    if ((key == keyUp || key == keyDown) && field.width > 12 && field.width < 40) break;
    if (key == keyBackspace && field.cursor == 0 && nameMode) break;
    if (key == keyIns) {
      field.insert = !field.insert;
    } else if (key == keyBackspace) {
      backspace(field);
    } else if (key == keyDel) {
      deleteUnderCursor(field);
    } else if (key == keyLeft) {
      if (field.cursor > 0) --field.cursor;
    } else if (key == keyRight) {
      moveRight(field);
    } else if (key >= 32 && key <= 126) {
      typeCharacter(field, static_cast<char>(key));
    }
  }
  setCursorShape(hiddenCursor, 0);
  return key;
}

}  // namespace zantu
