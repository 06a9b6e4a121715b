#include "machine/devices/video.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "machine/bios/bios_data.h"

namespace machine {

using platform::highByte;
using platform::lowByte;
using platform::setHighByte;
using platform::setLowByte;

namespace {

constexpr uint8_t kDefaultRows = 25;
constexpr uint32_t kVgaGraphics = 0xA0000;
constexpr uint16_t kBlank = 0x0720;
constexpr uint16_t kColourShape = 0x0607;
constexpr uint16_t kMonoShape = 0x0B0C;

struct AdapterNameEntry {
  const char* name;
  Adapter adapter;
};
constexpr AdapterNameEntry kAdapterNames[] = {
    {"cga", Adapter::Cga}, {"ega", Adapter::Ega},           {"vga", Adapter::Vga},
    {"mda", Adapter::Mda}, {"hercules", Adapter::Hercules},
};

}  // namespace

Adapter parseAdapter(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& entry : kAdapterNames) {
    if (lower == entry.name) return entry.adapter;
  }
  throw std::invalid_argument("unknown display adapter \"" + name +
                              "\" (use cga, ega, vga, mda or hercules)");
}

const char* adapterName(Adapter adapter) {
  for (const auto& entry : kAdapterNames) {
    if (entry.adapter == adapter) return entry.name;
  }
  throw Fault("display adapter " + std::to_string(static_cast<int>(adapter)) + " has no name");
}

Video::Video(Machine& machine, Adapter adapter) : machine_(machine), adapter_(adapter) {
  mapPorts();
  entry_ = machine_.installRom("video BIOS (INT 10h)", [this](Registers& regs) { service(regs); });
  machine_.setVector(0x10, entry_);
  Memory& memory = machine_.memory();
  uint16_t equipment = bios::word(memory, bios::kEquipment);
  equipment = static_cast<uint16_t>((equipment & ~bios::kEquipmentVideoMask) |
                                    (colour() ? bios::kEquipmentColour80 : bios::kEquipmentMono));
  bios::setWord(memory, bios::kEquipment, equipment);
  if (!setMode(colour() ? 3 : 7)) throw Fault("the power-on video mode is missing");
}

Video::ModeInfo Video::modeInfo(uint8_t mode) const {
  ModeInfo info;
  if (colour()) {
    uint8_t textPages = adapter_ == Adapter::Cga ? 4 : 8;
    switch (mode) {
      case 0:
      case 1:
        info = {true, true, 40, 2048, 8, 0xB8000, static_cast<uint8_t>(mode == 0 ? 0x2C : 0x28)};
        break;
      case 2:
      case 3:
        info = {true,
                true,
                80,
                4096,
                textPages,
                0xB8000,
                static_cast<uint8_t>(mode == 2 ? 0x2D : 0x29)};
        break;
      case 4:
      case 5:
        info = {true, false, 40, 16384, 1, 0xB8000, static_cast<uint8_t>(mode == 4 ? 0x2A : 0x2E)};
        break;
      case 6:
        info = {true, false, 80, 16384, 1, 0xB8000, 0x1E};
        break;
      case 0x12:  // 640 × 480 in 16 colours
        if (adapter_ == Adapter::Vga) info = {true, false, 80, 38400, 1, kVgaGraphics, 0, 30};
        break;
      case 0x13:  // 320 × 200 in 256 colours
        if (adapter_ == Adapter::Vga) info = {true, false, 40, 64000, 1, kVgaGraphics, 0, 25};
        break;
      default:
        break;
    }
  } else if (mode == 7) {
    info = {true, true, 80, 4096, 1, 0xB0000, 0x29};
  }
  return info;
}

// The current mode as the BIOS data area has it: a text mode of more rows on EGA and VGA has
// longer pages, and fewer of them, in the same video memory.
Video::ModeInfo Video::currentMode() const {
  const Memory& memory = machine_.memory();
  ModeInfo info = modeInfo(bios::byte(memory, bios::kVideoMode));
  if (!info.supported || !info.text || !egaClass()) return info;
  uint32_t bytes = static_cast<uint32_t>(info.pageSize) * info.pages;
  uint8_t recordedRows = rows();
  uint16_t recordedPageSize = bios::word(memory, bios::kPageSize);
  // Values a program wrote there that no page layout has are not followed.
  if (recordedRows == 0 || recordedPageSize < recordedRows * info.columns * 2u ||
      recordedPageSize > bytes) {
    return info;
  }
  info.rows = recordedRows;
  info.pageSize = recordedPageSize;
  info.pages = static_cast<uint8_t>(std::min<uint32_t>(8, bytes / info.pageSize));
  return info;
}

uint8_t Video::rows() const {
  if (!egaClass()) return kDefaultRows;
  return static_cast<uint8_t>(bios::byte(machine_.memory(), bios::kRowsLessOne) + 1);
}

uint16_t Video::textScanLines() const {
  return adapter_ == Adapter::Vga ? vgaScanLines_ : 350;
}

void Video::loadFont(uint8_t height) {
  ModeInfo info = modeInfo(bios::byte(machine_.memory(), bios::kVideoMode));
  if (!egaClass() || !info.supported || !info.text) return;
  Memory& memory = machine_.memory();
  auto rows = static_cast<uint8_t>(textScanLines() / height);
  // The page size the BIOS records: the page's cells rounded up to 256 bytes.
  auto pageSize = static_cast<uint16_t>((rows * info.columns * 2u + 0xFF) & ~0xFFu);
  bios::setByte(memory, bios::kRowsLessOne, static_cast<uint8_t>(rows - 1));
  bios::setWord(memory, bios::kCharacterHeight, height);
  bios::setWord(memory, bios::kPageSize, pageSize);
  setActivePage(0);
  setCursorShape(static_cast<uint16_t>(((height - 2) << 8) | (height - 1)));
}

// ---------------------------------------------------------------------------------------------
// Ports

void Video::mapPorts() {
  uint16_t base = crtcBase();
  machine_.mapPort(
      base, [this] { return crtcIndex_; }, [this](uint8_t v) { crtcIndex_ = v & 0x1F; });
  machine_.mapPort(
      base + 1, [this] { return readCrtc(); }, [this](uint8_t v) { writeCrtc(v); });
  if (colour()) {
    machine_.mapPort(0x3D8, nullptr, [this](uint8_t v) { modeRegister_ = v; });
    machine_.mapPort(0x3D9, nullptr, [this](uint8_t v) { colourSelect_ = v; });
    machine_.mapPort(
        0x3DA, [this] { return colourStatus(); }, nullptr);
    machine_.mapPort(0x3DB, nullptr, [this](uint8_t) { lightPenLatched_ = false; });
    machine_.mapPort(0x3DC, nullptr, [this](uint8_t) { latchLightPen(); });
    return;
  }
  machine_.mapPort(
      0x3BA, [this] { return monoStatus(); }, nullptr);
  if (adapter_ == Adapter::Mda) {
    machine_.mapPort(0x3B8, nullptr, [this](uint8_t v) { modeRegister_ = v; });
    return;
  }
  // Hercules: the graphics bit of the mode register only takes when the configuration
  // switch at 3BFh allows graphics (bit 0), and the second page only with bit 1.
  machine_.mapPort(0x3B8, nullptr, [this](uint8_t v) {
    if (!(herculesConfig_ & 1)) v &= static_cast<uint8_t>(~0x02);
    if (!(herculesConfig_ & 2)) v &= static_cast<uint8_t>(~0x80);
    modeRegister_ = v;
  });
  machine_.mapPort(0x3BF, nullptr, [this](uint8_t v) { herculesConfig_ = v & 3; });
  machine_.mapPort(0x3B9, nullptr, [this](uint8_t) { latchLightPen(); });
  machine_.mapPort(0x3BB, nullptr, [this](uint8_t) { lightPenLatched_ = false; });
}

uint8_t Video::readCrtc() {
  return crtcIndex_ < crtc_.size() ? crtc_[crtcIndex_] : 0xFF;
}

void Video::writeCrtc(uint8_t value) {
  // Registers 10h and 11h hold the light-pen latch and cannot be written.
  if (crtcIndex_ < 0x10) crtc_[crtcIndex_] = value;
}

// The light-pen latch takes the CRTC's address counter at the moment it is set. In text mode
// that counter stays below 80 × 25 words (high byte 0–7); the Hercules graphics page counts
// far beyond (high byte above 8), which is how programs tell the two modes apart. The beam
// position moves on with each latch so that successive readings differ, deterministically.
void Video::latchLightPen() {
  if (lightPenLatched_) return;
  lightPenLatched_ = true;
  ++lightPenCount_;
  uint16_t counter = herculesGraphics()
                         ? static_cast<uint16_t>(0x0A00 + (lightPenCount_ * 0x1F3) % 0x1400)
                         : static_cast<uint16_t>((lightPenCount_ * 0x97) % 0x07D0);
  crtc_[0x10] = static_cast<uint8_t>(counter >> 8);
  crtc_[0x11] = static_cast<uint8_t>(counter);
}

// 3DAh: bit 0 set while the display is not showing pixels (horizontal or vertical retrace),
// bit 3 during vertical retrace. Each read moves the beam on, so that polling loops that wait
// for either edge end after a few reads.
uint8_t Video::colourStatus() {
  uint32_t n = statusReads_++;
  bool vertical = ((n >> 4) & 7) == 0;
  bool horizontal = ((n >> 1) & 1) != 0;
  return static_cast<uint8_t>((horizontal || vertical ? 0x01 : 0) | (vertical ? 0x08 : 0));
}

// 3BAh: bit 0 horizontal drive, bit 3 video. Bit 7 is the Hercules card's vertical sync
// (0 during the pulse); the plain monochrome adapter has nothing there and reads it as 1.
uint8_t Video::monoStatus() {
  uint32_t n = statusReads_++;
  auto value = static_cast<uint8_t>(((n >> 1) & 1) | (((n >> 2) & 1) << 3));
  if (adapter_ == Adapter::Hercules)
    return static_cast<uint8_t>(value | 0x70 | (((n >> 3) & 1) ? 0 : 0x80));
  return static_cast<uint8_t>(value | 0xF0);
}

void Video::setHerculesGraphics(bool on) {
  if (adapter_ != Adapter::Hercules) {
    throw Fault(std::string("Hercules graphics asked of a ") + adapterName(adapter_) + " adapter");
  }
  if (on) {
    herculesConfig_ |= 1;
    modeRegister_ = 0x0A;  // graphics, video on
  } else {
    modeRegister_ = 0x29;  // text, video on, blink
  }
}

bool Video::herculesGraphics() const {
  return adapter_ == Adapter::Hercules && (modeRegister_ & 0x02) != 0;
}

// ---------------------------------------------------------------------------------------------
// BIOS

bool Video::setMode(uint8_t mode, bool keepMemory) {
  ModeInfo info = modeInfo(mode);
  if (!info.supported) return false;
  Memory& memory = machine_.memory();
  uint32_t bytes = static_cast<uint32_t>(info.pageSize) * info.pages;
  if (!keepMemory) {
    if (info.text) {
      for (uint32_t at = 0; at < bytes; at += 2) memory.write16(info.base + at, kBlank);
    } else {
      memory.fill(info.base, 0, bytes);
    }
  }
  bios::setByte(memory, bios::kVideoMode, mode);
  bios::setWord(memory, bios::kColumns, info.columns);
  bios::setWord(memory, bios::kPageSize, info.pageSize);
  bios::setWord(memory, bios::kPageStart, 0);
  for (uint16_t page = 0; page < 8; ++page) {
    bios::setWord(memory, static_cast<uint16_t>(bios::kCursorPosition + page * 2), 0);
  }
  bios::setByte(memory, bios::kActivePage, 0);
  bios::setWord(memory, bios::kCrtcBase, crtcBase());
  bios::setByte(memory, bios::kModeControl, info.modeControl);
  if (colour()) bios::setByte(memory, bios::kPalette, mode == 6 ? 0x3F : 0x30);
  if (egaClass()) {
    uint16_t height = !info.text ? (mode == 0x12 ? 16 : 8) : textScanLines() / kDefaultRows;
    bios::setByte(memory, bios::kRowsLessOne, static_cast<uint8_t>(info.rows - 1));
    bios::setWord(memory, bios::kCharacterHeight, height);
  } else {
    bios::setByte(memory, bios::kRowsLessOne, 0);
    bios::setWord(memory, bios::kCharacterHeight, 0);
  }
  modeRegister_ = info.modeControl;
  if (colour()) machine_.out(0x3D8, info.modeControl);
  crtc_[0x0C] = crtc_[0x0D] = crtc_[0x0E] = crtc_[0x0F] = 0;
  setCursorShape(mode == 7 ? kMonoShape : kColourShape);
  return true;
}

uint16_t Video::cursor(uint8_t page) const {
  return bios::word(machine_.memory(),
                    static_cast<uint16_t>(bios::kCursorPosition + (page & 7) * 2));
}

void Video::setCursor(uint8_t page, uint8_t row, uint8_t column) {
  page &= 7;
  Memory& memory = machine_.memory();
  bios::setWord(memory, static_cast<uint16_t>(bios::kCursorPosition + page * 2),
                static_cast<uint16_t>((row << 8) | column));
  if (page != bios::byte(memory, bios::kActivePage)) return;
  uint16_t columns = bios::word(memory, bios::kColumns);
  auto address =
      static_cast<uint16_t>(bios::word(memory, bios::kPageStart) / 2 + row * columns + column);
  crtc_[0x0E] = static_cast<uint8_t>(address >> 8);
  crtc_[0x0F] = static_cast<uint8_t>(address);
}

void Video::setCursorShape(uint16_t shape) {
  bios::setWord(machine_.memory(), bios::kCursorShape, shape);
  crtc_[0x0A] = highByte(shape);
  crtc_[0x0B] = lowByte(shape);
}

bool Video::setActivePage(uint8_t page) {
  ModeInfo info = currentMode();
  if (!info.supported || page >= info.pages) return false;
  Memory& memory = machine_.memory();
  auto start = static_cast<uint16_t>(page * info.pageSize);
  bios::setByte(memory, bios::kActivePage, page);
  bios::setWord(memory, bios::kPageStart, start);
  crtc_[0x0C] = static_cast<uint8_t>((start / 2) >> 8);
  crtc_[0x0D] = static_cast<uint8_t>(start / 2);
  uint16_t position = cursor(page);
  setCursor(page, highByte(position), lowByte(position));
  return true;
}

uint32_t Video::cellAddress(uint8_t page, uint8_t row, uint8_t column) const {
  ModeInfo info = currentMode();
  return info.base + static_cast<uint32_t>(page) * info.pageSize +
         (static_cast<uint32_t>(row) * info.columns + column) * 2;
}

void Video::scroll(uint8_t page, bool up, uint8_t lines, uint8_t attribute, uint8_t top,
                   uint8_t left, uint8_t bottom, uint8_t right) {
  ModeInfo info = currentMode();
  if (!info.text) return;
  bottom = std::min<uint8_t>(bottom, static_cast<uint8_t>(info.rows - 1));
  right = std::min<uint8_t>(right, static_cast<uint8_t>(info.columns - 1));
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int count = lines == 0 || lines > height ? height : lines;
  Memory& memory = machine_.memory();
  size_t width = (right - left + 1) * 2u;
  auto copyRow = [&](int from, int to) {
    std::vector<uint8_t> row(width);
    memory.read(cellAddress(page, static_cast<uint8_t>(from), left), row.data(), width);
    memory.write(cellAddress(page, static_cast<uint8_t>(to), left), row.data(), width);
  };
  auto blankRow = [&](int row) {
    uint32_t at = cellAddress(page, static_cast<uint8_t>(row), left);
    for (size_t i = 0; i < width; i += 2) {
      memory.write16(at + static_cast<uint32_t>(i), static_cast<uint16_t>((attribute << 8) | ' '));
    }
  };
  if (up) {
    for (int row = top; row + count <= bottom; ++row) copyRow(row + count, row);
    for (int row = bottom - count + 1; row <= bottom; ++row) blankRow(row);
  } else {
    for (int row = bottom; row - count >= top; --row) copyRow(row - count, row);
    for (int row = top; row < top + count; ++row) blankRow(row);
  }
}

void Video::writeCells(uint8_t page, uint8_t character, const uint8_t* attribute, uint16_t count) {
  ModeInfo info = currentMode();
  if (!info.text) return;
  page &= 7;
  if (page >= info.pages) return;
  uint16_t position = cursor(page);
  uint32_t at = cellAddress(page, highByte(position), lowByte(position));
  uint32_t end = info.base + static_cast<uint32_t>(page + 1) * info.pageSize;
  Memory& memory = machine_.memory();
  for (uint16_t i = 0; i < count && at < end; ++i, at += 2) {
    memory.write8(at, character);
    if (attribute) memory.write8(at + 1, *attribute);
  }
}

// Teletype output on a page: control characters move the cursor, others are written (with
// the attribute when one is given, else keeping the cell's) and advance it; past the bottom
// line the page scrolls up and the new line takes the attribute of the cell under the cursor.
void Video::teletype(uint8_t page, uint8_t character, std::optional<uint8_t> attribute) {
  Memory& memory = machine_.memory();
  ModeInfo info = currentMode();
  if (!info.supported) return;
  uint16_t position = cursor(page);
  int row = highByte(position), column = lowByte(position);
  switch (character) {
    case 0x07:
      beep();
      return;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0D:
      column = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default:
      if (info.text && row < info.rows && column < info.columns) {
        uint32_t at = cellAddress(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
        memory.write8(at, character);
        if (attribute) memory.write8(at + 1, *attribute);
      }
      if (++column >= info.columns) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row >= info.rows) {
    row = info.rows - 1;
    uint8_t fill = 0;
    if (info.text) {
      int under = std::min<int>(column, info.columns - 1);
      fill = memory.read8(
          cellAddress(page, static_cast<uint8_t>(row), static_cast<uint8_t>(under)) + 1);
    }
    scroll(page, true, 1, fill, 0, 0, static_cast<uint8_t>(info.rows - 1),
           static_cast<uint8_t>(info.columns - 1));
  }
  setCursor(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

// Function 13h: AL bit 0 leaves the cursor after the string, bit 1 means the string holds
// character and attribute pairs; BL attribute, BH page, CX length, DH,DL start, ES:BP string.
void Video::writeString(Registers& regs) {
  Memory& memory = machine_.memory();
  uint8_t mode = lowByte(regs.ax);
  uint8_t page = highByte(regs.bx) & 7;
  if (page >= currentMode().pages) return;
  uint16_t saved = cursor(page);
  setCursor(page, highByte(regs.dx), lowByte(regs.dx));
  uint16_t offset = regs.bp;
  for (uint16_t i = 0; i < regs.cx; ++i) {
    uint8_t character = memory.read8(Memory::linear(regs.es, offset++));
    uint8_t attribute = lowByte(regs.bx);
    if (mode & 2) attribute = memory.read8(Memory::linear(regs.es, offset++));
    teletype(page, character, attribute);
  }
  if (!(mode & 1)) setCursor(page, highByte(saved), lowByte(saved));
}

// BEL: a short tone through timer channel 2 and the speaker gate.
void Video::beep() {
  constexpr uint16_t kDivisor = 1331;  // about 896 Hz
  machine_.out(0x43, 0xB6);
  machine_.out(0x42, static_cast<uint8_t>(kDivisor & 0xFF));
  machine_.out(0x42, static_cast<uint8_t>(kDivisor >> 8));
  uint8_t gate = machine_.in(0x61);
  machine_.out(0x61, static_cast<uint8_t>(gate | 3));
  machine_.spend(static_cast<uint64_t>(Machine::kTickMicroseconds * 4));
  machine_.out(0x61, static_cast<uint8_t>(gate & ~3));
}

void Video::service(Registers& regs) {
  Memory& memory = machine_.memory();
  uint8_t function = highByte(regs.ax), al = lowByte(regs.ax);
  switch (function) {
    case 0x00:
      setMode(al & 0x7F, egaClass() && (al & 0x80));
      break;
    case 0x01:
      setCursorShape(regs.cx);
      break;
    case 0x02:
      setCursor(highByte(regs.bx), highByte(regs.dx), lowByte(regs.dx));
      break;
    case 0x03:
      regs.cx = bios::word(memory, bios::kCursorShape);
      regs.dx = cursor(highByte(regs.bx));
      break;
    case 0x05:
      setActivePage(al);
      break;
    case 0x06:
    case 0x07:
      scroll(bios::byte(memory, bios::kActivePage), function == 0x06, al, highByte(regs.bx),
             highByte(regs.cx), lowByte(regs.cx), highByte(regs.dx), lowByte(regs.dx));
      break;
    case 0x08: {
      ModeInfo info = currentMode();
      uint8_t page = highByte(regs.bx) & 7;
      if (!info.text || page >= info.pages) break;
      uint16_t position = cursor(page);
      if (highByte(position) >= info.rows || lowByte(position) >= info.columns) break;
      regs.ax = memory.read16(cellAddress(page, highByte(position), lowByte(position)));
      break;
    }
    case 0x09: {
      uint8_t attribute = lowByte(regs.bx);
      writeCells(highByte(regs.bx), al, &attribute, regs.cx);
      break;
    }
    case 0x0A:
      writeCells(highByte(regs.bx), al, nullptr, regs.cx);
      break;
    case 0x0E:
      teletype(bios::byte(memory, bios::kActivePage), al, std::nullopt);
      break;
    case 0x0F:
      regs.ax = static_cast<uint16_t>((bios::word(memory, bios::kColumns) << 8) |
                                      bios::byte(memory, bios::kVideoMode));
      setHighByte(regs.bx, bios::byte(memory, bios::kActivePage));
      break;
    case 0x11:
      // Character generator: the ROM fonts of 14 (11h), 8 (12h) and 16 (14h, VGA) lines.
      if (al == 0x11 || al == 0x12 || (al == 0x14 && adapter_ == Adapter::Vga)) {
        loadFont(al == 0x11 ? 14 : al == 0x12 ? 8 : 16);
      }
      break;
    case 0x12:
      // Alternate select, EGA information: colour, 256 KB, switch settings 9 (enhanced
      // colour display). Adapters without an EGA BIOS leave BL at 10h.
      if (lowByte(regs.bx) == 0x10 && egaClass()) {
        regs.bx = 0x0003;
        regs.cx = 0x0009;
      }
      // VGA: the scan lines of the text modes set next (200, 350 or 400); AL = 12h done.
      if (lowByte(regs.bx) == 0x30 && adapter_ == Adapter::Vga && al <= 2) {
        vgaScanLines_ = al == 0 ? 200 : al == 1 ? 350 : 400;
        setLowByte(regs.ax, 0x12);
      }
      break;
    case 0x13:
      writeString(regs);
      break;
    case 0x1A:
      // Display combination code: only the VGA BIOS has it (8 = VGA with colour display).
      if (adapter_ == Adapter::Vga && al <= 1) {
        setLowByte(regs.ax, 0x1A);
        if (al == 0) regs.bx = 0x0008;
      }
      break;
    default:
      break;
  }
}

}  // namespace machine
