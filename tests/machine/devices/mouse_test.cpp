#include "machine/devices/mouse.h"

#include <gtest/gtest.h>

#include "machine/core/pc.h"

namespace {

using machine::Pc;
using machine::PcOptions;
using platform::Registers;

Registers int33(Pc& pc, uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
  Registers regs{};
  regs.ax = ax;
  regs.cx = cx;
  regs.dx = dx;
  pc.machine.interrupt(0x33, regs);
  return regs;
}

PcOptions withMouse(bool mouse) {
  PcOptions options;
  options.mouse = mouse;
  return options;
}

TEST(MouseDriver, AbsentLeavesTheVectorEmpty) {
  Pc pc(withMouse(false));
  EXPECT_EQ(pc.mouse, nullptr);
  EXPECT_EQ(pc.machine.memory().read16(0xCE), 0);
  EXPECT_EQ(pc.machine.memory().read16(0xCC), 0);
  Registers regs{};
  EXPECT_THROW(pc.machine.interrupt(0x33, regs), machine::Fault);
}

TEST(MouseDriver, ResetReportsTwoButtonsAndCentres) {
  Pc pc(withMouse(true));
  ASSERT_NE(pc.mouse, nullptr);
  EXPECT_NE(pc.machine.memory().read16(0xCE), 0);
  pc.mouse->moveTo(10, 10);
  Registers reset = int33(pc, 0x0000);
  EXPECT_EQ(reset.ax, 0xFFFF);
  EXPECT_EQ(reset.bx, 2);
  Registers where = int33(pc, 0x0003);
  EXPECT_EQ(where.cx, 320);
  EXPECT_EQ(where.dx, 96);  // the middle of the screen, on a text row
  EXPECT_FALSE(pc.mouse->pointerVisible());
}

TEST(MouseDriver, PositionInTextCellsAndButtons) {
  Pc pc(withMouse(true));
  int33(pc, 0x0000);
  struct Case {
    int x, y;
    uint16_t cx, dx;
  };
  const Case table[] = {
      {83, 45, 80, 40},      // inside cell (10, 5): reported at its corner
      {639, 199, 632, 192},  // bottom-right cell
      {900, -5, 632, 0},     // clamped to the screen
  };
  for (const Case& c : table) {
    pc.mouse->moveTo(c.x, c.y);
    Registers got = int33(pc, 0x0003);
    EXPECT_EQ(got.cx, c.cx) << c.x;
    EXPECT_EQ(got.dx, c.dx) << c.y;
  }
  pc.mouse->moveToCell(40, 12);
  pc.mouse->setButtons(1);
  Registers got = int33(pc, 0x0003);
  EXPECT_EQ(got.bx, 1);
  EXPECT_EQ(got.cx, 320);
  EXPECT_EQ(got.dx, 96);
  pc.mouse->setButtons(2);
  EXPECT_EQ(int33(pc, 0x0003).bx, 2);
  pc.mouse->setButtons(0);
  EXPECT_EQ(int33(pc, 0x0003).bx, 0);

  int33(pc, 0x0004, 100, 50);  // set position, then read it back
  got = int33(pc, 0x0003);
  EXPECT_EQ(got.cx, 96);
  EXPECT_EQ(got.dx, 48);
  EXPECT_EQ(pc.mouse->column(), 12);
  EXPECT_EQ(pc.mouse->row(), 6);
}

TEST(MouseDriver, ShowAndHideCount) {
  Pc pc(withMouse(true));
  int33(pc, 0x0000);
  int33(pc, 0x0001);
  EXPECT_TRUE(pc.mouse->pointerVisible());
  int33(pc, 0x0001);  // showing twice does not need two hides
  int33(pc, 0x0002);
  int33(pc, 0x0002);
  int33(pc, 0x0001);
  EXPECT_FALSE(pc.mouse->pointerVisible());  // hidden twice: two shows needed
  int33(pc, 0x0001);
  EXPECT_TRUE(pc.mouse->pointerVisible());
}

// The shown pointer inverts the attribute of its cell; moving or hiding it puts the cell
// back, unless the program wrote over it meanwhile.
TEST(MouseDriver, ShownPointerIsDrawnOnItsCell) {
  Pc pc(withMouse(true));
  machine::Memory& memory = pc.machine.memory();
  auto cell = [&](int column, int row) { return 0xB8000u + (row * 80u + column) * 2; };
  memory.write16(cell(3, 2), 0x1741);
  memory.write16(cell(4, 2), 0x0742);
  int33(pc, 0x0000);
  int33(pc, 0x0004, 3 * 8, 2 * 8);
  EXPECT_EQ(memory.read16(cell(3, 2)), 0x1741) << "hidden: not drawn";
  int33(pc, 0x0001);
  EXPECT_EQ(memory.read16(cell(3, 2)), 0x6041);
  pc.mouse->moveToCell(4, 2);
  EXPECT_EQ(memory.read16(cell(3, 2)), 0x1741);
  EXPECT_EQ(memory.read16(cell(4, 2)), 0x7042);
  memory.write16(cell(4, 2), 0x0758);  // the program writes there
  int33(pc, 0x0002);
  EXPECT_EQ(memory.read16(cell(4, 2)), 0x0758);
  EXPECT_EQ(memory.read16(cell(3, 2)), 0x1741);
}

// In a 50-line text mode the reset takes all 50 rows: the pointer reaches the last one, and
// so does a front end's pointer.
TEST(MouseDriver, ResetInAFiftyLineModeCoversEveryRow) {
  Pc pc(withMouse(true));
  Registers font{};
  font.ax = 0x1202;  // 400 scan lines, then mode 3 and the 8-line font
  font.bx = 0x0030;
  pc.machine.interrupt(0x10, font);
  font = Registers{};
  font.ax = 0x0003;
  pc.machine.interrupt(0x10, font);
  font.ax = 0x1112;
  font.bx = 0;
  pc.machine.interrupt(0x10, font);
  ASSERT_EQ(pc.mouse->screenRows(), 50);
  int33(pc, 0x0000);
  EXPECT_EQ(int33(pc, 0x0003).dx, 200) << "centred on the 50 rows";
  machine::HostPointer pointer(*pc.mouse);
  pointer.moveToCell(0, 49);
  EXPECT_EQ(pc.mouse->row(), 49);
  pointer.moveToCell(0, 60);
  EXPECT_EQ(pc.mouse->row(), 49);
  EXPECT_EQ(int33(pc, 0x0003).dx, 49 * 8);
}

TEST(MouseDriver, PressCountsSinceLastAsked) {
  Pc pc(withMouse(true));
  int33(pc, 0x0000);
  pc.mouse->moveToCell(3, 4);
  pc.mouse->setButtons(1);
  pc.mouse->setButtons(0);
  pc.mouse->setButtons(1);
  Registers regs{};
  regs.ax = 0x0005;
  regs.bx = 0;
  pc.machine.interrupt(0x33, regs);
  EXPECT_EQ(regs.ax, 1);
  EXPECT_EQ(regs.bx, 2);
  EXPECT_EQ(regs.cx, 24);
  EXPECT_EQ(regs.dx, 32);
  regs.ax = 0x0005;
  regs.bx = 0;
  pc.machine.interrupt(0x33, regs);
  EXPECT_EQ(regs.bx, 0);
}

}  // namespace
