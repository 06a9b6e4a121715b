// The expanded-memory manager (LIM EMS 4.0 functions 40h–4Ch) behind INT 67h. Its
// vector points at offset 0 of a small driver segment in upper memory whose bytes
// 0Ah–11h hold the device name "EMMXXXX0", which is how programs find it. The page
// frame is real memory at E000h: mapping a logical page copies its bytes into the
// frame, and replacing or unmapping it copies the frame's bytes back, so programs
// read and write expanded memory through the frame as on a real PC. (A logical page
// mapped into two physical pages at once is two copies, not one shared page.)
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "machine/core/machine.h"

namespace machine {

namespace ems_status {
constexpr uint8_t kOk = 0x00, kInvalidHandle = 0x83, kUndefinedFunction = 0x84,
                  kNoMoreHandles = 0x85, kContextSaved = 0x86, kMoreThanTotal = 0x87,
                  kMoreThanFree = 0x88, kZeroPages = 0x89, kLogicalPageOutOfRange = 0x8A,
                  kPhysicalPageOutOfRange = 0x8B, kContextAlreadySaved = 0x8D,
                  kNoSavedContext = 0x8E;
}  // namespace ems_status

// The members of EmsManager that change while the PC runs (the handles with their
// pages, the page frame's mappings and the saved ones), kept apart so that a snapshot
// of the PC can copy them in one.
struct EmsManagerState {
  static constexpr int kPhysicalPages = 4;
  static constexpr uint32_t kPageBytes = 16384;
  static constexpr int kHandles = 255;  // handle 0 belongs to the system

  struct Mapping {
    int handle = -1;  // -1: nothing mapped
    uint16_t page = 0;
    bool operator==(const Mapping&) const = default;
  };
  using Context = std::array<Mapping, kPhysicalPages>;
  struct Handle {
    bool open = false;
    std::vector<std::vector<uint8_t>> pages;
  };

  std::array<Handle, kHandles> handles_;
  Context frame_{};
  std::map<uint16_t, Context> saved_;
};

class EmsManager : private EmsManagerState {
 public:
  using State = EmsManagerState;
  const State& state() const { return *this; }
  void restore(const State& saved) { static_cast<State&>(*this) = saved; }

  // Upper memory, which the DOS arena (ending at A000h) never hands out.
  static constexpr uint16_t kDriverSegment = 0xDF80;
  static constexpr uint16_t kNameOffset = 0x0A;
  static constexpr uint16_t kFrameSegment = 0xE000;
  using EmsManagerState::kHandles;
  using EmsManagerState::kPageBytes;
  using EmsManagerState::kPhysicalPages;
  static constexpr uint32_t kMaxKilobytes = 32768;

  // Installs INT 67h with kilobytes / 16 pages (at most 32 MB). A PC without EMS
  // constructs no manager and leaves the vector as it is.
  EmsManager(Machine& machine, uint32_t kilobytes);
  EmsManager(const EmsManager&) = delete;
  EmsManager& operator=(const EmsManager&) = delete;

  uint16_t totalPages() const { return totalPages_; }
  uint16_t freePages() const;
  FarPointer entry() const { return entry_; }
  void service(Registers& regs);

 private:
  uint8_t run(Registers& regs);
  uint8_t allocate(Registers& regs);
  uint8_t map(Registers& regs);
  uint8_t release(uint16_t handle);
  bool valid(uint16_t handle) const;
  // Changes what physical page physical holds, copying the frame out and in.
  void remap(int physical, Mapping mapping);
  void writeBack(int physical);
  uint32_t frameAddress(int physical) const;

  Machine& machine_;
  uint16_t totalPages_;
  FarPointer entry_{};
};

}  // namespace machine
