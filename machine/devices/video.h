// The display adapter and its video BIOS (INT 10h). Text pages are plain memory
// at B000h or B800h; the BIOS keeps the mode, page and cursor in the BIOS data
// area, where the screen reader and the programs find them. The ports behave as
// the identification code of programs expects from each kind of card: CRTC
// index and data, the status registers with their retrace bits, the Hercules
// mode and configuration registers and its light-pen latch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/core/machine.h"

namespace machine {

enum class Adapter { Cga, Ega, Vga, Mda, Hercules };

// "cga", "ega", "vga", "mda" or "hercules" (any case); anything else throws
// std::invalid_argument with a message that lists the accepted names.
Adapter parseAdapter(const std::string& name);
const char* adapterName(Adapter adapter);

// The members of Video that change while the PC runs (the CRT controller, the mode and colour
// registers, the light pen, the scan lines), kept apart so that a snapshot of the PC can copy them
// in one.
struct VideoState {
  std::array<uint8_t, 18> crtc_{};
  uint8_t crtcIndex_ = 0;
  uint8_t modeRegister_ = 0;
  uint8_t colourSelect_ = 0;
  uint8_t herculesConfig_ = 0;
  bool lightPenLatched_ = false;
  uint32_t lightPenCount_ = 0;
  uint32_t statusReads_ = 0;
  uint16_t vgaScanLines_ = 400;  // of the text modes; function 12h, BL = 30h selects it
};

class Video : private VideoState {
 public:
  using State = VideoState;
  const State& state() const { return *this; }
  void restore(const State& saved) { static_cast<State&>(*this) = saved; }

  // Maps the adapter's ports, installs INT 10h in the ROM and sets the power-on mode
  // (3 on colour adapters, 7 on monochrome ones) with the equipment word's video bits.
  Video(Machine& machine, Adapter adapter);
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  Adapter adapter() const { return adapter_; }
  bool colour() const {
    return adapter_ == Adapter::Cga || adapter_ == Adapter::Ega || adapter_ == Adapter::Vga;
  }
  bool egaClass() const { return adapter_ == Adapter::Ega || adapter_ == Adapter::Vga; }
  FarPointer entry() const { return entry_; }

  // INT 10h, as the vector calls it.
  void service(Registers& regs);
  // Function 00h: false (nothing changed) for a mode this adapter does not have.
  // keepMemory is bit 7 of AL on EGA and VGA.
  bool setMode(uint8_t mode, bool keepMemory = false);

  // Hercules only: graphics on or off as software does it through ports 3BFh and 3B8h.
  void setHerculesGraphics(bool on);
  bool herculesGraphics() const;

  uint8_t crtcRegister(uint8_t index) const { return crtc_.at(index); }

  // Text rows of the current mode: 25, or 43 and 50 after an 8-line font on EGA and VGA.
  uint8_t rows() const;

 private:
  struct ModeInfo {
    bool supported = false;
    bool text = false;
    uint16_t columns = 0;
    uint16_t pageSize = 0;
    uint8_t pages = 0;
    uint32_t base = 0;        // linear address of page 0
    uint8_t modeControl = 0;  // value of the mode register (3D8h or 3B8h)
    uint8_t rows = 25;        // text rows, or the rows of 8 × 16 or 8 × 8 cells of graphics
  };

  ModeInfo modeInfo(uint8_t mode) const;
  ModeInfo currentMode() const;
  void mapPorts();
  uint16_t crtcBase() const { return colour() ? 0x3D4 : 0x3B4; }
  uint8_t readCrtc();
  void writeCrtc(uint8_t value);
  uint8_t colourStatus();
  uint8_t monoStatus();
  void latchLightPen();

  // BIOS helpers working on the BIOS data area.
  uint16_t cursor(uint8_t page) const;
  void setCursor(uint8_t page, uint8_t row, uint8_t column);
  void setCursorShape(uint16_t shape);
  // Function 11h: a ROM font of the given height loaded for a text mode, which gives the
  // screen as many rows as the scan lines hold.
  void loadFont(uint8_t height);
  uint16_t textScanLines() const;
  bool setActivePage(uint8_t page);
  uint32_t cellAddress(uint8_t page, uint8_t row, uint8_t column) const;
  void scroll(uint8_t page, bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
              uint8_t bottom, uint8_t right);
  void writeCells(uint8_t page, uint8_t character, const uint8_t* attribute, uint16_t count);
  void teletype(uint8_t page, uint8_t character, std::optional<uint8_t> attribute);
  void writeString(Registers& regs);
  void beep();

  Machine& machine_;
  const Adapter adapter_;
  FarPointer entry_{};
};

}  // namespace machine
