/*
 * Keeps one pointer position in virtual pixels, which front ends change through moveTo and
 * setButtons and programs read or change through INT 33h. Changes of position or range go through
 * clamp, which ends in redraw, so the inverted cell in video memory follows the state. Movement is
 * also summed as mickeys, and button changes are logged until a program collects them. HostPointer
 * sits on top and turns a front end's cells into absolute or relative moves, depending on whether
 * the program shows the pointer.
 */
#include "machine/devices/mouse.h"

#include <algorithm>
#include <utility>

#include "machine/bios/bios_data.h"

namespace machine {

MouseDriver::MouseDriver(Machine& machine) : machine_(machine) {
  // The handler captures this, so interrupts work on this very object, which cannot be copied.
  entry_ =
      machine_.installRom("mouse driver (INT 33h)", [this](Registers& regs) { service(regs); });
  machine_.setVector(0x33, entry_);
}

void MouseDriver::removeVector(Machine& machine) {
  machine.setVector(0x33, {0, 0});
}

bool MouseDriver::textMode() const {
  uint8_t mode = bios::byte(machine_.memory(), bios::kVideoMode);
  return mode <= 3 || mode == 7;
}

int MouseDriver::cellWidth() const {
  uint8_t mode = bios::byte(machine_.memory(), bios::kVideoMode);
  return mode <= 1 ? 16 : 8;
}

int MouseDriver::screenRows() const {
  if (!textMode()) return 25;
  int recorded = bios::byte(machine_.memory(), bios::kRowsLessOne) + 1;
  // A recorded 0 gives 1 row and falls back to 25; 49 gives 50.
  return recorded > 25 && recorded <= 50 ? recorded : 25;
}

int MouseDriver::x() const {
  // Rounds down to the cell's left edge: 330 reads as 328 at 80 columns and 320 at 40. x_ itself
  // keeps the exact pixel.
  return textMode() ? x_ - x_ % cellWidth() : x_;
}

int MouseDriver::y() const {
  return textMode() ? y_ - y_ % 8 : y_;
}

void MouseDriver::clamp() {
  // std::clamp needs low <= high, which functions 07h and 08h ensure by swapping.
  x_ = std::clamp(x_, minX_, maxX_);
  y_ = std::clamp(y_, minY_, maxY_);
  redraw();
}

void MouseDriver::redraw() {
  Memory& memory = machine_.memory();
  // A program that wrote over the pointer's cell keeps what it wrote.
  if (drawn_ && memory.read16(drawn_->address) == drawn_->drawn) {
    memory.write16(drawn_->address, drawn_->under);
  }
  drawn_.reset();
  if (!pointerVisible() || !textMode()) return;
  uint8_t mode = bios::byte(memory, bios::kVideoMode);
  uint32_t base = mode == 7 ? 0xB0000 : 0xB8000;
  // At pixel 320,100 with 80 columns this is row 12, column 40: cell 1000, byte offset 7D0h from
  // the page start.
  uint32_t cell = static_cast<uint32_t>(row()) * bios::word(memory, bios::kColumns) + column();
  uint32_t address = base + bios::word(memory, bios::kPageStart) + cell * 2;
  uint16_t under = memory.read16(address);
  // 0741h becomes 7041h: the character stays and the colours swap.
  auto drawn = static_cast<uint16_t>((under & 0x77FF) ^ 0x7700);
  memory.write16(address, drawn);
  drawn_ = DrawnPointer{address, under, drawn};
}

void MouseDriver::moveTo(int pixelX, int pixelY) {
  int oldX = x_, oldY = y_;
  x_ = pixelX;
  y_ = pixelY;
  // Clamping comes before the mickeys are counted, so a move from 636 to 650 with a limit of 639
  // adds only 3.
  clamp();
  // The default ratio: 8 mickeys per 8 pixels across, 16 per 8 pixels down.
  mickeyX_ += x_ - oldX;
  mickeyY_ += (y_ - oldY) * 2;
}

void MouseDriver::moveToCell(int column, int row) {
  moveTo(column * cellWidth(), row * 8);
}

void MouseDriver::setButtons(uint8_t mask) {
  mask &= 3;
  for (int button = 0; button < 2; ++button) {
    bool was = (buttons_ >> button) & 1, is = (mask >> button) & 1;
    ButtonHistory& history = history_[button];
    // Only a change of state is logged, at the position programs would read; repeating the same
    // mask adds nothing.
    if (!was && is) {
      ++history.presses;
      history.pressX = x();
      history.pressY = y();
    } else if (was && !is) {
      ++history.releases;
      history.releaseX = x();
      history.releaseY = y();
    }
  }
  buttons_ = mask;
}

void MouseDriver::reset() {
  minX_ = 0;
  maxX_ = kWidth - 1;
  minY_ = 0;
  int height = screenRows() * 8;
  maxY_ = height - 1;
  x_ = kWidth / 2;
  y_ = height / 2;
  // One show call brings -1 to 0. The held buttons are not cleared, and drawn_ is left for redraw
  // to restore the cell.
  showCount_ = -1;
  for (ButtonHistory& history : history_) history = ButtonHistory{};
  mickeyX_ = mickeyY_ = 0;
  redraw();
}

void MouseDriver::service(Registers& regs) {
  auto word = [](int value) { return static_cast<uint16_t>(value); };
  auto signedWord = [](uint16_t value) { return static_cast<int>(static_cast<int16_t>(value)); };
  switch (regs.ax) {
    case 0x00:  // reset: mouse present, two buttons
    case 0x21:  // software reset
      reset();
      regs.ax = 0xFFFF;
      regs.bx = 2;
      break;
    case 0x01:  // show: the pointer appears when the counter comes back to 0
      if (showCount_ < 0) ++showCount_;
      redraw();
      break;
    case 0x02:  // hide
      // Hides nest: after two of them, two shows are needed.
      --showCount_;
      redraw();
      break;
    case 0x03:
      regs.bx = buttons_;
      regs.cx = word(x());
      regs.dx = word(y());
      break;
    case 0x04:
      x_ = signedWord(regs.cx);
      y_ = signedWord(regs.dx);
      clamp();
      break;
    case 0x05:
    case 0x06: {
      if (regs.bx > 1) {
        regs.ax = buttons_;
        regs.bx = regs.cx = regs.dx = 0;
        break;
      }
      ButtonHistory& history = history_[regs.bx];
      // Taken before AX is overwritten with the button state. Reading clears the chosen count but
      // leaves its position.
      bool press = regs.ax == 0x05;
      regs.ax = buttons_;
      regs.bx = press ? history.presses : history.releases;
      regs.cx = word(press ? history.pressX : history.releaseX);
      regs.dx = word(press ? history.pressY : history.releaseY);
      (press ? history.presses : history.releases) = 0;
      break;
    }
    case 0x07:
    case 0x08: {
      int low = signedWord(regs.cx), high = signedWord(regs.dx);
      if (low > high) std::swap(low, high);
      if (regs.ax == 0x07) {
        minX_ = low;
        maxX_ = high;
      } else {
        minY_ = low;
        maxY_ = high;
      }
      clamp();
      break;
    }
    case 0x0B:
      // Negative movement goes out in two's complement, -5 as FFFBh, and the sums start again from
      // 0.
      regs.cx = word(mickeyX_);
      regs.dx = word(mickeyY_);
      mickeyX_ = mickeyY_ = 0;
      break;
    default:
      break;
  }
}

void HostPointer::moveToCell(int column, int row) {
  column = std::clamp(column, 0, kColumns - 1);
  row = std::clamp(row, 0, driver_.screenRows() - 1);
  // The first placement is absolute because there is no earlier cell to measure from.
  if (driver_.pointerVisible() || !placed_) {
    driver_.moveToCell(column, row);
  } else {
    constexpr int kCellWidth = MouseDriver::kWidth / kColumns;
    // Going from column 10 to 13 adds 24 pixels to wherever the program last put the pointer.
    driver_.moveTo(driver_.x() + (column - column_) * kCellWidth, driver_.y() + (row - row_) * 8);
  }
  placed_ = true;
  column_ = column;
  row_ = row;
}

void HostPointer::wheel(int direction) {
  // column_ and row_ stay as they are, so the next cell move is still measured from the last cell.
  if (!driver_.pointerVisible())
    driver_.moveTo(driver_.x(), driver_.y() + (direction < 0 ? -8 : 8));
}

void HostPointer::setButton(Button button, bool down) {
  auto bit = static_cast<uint8_t>(1 << button);
  buttons_ = static_cast<uint8_t>(down ? buttons_ | bit : buttons_ & ~bit);
  // The middle button stays in buttons_ but is masked off here.
  driver_.setButtons(static_cast<uint8_t>(buttons_ & 3));
}

}  // namespace machine
