// The entry of ZANTU.EXE and TOLVAK.COM as built, run on a small model of the
// 8086, the 80286 and the 80386 in real mode. The model knows only 8086
// instructions: a run stops at the first opcode it does not know, which on an
// 80386 must come after the processor and DOS check has let the program go on
// (its first 32-bit instruction), and on the older processors must never come,
// because the check ends the program first. The processors differ where the
// check looks: the FLAGS bits 12 to 15 that POPF can change.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum class Processor { i8086, i80286, i80386 };

struct Outcome {
  bool stoppedAtUnknown = false;  // an opcode outside the 8086 subset of the model
  uint8_t unknownOpcode = 0;
  int exitCode = -2;  // DOS function 4Ch's code; -1 for INT 20h (DOS 1)
  bool askedVersion = false;
  std::string printed;  // through DOS function 09h
};

constexpr uint16_t kPsp = 0x1000;

class Cpu {
 public:
  Cpu(Processor processor, uint8_t dosMajor) : processor_(processor), dosMajor_(dosMajor) {
    memory_.assign(1 << 20, 0);
    // PSP:0 holds INT 20h, where DOS 1 programs end.
    memory_[kPsp * 16] = 0xCD;
    memory_[kPsp * 16 + 1] = 0x20;
    ds_ = es_ = kPsp;
  }

  void loadCom(const std::vector<uint8_t>& file) {
    for (size_t i = 0; i < file.size(); ++i) memory_[kPsp * 16 + 0x100 + i] = file[i];
    cs_ = ss_ = kPsp;
    ip_ = 0x100;
    sp_ = 0xFFFE;
  }

  void loadExe(const std::vector<uint8_t>& file) {
    auto word = [&](size_t at) { return static_cast<uint16_t>(file[at] | file[at + 1] << 8); };
    size_t header = word(8) * 16u;
    size_t load = (word(4) - 1) * 512u + (word(2) ? word(2) : 512) - header;
    uint16_t image = kPsp + 0x10;
    for (size_t i = 0; i < load && header + i < file.size(); ++i) {
      memory_[image * 16 + i] = file[header + i];
    }
    ss_ = static_cast<uint16_t>(image + word(14));
    sp_ = word(16);
    ip_ = word(20);
    cs_ = static_cast<uint16_t>(image + word(22));
  }

  Outcome run() {
    for (int step = 0; step < 10000 && outcome_.exitCode == -2 && !outcome_.stoppedAtUnknown;
         ++step) {
      execute();
    }
    return outcome_;
  }

 private:
  uint8_t& at(uint16_t segment, uint16_t offset) {
    return memory_[(segment * 16u + offset) & 0xFFFFF];
  }
  uint8_t fetch() { return at(cs_, ip_++); }
  uint16_t fetchWord() {
    uint16_t low = fetch();
    return static_cast<uint16_t>(low | fetch() << 8);
  }
  void push(uint16_t value) {
    sp_ = static_cast<uint16_t>(sp_ - 2);
    at(ss_, sp_) = static_cast<uint8_t>(value);
    at(ss_, static_cast<uint16_t>(sp_ + 1)) = static_cast<uint8_t>(value >> 8);
  }
  uint16_t pop() {
    uint16_t value =
        static_cast<uint16_t>(at(ss_, sp_) | at(ss_, static_cast<uint16_t>(sp_ + 1)) << 8);
    sp_ = static_cast<uint16_t>(sp_ + 2);
    return value;
  }
  uint16_t* reg16(uint8_t n) {
    uint16_t* regs[] = {&ax_, &cx_, &dx_, &bx_, &sp_, &bp_, &si_, &di_};
    return regs[n & 7];
  }
  uint8_t reg8(uint8_t n) { return static_cast<uint8_t>(*reg16(n & 3) >> ((n & 4) ? 8 : 0)); }
  void setReg8(uint8_t n, uint8_t value) {
    uint16_t& r = *reg16(n & 3);
    r = (n & 4) ? static_cast<uint16_t>((r & 0x00FF) | value << 8)
                : static_cast<uint16_t>((r & 0xFF00) | value);
  }
  // ZF and CF of a result; CF as a compare sets it.
  void setFlags(uint32_t result, bool carry) {
    flags_ = static_cast<uint16_t>(flags_ & ~0x0041);
    if (result == 0) flags_ |= 0x0040;
    if (carry) flags_ |= 0x0001;
  }
  // What POPF leaves in FLAGS on each processor (real mode).
  uint16_t storedFlags(uint16_t value) const {
    value = static_cast<uint16_t>((value | 0x0002) & ~0x0028);
    switch (processor_) {
      case Processor::i8086:
        return static_cast<uint16_t>(value | 0xF000);
      case Processor::i80286:
        return static_cast<uint16_t>(value & 0x0FFF);
      case Processor::i80386:
        return static_cast<uint16_t>(value & 0x7FFF);
    }
    return value;
  }
  void jumpIf(bool condition) {
    int8_t displacement = static_cast<int8_t>(fetch());
    if (condition) ip_ = static_cast<uint16_t>(ip_ + displacement);
  }
  void dos() {
    uint8_t function = static_cast<uint8_t>(ax_ >> 8);
    if (function == 0x09) {
      for (uint16_t i = dx_; at(ds_, i) != '$'; ++i)
        outcome_.printed += static_cast<char>(at(ds_, i));
    } else if (function == 0x30) {
      outcome_.askedVersion = true;
      ax_ = dosMajor_;  // minor version 0
      bx_ = cx_ = 0;
    } else if (function == 0x4C && dosMajor_ >= 2) {
      outcome_.exitCode = ax_ & 0xFF;
    } else {
      unknown(0xCD);
    }
  }
  void unknown(uint8_t opcode) {
    outcome_.stoppedAtUnknown = true;
    outcome_.unknownOpcode = opcode;
  }

  void execute() {
    uint8_t op = fetch();
    if (op >= 0x50 && op <= 0x57) return push(*reg16(op));
    if (op >= 0x58 && op <= 0x5F) {
      *reg16(op) = pop();
      return;
    }
    if (op >= 0xB0 && op <= 0xB7) return setReg8(op, fetch());
    if (op >= 0xB8 && op <= 0xBF) {
      *reg16(op) = fetchWord();
      return;
    }
    switch (op) {
      case 0x06:
        return push(es_);
      case 0x0E:
        return push(cs_);
      case 0x1E:
        return push(ds_);
      case 0x1F:
        ds_ = pop();
        return;
      case 0x9C:
        return push(flags_);
      case 0x9D:
        flags_ = storedFlags(pop());
        return;
      case 0x25:
        ax_ &= fetchWord();
        return setFlags(ax_, false);
      case 0x0D:
        ax_ |= fetchWord();
        return setFlags(ax_, false);
      case 0xA9:
        return setFlags(ax_ & fetchWord(), false);
      case 0x3D: {
        uint16_t value = fetchWord();
        return setFlags(static_cast<uint16_t>(ax_ - value), ax_ < value);
      }
      case 0x3C: {
        uint8_t value = fetch();
        uint8_t al = static_cast<uint8_t>(ax_);
        return setFlags(static_cast<uint8_t>(al - value), al < value);
      }
      case 0x38:
      case 0x89:
      case 0x31: {
        uint8_t modrm = fetch();
        if ((modrm & 0xC0) != 0xC0) return unknown(op);  // register operands only
        uint8_t reg = (modrm >> 3) & 7, rm = modrm & 7;
        if (op == 0x38) {
          uint8_t a = reg8(rm), b = reg8(reg);
          return setFlags(static_cast<uint8_t>(a - b), a < b);
        }
        if (op == 0x89) {
          *reg16(rm) = *reg16(reg);
          return;
        }
        *reg16(rm) ^= *reg16(reg);
        return setFlags(*reg16(rm), false);
      }
      case 0x8C:
      case 0x8E: {
        uint8_t modrm = fetch();
        if ((modrm & 0xC0) != 0xC0) return unknown(op);
        uint16_t* segments[] = {&es_, &cs_, &ss_, &ds_};
        uint16_t* segment = segments[(modrm >> 3) & 3];
        if (op == 0x8C) {
          *reg16(modrm) = *segment;
        } else {
          *segment = *reg16(modrm);
        }
        return;
      }
      case 0xFA:  // CLI, STI, CLD: nothing the check looks at
      case 0xFB:
      case 0xFC:
        return;
      case 0x72:
        return jumpIf(flags_ & 0x0001);
      case 0x73:
        return jumpIf(!(flags_ & 0x0001));
      case 0x74:
        return jumpIf(flags_ & 0x0040);
      case 0x75:
        return jumpIf(!(flags_ & 0x0040));
      case 0xEB:
        return jumpIf(true);
      case 0xE9: {
        uint16_t displacement = fetchWord();
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        return;
      }
      case 0xE8: {
        uint16_t displacement = fetchWord();
        push(ip_);
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        return;
      }
      case 0xC3:
        ip_ = pop();
        return;
      case 0xCB:
        ip_ = pop();
        cs_ = pop();
        return;
      case 0xCD: {
        uint8_t number = fetch();
        if (number == 0x21) return dos();
        if (number == 0x20) {
          outcome_.exitCode = -1;
          return;
        }
        return unknown(op);
      }
      default:
        return unknown(op);
    }
  }

  Processor processor_;
  uint8_t dosMajor_;
  std::vector<uint8_t> memory_;
  uint16_t ax_ = 0, bx_ = 0, cx_ = 0, dx_ = 0, si_ = 0, di_ = 0, bp_ = 0, sp_ = 0;
  uint16_t cs_ = 0, ds_ = 0, es_ = 0, ss_ = 0, ip_ = 0;
  uint16_t flags_ = 0x0202;
  Outcome outcome_;
};

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome runEntry(const std::string& program, Processor processor, uint8_t dosMajor) {
  std::vector<uint8_t> file = readFile(std::string(REALMODE_DIR) + "/" + program);
  if (file.empty()) ADD_FAILURE() << program << " has not been built";
  Cpu cpu(processor, dosMajor);
  if (program.ends_with(".EXE")) {
    cpu.loadExe(file);
  } else {
    cpu.loadCom(file);
  }
  return cpu.run();
}

constexpr int kGoesOn = -3;  // the check let the program go on to its 32-bit code

TEST(EntryCheck, OnlyAn80386AndAnEnoughDosLetTheProgramsGoOn) {
  const std::string zantuCpu = "ZANTU needs an 80386 or later processor.\r\n";
  const std::string zantuDos = "ZANTU needs DOS 3.0 or later.\r\n";
  const std::string comCpu = "This program needs an 80386 or later processor.\r\n";
  const std::string comDos = "This program needs DOS 2.0 or later.\r\n";
  struct Case {
    const char* program;
    Processor processor;
    uint8_t dosMajor;
    int exitCode;  // kGoesOn, DOS's exit code, or -1 for INT 20h
    const std::string& printed;
  } cases[] = {
      {"ZANTU.EXE", Processor::i8086, 5, 6, zantuCpu},
      {"ZANTU.EXE", Processor::i80286, 5, 6, zantuCpu},
      {"ZANTU.EXE", Processor::i8086, 1, -1, zantuCpu},
      {"ZANTU.EXE", Processor::i80386, 2, 7, zantuDos},
      {"ZANTU.EXE", Processor::i80386, 1, -1, zantuDos},
      {"ZANTU.EXE", Processor::i80386, 3, kGoesOn, ""},
      {"TOLVAK.COM", Processor::i8086, 5, 6, comCpu},
      {"TOLVAK.COM", Processor::i80286, 3, 6, comCpu},
      {"TOLVAK.COM", Processor::i80286, 1, -1, comCpu},
      {"TOLVAK.COM", Processor::i80386, 1, -1, comDos},
      {"TOLVAK.COM", Processor::i80386, 2, kGoesOn, ""},
  };
  const char* names[] = {"8086", "80286", "80386"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " on an " + names[static_cast<int>(c.processor)] +
                 " with DOS " + std::to_string(c.dosMajor));
    Outcome outcome = runEntry(c.program, c.processor, c.dosMajor);
    EXPECT_TRUE(outcome.askedVersion);
    EXPECT_EQ(outcome.printed, c.printed);
    if (c.exitCode == kGoesOn) {
      // Stopped at its first 32-bit instruction (an operand-size prefix), past the check.
      ASSERT_TRUE(outcome.stoppedAtUnknown);
      EXPECT_EQ(outcome.unknownOpcode, 0x66);
      EXPECT_EQ(outcome.exitCode, -2);
    } else {
      EXPECT_FALSE(outcome.stoppedAtUnknown)
          << "opcode " << std::hex << int(outcome.unknownOpcode) << " before the check ended it";
      EXPECT_EQ(outcome.exitCode, c.exitCode);
    }
  }
}

}  // namespace
