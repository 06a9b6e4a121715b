/*
 * Keeps the pages of each handle in host vectors and shows them to programs through four 16 KB
 * windows in the machine's memory. A call enters service(), run() picks the function by AH, and
 * the status it returns goes back in AH. Mapping goes through remap(), which saves the old window
 * with writeBack() before it loads the new page. Between calls, each entry of frame_ is empty or
 * names an existing page of an open handle. While a page is mapped, its newest bytes are in the
 * frame, not in its vector.
 */
#include "machine/devices/ems.h"

#include <algorithm>

namespace machine {

using platform::highByte;
using platform::lowByte;
using platform::setHighByte;
using platform::setLowByte;
namespace status = ems_status;

namespace {
// Single characters rather than a string literal, so there is no closing zero and sizeof is
// exactly 8.
constexpr char kDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
}  // namespace

// Pages are 16 KB and a remainder is dropped: 1000 KB gives 62 pages, and the 32768 KB limit gives
// 2048.
EmsManager::EmsManager(Machine& machine, uint32_t kilobytes)
    : machine_(machine),
      totalPages_(static_cast<uint16_t>(std::min(kilobytes, kMaxKilobytes) / 16)) {
  Memory& memory = machine_.memory();
  // Clearing comes first, as the 20h bytes include the place of the device name written below.
  memory.fill(Memory::linear(kDriverSegment, 0), 0, 0x20);
  entry_ = machine_.installNative(kDriverSegment, 0, "EMS manager INT 67h",
                                  [this](Registers& regs) { service(regs); });
  memory.write(Memory::linear(kDriverSegment, kNameOffset), kDeviceName, sizeof kDeviceName);
  machine_.setVector(0x67, entry_);
  handles_[0].open = true;  // the system's handle, with no pages
}

// Counted afresh from the handles, so there is no separate total to keep in step. allocate() never
// goes past the free count, so the subtraction cannot wrap.
uint16_t EmsManager::freePages() const {
  size_t used = 0;
  for (const Handle& handle : handles_) used += handle.pages.size();
  return static_cast<uint16_t>(totalPages_ - used);
}

bool EmsManager::valid(uint16_t handle) const {
  // The handle comes straight from DX and may be up to FFFFh, so the range test must precede the
  // array access.
  return handle < kHandles && handles_[handle].open;
}

uint32_t EmsManager::frameAddress(int physical) const {
  return Memory::linear(kFrameSegment, 0) + static_cast<uint32_t>(physical) * kPageBytes;
}

// Copies a window back to its page; an empty window has nothing to save. at() throws if the page
// no longer exists, which is why release() empties the windows of a handle.
void EmsManager::writeBack(int physical) {
  const Mapping& mapping = frame_[physical];
  if (mapping.handle < 0) return;
  std::vector<uint8_t>& page = handles_[mapping.handle].pages.at(mapping.page);
  machine_.memory().read(frameAddress(physical), page.data(), kPageBytes);
}

void EmsManager::remap(int physical, Mapping mapping) {
  writeBack(physical);
  if (mapping.handle >= 0) {
    // The page may be in another physical page too: bring its latest bytes back first.
    for (int other = 0; other < kPhysicalPages; ++other) {
      if (other != physical && frame_[other] == mapping) writeBack(other);
    }
    const std::vector<uint8_t>& page = handles_[mapping.handle].pages.at(mapping.page);
    machine_.memory().write(frameAddress(physical), page.data(), kPageBytes);
  }
  // Set last, because writeBack() above still needs the old mapping to know where the window's
  // bytes belong.
  frame_[physical] = mapping;
}

void EmsManager::service(Registers& regs) {
  uint8_t result = run(regs);
  setHighByte(regs.ax, result);  // the answer is AH alone; the flags stay as they were
}

uint8_t EmsManager::run(Registers& regs) {
  switch (highByte(regs.ax)) {
    case 0x40:  // status
      return status::kOk;
    case 0x41:  // page frame segment
      regs.bx = kFrameSegment;
      return status::kOk;
    case 0x42:  // unallocated and total pages
      regs.bx = freePages();
      regs.dx = totalPages_;
      return status::kOk;
    case 0x43:
      return allocate(regs);
    case 0x44:
      return map(regs);
    case 0x45:
      return release(regs.dx);
    case 0x46:  // version 4.0
      setLowByte(regs.ax, 0x40);
      return status::kOk;
    case 0x47:  // save the mapping context
      if (!valid(regs.dx)) return status::kInvalidHandle;
      if (saved_.count(regs.dx)) return status::kContextAlreadySaved;
      // DX is only the key: the saved context covers all four windows, whichever handles they
      // show.
      saved_[regs.dx] = frame_;
      return status::kOk;
    case 0x48: {  // restore it
      if (!valid(regs.dx)) return status::kInvalidHandle;
      auto found = saved_.find(regs.dx);
      if (found == saved_.end()) return status::kNoSavedContext;
      // Copied out because the erase destroys the entry. Each save can be restored once, after
      // which function 47h accepts the handle again.
      Context context = found->second;
      saved_.erase(found);
      for (int physical = 0; physical < kPhysicalPages; ++physical) {
        Mapping mapping = context[physical];
        // A page released since the save cannot come back: that window stays empty.
        if (mapping.handle >= 0 && (!handles_[mapping.handle].open ||
                                    mapping.page >= handles_[mapping.handle].pages.size())) {
          mapping = Mapping{};
        }
        if (!(frame_[physical] == mapping)) remap(physical, mapping);
      }
      return status::kOk;
    }
    case 0x4B: {  // handles in use
      // The system's handle 0 is always open and is counted too, so the answer is at least 1.
      regs.bx = static_cast<uint16_t>(
          std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
      return status::kOk;
    }
    case 0x4C:  // pages of a handle
      if (!valid(regs.dx)) return status::kInvalidHandle;
      regs.bx = static_cast<uint16_t>(handles_[regs.dx].pages.size());
      return status::kOk;
    default:
      return status::kUndefinedFunction;
  }
}

// With 64 pages in total and 10 free, a request for 70 gives kMoreThanTotal and one for 20 gives
// kMoreThanFree. Handles are tried from 1 up, since 0 is the system's, and DX changes only on
// success.
uint8_t EmsManager::allocate(Registers& regs) {
  uint16_t count = regs.bx;
  if (count == 0) return status::kZeroPages;
  if (count > totalPages_) return status::kMoreThanTotal;
  if (count > freePages()) return status::kMoreThanFree;
  for (uint16_t handle = 1; handle < kHandles; ++handle) {
    if (handles_[handle].open) continue;
    handles_[handle].open = true;
    handles_[handle].pages.assign(count, std::vector<uint8_t>(kPageBytes, 0));
    regs.dx = handle;
    return status::kOk;
  }
  return status::kNoMoreHandles;
}

uint8_t EmsManager::map(Registers& regs) {
  uint8_t physical = lowByte(regs.ax);
  uint16_t handle = regs.dx, page = regs.bx;
  if (!valid(handle)) return status::kInvalidHandle;
  if (physical >= kPhysicalPages) return status::kPhysicalPageOutOfRange;
  // FFFFh asks for the window to be emptied. It is tested before the page range, which it would
  // always fail.
  if (page == 0xFFFF) {
    remap(physical, Mapping{});
    return status::kOk;
  }
  if (page >= handles_[handle].pages.size()) return status::kLogicalPageOutOfRange;
  Mapping mapping{static_cast<int>(handle), page};
  // Asking again for the page already shown leaves the window's bytes alone and saves two 16 KB
  // copies.
  if (!(frame_[physical] == mapping)) remap(physical, mapping);
  return status::kOk;
}

uint8_t EmsManager::release(uint16_t handle) {
  if (!valid(handle)) return status::kInvalidHandle;
  // A handle with a saved context must have it restored before it can be released.
  if (saved_.count(handle)) return status::kContextSaved;
  for (Mapping& mapping : frame_) {
    if (mapping.handle == handle) mapping = Mapping{};  // its bytes are gone with it
  }
  handles_[handle].pages.clear();
  handles_[handle].open = handle == 0;  // the system handle stays, with no pages
  return status::kOk;
}

}  // namespace machine
