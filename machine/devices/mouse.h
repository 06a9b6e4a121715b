// The mouse driver (INT 33h) with a two-button mouse. Front ends move the pointer
// and press the buttons; programs read them through the driver's functions. The
// driver works in its virtual screen of 640 × 200 pixels (8 more a row for each row of
// a 43- or 50-line text mode, as the reset finds it); in text modes it reports
// positions in whole cells (8 pixels a column at 80 columns, 16 at 40; 8 a row).
// While shown in a text mode, the pointer is drawn into video memory as drivers do:
// the cell under it with its attribute inverted (AND 77FFh, XOR 7700h), put back as it
// was when the pointer moves or is hidden.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/core/machine.h"

namespace machine {

// The members of MouseDriver that change while the PC runs (the pointer, its range
// and shape, the buttons and their history), kept apart so that a snapshot of the PC
// can copy them in one.
struct MouseDriverState {
  static constexpr int kWidth = 640, kHeight = 200;

  struct ButtonHistory {
    uint16_t presses = 0, releases = 0;
    int pressX = 0, pressY = 0, releaseX = 0, releaseY = 0;
  };

  // The cell the pointer is drawn on, what was there, and what the pointer made of it.
  struct DrawnPointer {
    uint32_t address;
    uint16_t under, drawn;
  };

  FarPointer entry_{};
  int x_ = kWidth / 2, y_ = kHeight / 2;
  int minX_ = 0, maxX_ = kWidth - 1, minY_ = 0, maxY_ = kHeight - 1;
  uint8_t buttons_ = 0;
  int showCount_ = -1;
  ButtonHistory history_[2];
  int mickeyX_ = 0, mickeyY_ = 0;
  std::optional<DrawnPointer> drawn_;
};

class MouseDriver : private MouseDriverState {
 public:
  using MouseDriverState::kHeight;
  using MouseDriverState::kWidth;
  using State = MouseDriverState;
  const State& state() const { return *this; }
  void restore(const State& saved) { static_cast<State&>(*this) = saved; }

  // Installs INT 33h in the ROM segment. A PC without a mouse constructs no driver and
  // leaves the vector at 0000:0000 (see removeVector).
  explicit MouseDriver(Machine& machine);
  MouseDriver(const MouseDriver&) = delete;
  MouseDriver& operator=(const MouseDriver&) = delete;

  // What a PC without a mouse driver has: INT 33h pointing to 0000:0000.
  static void removeVector(Machine& machine);

  FarPointer entry() const { return entry_; }
  void service(Registers& regs);

  // Front ends. Positions are clamped to the range the program set (function 07h/08h).
  void moveTo(int pixelX, int pixelY);
  void moveToCell(int column, int row);  // 0-based text cell
  void setButtons(uint8_t mask);         // bit 0 left, bit 1 right

  // What the driver reports (text modes: cell-aligned) and shows.
  int x() const;
  int y() const;
  uint8_t buttons() const { return buttons_; }
  bool pointerVisible() const { return showCount_ >= 0; }
  int column() const { return x() / cellWidth(); }
  int row() const { return y() / 8; }
  // The rows of the text screen: 25, or 43 or 50 as the BIOS data area records them.
  int screenRows() const;

 private:
  bool textMode() const;
  int cellWidth() const;
  void reset();
  void clamp();
  // Takes the pointer off the screen, and draws it again where it is when it is shown.
  void redraw();

  Machine& machine_;
};

// The pointer of a front end (the terminal's, a script's) over the text screen (80 × 25,
// or up to 50 rows),
// and the buttons pressed with it. While the program shows the driver's pointer, that
// pointer follows this one cell for cell; while the program hides it (and reads its
// movement instead), each move or wheel step moves the driver's pointer by as much.
class HostPointer {
 public:
  static constexpr int kColumns = 80, kRows = 50;  // the most a text screen has
  enum Button { kLeft = 0, kRight = 1, kMiddle = 2 };

  explicit HostPointer(MouseDriver& driver) : driver_(driver) {}

  // 0-based cell, clamped to the screen's rows as they are now.
  void moveToCell(int column, int row);
  // One step of the wheel: up (-1) or down (+1), eight pixels of the hidden pointer.
  void wheel(int direction);
  void setButton(Button button, bool down);

  bool placed() const { return placed_; }
  int column() const { return column_; }
  int row() const { return row_; }

 private:
  MouseDriver& driver_;
  bool placed_ = false;
  int column_ = 0, row_ = 0;
  uint8_t buttons_ = 0;  // bit 0 left, bit 1 right, bit 2 middle (the driver has two)
};

}  // namespace machine
