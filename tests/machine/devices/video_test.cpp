/*
 * Tests the display adapters through what a program can reach: INT 10h calls, the status and
 * control ports, the BIOS data area and video memory. Each Rig is a fresh machine with one
 * adapter, on which a test makes calls and then reads back cells, registers or BIOS fields. Where
 * the picture itself matters, readScreen turns the same memory into the view a display would show.
 * Much of the checking compares adapters, because a call that one card honours has to leave
 * another unchanged.
 */
#include "machine/devices/video.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/bios/bios_data.h"
#include "machine/core/machine.h"
#include "machine/devices/screen_reader.h"

namespace {

using machine::Adapter;
using machine::Machine;
using machine::Video;
using platform::Registers;
namespace bios = machine::bios;

// The tick handler captures this, so a Rig has to stay where it was built and must not be copied
// or moved.
struct Rig {
  explicit Rig(Adapter adapter) : video(machine, adapter) {
    // A beep takes time: the timer ticks that come meanwhile need a handler.
    machine.setVector(0x08,
                      machine.installRom("tick", [this](Registers&) { machine.out(0x20, 0x20); }));
  }
  // Registers not passed are zero, which for many calls means page 0. The returned copy shows
  // which registers the call changed.
  Registers int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers regs{};
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    machine.interrupt(0x10, regs);
    return regs;
  }
  // Takes the page's own segment and assumes 80 columns of two bytes: page 1 starts 4096 bytes on,
  // at B900h, and page 7 at BF00h.
  uint16_t cell(uint32_t segment, int row, int column) {
    return machine.memory().read16(segment * 16 + static_cast<uint32_t>(row * 160 + column * 2));
  }
  // Makes each cell tell where it came from after a move: row 7, column 10 holds 0A48h, 'H' with
  // attribute 10. Column 0 has attribute 0, so its cells equal the bare letter.
  void fillScreen() {  // each cell: the row's letter, attribute = column
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        machine.memory().write16(0xB8000 + static_cast<uint32_t>(row * 160 + column * 2),
                                 static_cast<uint16_t>((column << 8) | ('A' + row)));
      }
    }
  }
  // Declared before video, whose constructor takes the machine; the other order would hand it an
  // object not yet built.
  Machine machine;
  Video video;
};

// One card's expected answers. The FFFFh inputs act as markers: a register still holding its input
// value means that the card's BIOS does not know the call.
struct Identity {
  Adapter adapter;
  uint16_t crtcBase;
  uint16_t displayCodeAx, displayCodeBx;  // after INT 10h AX=1A00h, BX=FFFFh
  uint16_t egaBx, egaCx;                  // after INT 10h AH=12h, BL=10h, CX=FFFFh
  uint16_t equipmentVideo;
  uint8_t rowsLessOne;
  uint16_t characterHeight;
  uint8_t mode;
  uint16_t shape;
};

TEST(VideoAdapters, IdentifyThemselvesAsEachKindOfCard) {
  const Identity table[] = {
      {Adapter::Cga, 0x3D4, 0x1A00, 0xFFFF, 0xFF10, 0xFFFF, 0x20, 0, 0, 3, 0x0607},
      {Adapter::Ega, 0x3D4, 0x1A00, 0xFFFF, 0x0003, 0x0009, 0x20, 24, 14, 3, 0x0607},
      {Adapter::Vga, 0x3D4, 0x1A1A, 0x0008, 0x0003, 0x0009, 0x20, 24, 16, 3, 0x0607},
      {Adapter::Mda, 0x3B4, 0x1A00, 0xFFFF, 0xFF10, 0xFFFF, 0x30, 0, 0, 7, 0x0B0C},
      {Adapter::Hercules, 0x3B4, 0x1A00, 0xFFFF, 0xFF10, 0xFFFF, 0x30, 0, 0, 7, 0x0B0C},
  };
  for (const Identity& want : table) {
    SCOPED_TRACE(machine::adapterName(want.adapter));
    Rig rig(want.adapter);
    const machine::Memory& memory = rig.machine.memory();
    EXPECT_EQ(bios::word(memory, bios::kCrtcBase), want.crtcBase);
    Registers dcc = rig.int10(0x1A00, 0xFFFF);
    EXPECT_EQ(dcc.ax, want.displayCodeAx);
    EXPECT_EQ(dcc.bx, want.displayCodeBx);
    // BX goes in as FF10h and CX as FFFFh; only EGA and VGA replace them, so unchanged values mean
    // no EGA BIOS.
    Registers ega = rig.int10(0x1200, 0xFF10, 0xFFFF);
    EXPECT_EQ(ega.bx, want.egaBx);
    EXPECT_EQ(ega.cx, want.egaCx);
    // Bits 4 and 5 hold the initial video mode: 20h is 80-column colour, 30h monochrome.
    EXPECT_EQ(bios::word(memory, bios::kEquipment) & 0x30, want.equipmentVideo);
    EXPECT_EQ(bios::byte(memory, bios::kRowsLessOne), want.rowsLessOne);
    EXPECT_EQ(bios::word(memory, bios::kCharacterHeight), want.characterHeight);
    EXPECT_EQ(bios::byte(memory, bios::kVideoMode), want.mode);
    EXPECT_EQ(bios::word(memory, bios::kCursorShape), want.shape);
    EXPECT_EQ(bios::byte(memory, bios::kActivePage), 0);
    Registers state = rig.int10(0x0F00);
    // AH carries the number of columns, 50h = 80, and AL the mode.
    EXPECT_EQ(state.ax, 0x5000 | want.mode);
  }
}

TEST(VideoAdapters, VerticalSyncBitMovesOnlyOnHercules) {
  for (Adapter adapter : {Adapter::Mda, Adapter::Hercules}) {
    Rig rig(adapter);
    uint8_t first = rig.machine.in(0x3BA) & 0x80;
    bool changed = false;
    // Stops at the first change, so Hercules may finish early, while MDA has to hold the bit
    // steady through all 32768 reads.
    for (int i = 0; i < 32768 && !changed; ++i) changed = (rig.machine.in(0x3BA) & 0x80) != first;
    EXPECT_EQ(changed, adapter == Adapter::Hercules) << machine::adapterName(adapter);
  }
}

TEST(VideoAdapters, ColourStatusPortShowsBothRetraces) {
  for (Adapter adapter : {Adapter::Cga, Adapter::Ega, Adapter::Vga}) {
    SCOPED_TRACE(machine::adapterName(adapter));
    Rig rig(adapter);
    // The snow-free output loop: wait while bit 0 is set, then until it is set again.
    int reads = 0;
    while ((rig.machine.in(0x3DA) & 1) && reads < 1000) ++reads;
    while (!(rig.machine.in(0x3DA) & 1) && reads < 1000) ++reads;
    // Both waits share one counter, so staying below 1000 proves that each ended on the status bit
    // and not on the limit.
    EXPECT_LT(reads, 1000);
    bool verticalOn = false, verticalOff = false;
    for (int i = 0; i < 1000; ++i) {
      uint8_t status = rig.machine.in(0x3DA);
      (status & 8 ? verticalOn : verticalOff) = true;
      if (status & 8) {
        EXPECT_TRUE(status & 1);  // the display is blank during vertical retrace
      }
    }
    // Bit 3 has to be seen both set and clear within the 1000 reads; a constant bit would hang a
    // program waiting for either edge.
    EXPECT_TRUE(verticalOn && verticalOff);
  }
}

// The light-pen test programs use: after the latch sequence, CRTC register 10h is above 8 on a
// Hercules card in graphics mode and never in text mode.
bool lightPenSaysGraphics(Machine& machine) {
  // One latched value above 8 settles it as graphics, but a single low value proves nothing, hence
  // up to 600 tries before answering text.
  for (int i = 0; i < 600; ++i) {
    machine.out(0x3BB, 0);
    machine.out(0x3B9, 1);
    machine.out(0x3B4, 0x10);
    if (machine.in(0x3B5) > 8) return true;
  }
  return false;
}

TEST(VideoAdapters, HerculesLightPenTellsGraphicsFromText) {
  Rig rig(Adapter::Hercules);
  EXPECT_FALSE(lightPenSaysGraphics(rig.machine));
  rig.machine.out(0x3B8, 0x0A);  // graphics without the configuration switch: refused
  EXPECT_FALSE(rig.video.herculesGraphics());
  EXPECT_FALSE(lightPenSaysGraphics(rig.machine));
  // The same 0Ah that was refused above is accepted once bit 0 of port 3BFh allows graphics.
  rig.machine.out(0x3BF, 0x01);
  rig.machine.out(0x3B8, 0x0A);
  EXPECT_TRUE(rig.video.herculesGraphics());
  EXPECT_TRUE(lightPenSaysGraphics(rig.machine));
  rig.int10(0x0007);  // setting mode 7 brings text back
  EXPECT_FALSE(lightPenSaysGraphics(rig.machine));
  // The direct call has to show in the light-pen registers just as the port writes did.
  rig.video.setHerculesGraphics(true);
  EXPECT_TRUE(lightPenSaysGraphics(rig.machine));

  Rig mda(Adapter::Mda);
  EXPECT_FALSE(lightPenSaysGraphics(mda.machine));
  EXPECT_THROW(mda.video.setHerculesGraphics(true), machine::Fault);
}

TEST(VideoModes, SetModeClearsPagesAndGraphicsIsNotText) {
  Rig rig(Adapter::Vga);
  // 8000h bytes cover all eight pages of 4096 bytes, so a page the mode set misses would still
  // read 4141h.
  rig.machine.memory().fill(0xB8000, 0x41, 0x8000);
  rig.int10(0x0003);
  EXPECT_EQ(rig.cell(0xBF00, 24, 79), 0x0720);  // the last of eight pages too
  EXPECT_EQ(bios::word(rig.machine.memory(), bios::kPageSize), 4096);
  rig.int10(0x0004);
  EXPECT_FALSE(machine::readScreen(rig.machine.memory()).textMode);
  // Graphics memory is cleared to zero, not to the 0720h blanks of text mode.
  EXPECT_EQ(rig.machine.memory().read16(0xB8000), 0);
  rig.int10(0x0003);
  EXPECT_TRUE(machine::readScreen(rig.machine.memory()).textMode);
  rig.int10(0x0001);  // 40-column text
  // Teletype 'A' lands in the first cell because setting the mode also sent the cursor home.
  rig.int10(0x0E41);
  machine::ScreenView narrow = machine::readScreen(rig.machine.memory());
  EXPECT_TRUE(narrow.textMode);
  EXPECT_EQ(narrow.columns, 40);
  ASSERT_EQ(narrow.cells.size(), 25 * 40u);
  EXPECT_EQ(narrow.cells[0], 0x0741);
  EXPECT_EQ(narrow.cursorColumn, 1);

  Rig mda(Adapter::Mda);
  // The refused mode has to leave the BIOS mode byte at the card's own 7; the CGA below likewise
  // keeps 3 when asked for 7.
  mda.int10(0x0004);  // no such mode on a monochrome card
  EXPECT_EQ(bios::byte(mda.machine.memory(), bios::kVideoMode), 7);
  Rig cga(Adapter::Cga);
  cga.int10(0x0007);
  EXPECT_EQ(bios::byte(cga.machine.memory(), bios::kVideoMode), 3);
}

TEST(VideoCursor, PositionPerPageAndShape) {
  Rig rig(Adapter::Ega);
  // DH is the row and DL the column, so 0C22h is row 12, column 34. BH picks the page: the next
  // call moves page 3's cursor and must not disturb this one.
  rig.int10(0x0200, 0x0000, 0, 0x0C22);
  rig.int10(0x0200, 0x0300, 0, 0x0105);
  EXPECT_EQ(rig.int10(0x0300, 0x0000).dx, 0x0C22);
  EXPECT_EQ(rig.int10(0x0300, 0x0300).dx, 0x0105);
  rig.int10(0x0100, 0, 0x2607);  // start line bit 5: hidden
  Registers got = rig.int10(0x0300, 0x0000);
  EXPECT_EQ(got.cx, 0x2607);
  machine::ScreenView view = machine::readScreen(rig.machine.memory());
  EXPECT_FALSE(view.cursorVisible);
  // Hiding the cursor changes only its shape; the position is still reported.
  EXPECT_EQ(view.cursorRow, 12);
  EXPECT_EQ(view.cursorColumn, 0x22);
}

TEST(VideoPages, ActivePageMovesTheScreen) {
  Rig rig(Adapter::Vga);
  rig.int10(0x0501);
  const machine::Memory& memory = rig.machine.memory();
  EXPECT_EQ(bios::byte(memory, bios::kActivePage), 1);
  // Page 1 begins one page size, 4096 bytes, into video memory.
  EXPECT_EQ(bios::word(memory, bios::kPageStart), 4096);
  EXPECT_EQ(rig.int10(0x0F00).bx >> 8, 1);
  rig.int10(0x0200, 0x0100, 0, 0x0203);
  rig.int10(0x0958, 0x011E, 2);  // 'X' twice in 1Eh at page 1's cursor
  EXPECT_EQ(rig.cell(0xB900, 2, 3), 0x1E58);
  EXPECT_EQ(rig.cell(0xB900, 2, 4), 0x1E58);
  // The count in CX was 2, so the third cell stays blank; the same place on page 0 must stay blank
  // too.
  EXPECT_EQ(rig.cell(0xB900, 2, 5), 0x0720);
  EXPECT_EQ(rig.cell(0xB800, 2, 3), 0x0720);
  machine::ScreenView view = machine::readScreen(memory);
  EXPECT_EQ(view.cells[2 * 80 + 3], 0x1E58);
  EXPECT_EQ(view.cursorRow, 2);
  // Function 09h does not move the cursor, so reading at it finds the first 'X' again.
  EXPECT_EQ(rig.int10(0x0800, 0x0100).ax, 0x1E58);

  Rig cga(Adapter::Cga);  // 16 KB: four pages
  cga.int10(0x0503);
  EXPECT_EQ(bios::byte(cga.machine.memory(), bios::kActivePage), 3);
  // The valid pages are 0 to 3; page 4 is ignored and page 3 stays active.
  cga.int10(0x0504);
  EXPECT_EQ(bios::byte(cga.machine.memory(), bios::kActivePage), 3);
  Rig mda(Adapter::Mda);
  // A monochrome card has a single page, so even page 1 is refused.
  mda.int10(0x0501);
  EXPECT_EQ(bios::byte(mda.machine.memory(), bios::kActivePage), 0);
}

// AH in ax is 06h for up or 07h for down, and AL is the number of lines. With 0602h, rows 7 to 9
// (H, I, J) move to 5 to 7, and 8 and 9 go blank. A count of 0, or one beyond the five rows,
// blanks the whole window.
struct ScrollCase {
  const char* name;
  uint16_t ax;
  // What row r (5..9) of the window holds afterwards: the letter of a source row, or 0 = blank.
  char rows[5];
};

TEST(VideoScroll, WindowScrollsUpAndDownAndClears) {
  const ScrollCase table[] = {
      {"up 2", 0x0602, {'H', 'I', 'J', 0, 0}},
      {"down 1", 0x0701, {0, 'F', 'G', 'H', 'I'}},
      {"up 0 clears", 0x0600, {0, 0, 0, 0, 0}},
      {"down 9 clears", 0x0709, {0, 0, 0, 0, 0}},
  };
  for (const ScrollCase& c : table) {
    SCOPED_TRACE(c.name);
    Rig rig(Adapter::Cga);
    rig.fillScreen();
    rig.int10(c.ax, 0x4E00, 0x050A, 0x0914);  // rows 5–9, columns 10–20, fill attribute 4Eh
    for (int i = 0; i < 5; ++i) {
      int row = 5 + i;
      // A moved cell keeps its own attribute, which fillScreen made the column number; a blanked
      // one is a space in the fill attribute, 4E20h.
      uint16_t want = c.rows[i] ? static_cast<uint16_t>((10 << 8) | c.rows[i]) : 0x4E20;
      EXPECT_EQ(rig.cell(0xB800, row, 10), want) << "row " << row;
      // The right edge is checked as well: for "up 2", row 5 holds 0A48h at column 10 and 1448h at
      // column 20.
      if (c.rows[i]) want = static_cast<uint16_t>((20 << 8) | c.rows[i]);
      EXPECT_EQ(rig.cell(0xB800, row, 20), want) << "row " << row;
      EXPECT_EQ(rig.cell(0xB800, row, 9), (9 << 8) | ('A' + row));  // outside: untouched
      EXPECT_EQ(rig.cell(0xB800, row, 21), (21 << 8) | ('A' + row));
    }
    // Rows 4 and 10 border the window and must keep their letters.
    EXPECT_EQ(rig.cell(0xB800, 4, 15), (15 << 8) | 'E');
    EXPECT_EQ(rig.cell(0xB800, 10, 15), (15 << 8) | 'K');
  }
}

TEST(VideoScroll, CornersPastTheScreenAreClipped) {
  Rig rig(Adapter::Vga);
  rig.fillScreen();
  // The lower corner FFFFh means row 255, column 255, and is cut to row 24, column 79. The window
  // is then only the bottom row, so scrolling one line blanks it and leaves the 'X' of row 23
  // alone.
  rig.int10(0x0601, 0x0700, 0x1800, 0xFFFF);
  EXPECT_EQ(rig.cell(0xB800, 24, 79), 0x0720);
  EXPECT_EQ(rig.cell(0xB800, 23, 0), 'X');
}

TEST(VideoTeletype, ScrollsAtTheBottomLineAndHandlesControls) {
  Rig rig(Adapter::Vga);
  rig.fillScreen();
  // Gives the bottom row attribute 1Fh without touching its letters, so the line a scroll brings
  // in can be traced to the attribute found at the cursor.
  for (int column = 0; column < 80; ++column) {
    rig.machine.memory().write8(0xB8000 + 24 * 160 + column * 2 + 1, 0x1F);
  }
  rig.int10(0x0200, 0, 0, 0x1800);
  // The backspace only steps back, so 'c' replaces 'b'. The carriage return goes to column 0, the
  // line feed scrolls, and 'd' starts the new line, leaving the cursor at row 24, column 1.
  for (char c : std::string("ab\bc\r\nd")) rig.int10(static_cast<uint16_t>(0x0E00 | c));
  EXPECT_EQ(rig.cell(0xB800, 23, 0), 0x1F61);  // "ac" moved up with the bottom line
  EXPECT_EQ(rig.cell(0xB800, 23, 1), 0x1F63);
  // 'X' began in row 23, so finding it in row 22 shows exactly one scroll.
  EXPECT_EQ(rig.cell(0xB800, 22, 0), 'X');
  EXPECT_EQ(rig.cell(0xB800, 24, 0), 0x1F64);  // new line in the attribute under the cursor
  EXPECT_EQ(rig.cell(0xB800, 24, 1), 0x1F20);
  EXPECT_EQ(rig.int10(0x0300).dx, 0x1801);

  // Writing in the last column wraps to a new line, which scrolls again.
  rig.int10(0x0200, 0, 0, 0x184F);
  rig.int10(0x0E7A);
  // Attribute 1Fh here also shows that the earlier scroll filled its new line right out to column
  // 79.
  EXPECT_EQ(rig.cell(0xB800, 23, 79), 0x1F7A);
  EXPECT_EQ(rig.int10(0x0300).dx, 0x1800);

  rig.machine.takeBeeps();
  // Character 07h sounds a tone and prints nothing, so the cursor stays at 1800h.
  rig.int10(0x0E07);
  EXPECT_EQ(rig.machine.takeBeeps().size(), 1u);
  EXPECT_EQ(rig.int10(0x0300).dx, 0x1800);
}

TEST(VideoTeletype, WriteStringWithAndWithoutCursorUpdate) {
  Rig rig(Adapter::Vga);
  const char text[] = {'H', 0x1E, 'i', 0x2F};
  rig.machine.memory().write(0x20000, text, sizeof text);
  Registers regs{};
  regs.ax = 0x1303;  // pairs, move the cursor
  // CX counts characters, not bytes: two characters with their attributes take up the four bytes
  // in memory.
  regs.cx = 2;
  regs.dx = 0x0304;
  // The offset stays zero from regs{}, so the string is read from 2000:0000, which is linear
  // 20000h.
  regs.es = 0x2000;
  rig.machine.interrupt(0x10, regs);
  EXPECT_EQ(rig.cell(0xB800, 3, 4), 0x1E48);
  EXPECT_EQ(rig.cell(0xB800, 3, 5), 0x2F69);
  EXPECT_EQ(rig.int10(0x0300).dx, 0x0306);
  // The same memory is now read as plain characters: with a count of 1 only 'H' is taken, and 17h
  // from BL gives 1748h.
  regs.ax = 0x1300;  // characters in BL's attribute, cursor stays
  regs.bx = 0x0017;
  regs.cx = 1;
  regs.dx = 0x0000;
  rig.machine.interrupt(0x10, regs);
  EXPECT_EQ(rig.cell(0xB800, 0, 0), 0x1748);
  EXPECT_EQ(rig.int10(0x0300).dx, 0x0306);
}

TEST(VideoAdapters, UnknownAdapterNameIsRefusedClearly) {
  EXPECT_EQ(machine::parseAdapter("Hercules"), Adapter::Hercules);
  try {
    machine::parseAdapter("xga");
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    // The message has to quote the refused name, so that a mistyped setting can be recognised.
    EXPECT_NE(std::string(error.what()).find("\"xga\""), std::string::npos);
  }
}

}  // namespace

namespace {

// The 8-line font gives EGA 43 rows and VGA 43 (350 scan lines) or 50 (400); the BIOS data
// area records rows, character height and page size, and the last row scrolls.
TEST(VideoModes, EightLineFontGivesMoreRows) {
  // Rows are scan lines divided by 8: 350 gives 43, with the remainder dropped, and 400 gives 50.
  // The page sizes match rows times 160 bytes rounded up to a multiple of 100h: 43 rows need 1AE0h
  // and get 1B00h, 50 need 1F40h and get 2000h.
  struct Case {
    Adapter adapter;
    uint8_t scanLinesSelect;  // VGA: function 12h, BL = 30h; 0xFF none
    uint8_t rows;
    uint16_t pageSize;
  } cases[] = {
      {Adapter::Ega, 0xFF, 43, 0x1B00},
      {Adapter::Vga, 1, 43, 0x1B00},
      {Adapter::Vga, 2, 50, 0x2000},
      {Adapter::Cga, 0xFF, 25, 0x1000},  // no EGA BIOS: the font call does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rows));
    Rig rig(c.adapter);
    if (c.scanLinesSelect != 0xFF) {
      // 12h in AL is the BIOS's sign that it accepted the call.
      EXPECT_EQ(rig.int10(static_cast<uint16_t>(0x1200 | c.scanLinesSelect), 0x30).ax & 0xFF, 0x12);
    }
    // The chosen scan lines take effect at the next mode set, so this has to come between that
    // choice and the font call.
    rig.int10(0x0003);
    rig.int10(0x1112);
    machine::Memory& memory = rig.machine.memory();
    EXPECT_EQ(rig.video.rows(), c.rows);
    EXPECT_EQ(bios::word(memory, bios::kPageSize), c.pageSize);
    // Skipped for CGA, whose BIOS leaves both fields at zero.
    if (c.adapter != Adapter::Cga) {
      EXPECT_EQ(bios::byte(memory, bios::kRowsLessOne), c.rows - 1);
      EXPECT_EQ(bios::word(memory, bios::kCharacterHeight), 8);
    }
    // The row goes in DH, so the last of 50 rows is 3100h.
    rig.int10(0x0200, 0, 0, static_cast<uint16_t>((c.rows - 1) << 8));
    rig.int10(0x0E41);  // 'A' on the last row
    rig.int10(0x0E0A);  // a line feed there scrolls the whole screen up
    EXPECT_EQ(rig.cell(0xB800, c.rows - 2, 0) & 0xFF, 'A');
    EXPECT_EQ(rig.int10(0x0300).dx >> 8, c.rows - 1);
    // What a display shows: every row, the cursor on the last one.
    machine::ScreenView view = machine::readScreen(memory);
    EXPECT_EQ(view.rows, c.rows);
    ASSERT_EQ(view.cells.size(), c.rows * 80u);
    EXPECT_EQ(view.cells[(c.rows - 2) * 80u] & 0xFF, 'A');
    EXPECT_TRUE(view.cursorVisible);
    EXPECT_EQ(view.cursorRow, c.rows - 1);
    // Setting mode 3 again brings back the normal font, and with it 25 rows, even while 400 scan
    // lines stay selected.
    rig.int10(0x0003);
    EXPECT_EQ(rig.video.rows(), 25);
    EXPECT_EQ(machine::readScreen(memory).rows, 25);
  }
}

TEST(VideoModes, VgaGraphicsModesUseTheGraphicsWindow) {
  Rig rig(Adapter::Vga);
  for (uint8_t mode : {0x12, 0x13}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // A marker in the graphics window at A0000h; if the mode set cleared only B8000h, it would
    // survive.
    rig.machine.memory().write8(0xA0000, 0x55);
    rig.int10(mode);
    EXPECT_EQ(rig.int10(0x0F00).ax & 0xFF, mode);
    EXPECT_EQ(rig.machine.memory().read8(0xA0000), 0);
    EXPECT_FALSE(machine::readScreen(rig.machine.memory()).textMode);
  }
  Rig cga(Adapter::Cga);
  // The refused mode leaves the CGA in mode 3, in which it started.
  cga.int10(0x0013);
  EXPECT_EQ(cga.int10(0x0F00).ax & 0xFF, 3) << "a CGA has no such mode";
}

}  // namespace
