#include "dos/file_io.h"

#include "resident/program_data.h"

namespace zantu {

namespace {

FileIoState& state() {
  return program().files;
}

// Copies a path into one of the layer's own texts and gives its ASCIIZ offset.
uint16_t pathOffset(common::Text& holder, const common::Text& path) {
  if (&holder != &path) holder = path;
  return platform::nearOffset(holder.asciiz());
}

uint16_t moveBytes(uint8_t function, int16_t handle, uint16_t segment, uint16_t offset,
                   uint16_t count, uint16_t shortError) {
  platform::Registers regs = dosRegisters(function);
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = count;
  regs.ds = segment;
  regs.dx = offset;
  if (!dosCall(regs)) return 0;
  if (regs.ax < count) setErrorNumber(shortError);
  return regs.ax;
}

}  // namespace

uint16_t errorNumber() {
  return state().errorNumber;
}

void setErrorNumber(uint16_t number) {
  state().errorNumber = number;
}

void clearErrorNumber() {
  state().errorNumber = 0;
}

uint16_t mapDosError(uint16_t dosCode) {
  constexpr uint16_t firstSix[6] = {54, 53, 76, 67, 75, 52};
  if (dosCode >= 1 && dosCode <= 6) return firstSix[dosCode - 1];
  if (dosCode == 15) return 68;
  return dosCode;
}

bool dosCall(platform::Registers& regs) {
  clearErrorNumber();
  platform::interrupt(0x21, regs);
  // A 71 recorded meanwhile by the session's critical-error handler fails the call
  // even when DOS, told to ignore the error, returns as if it had worked: what it
  // wrote did not reach the disk. The 71 also says more than the code DOS returns.
  if (errorNumber() == errorDriveNotReady) return false;
  if (!platform::carrySet(regs)) return true;
  setErrorNumber(mapDosError(regs.ax));
  return false;
}

namespace {

// The handle of an open or create; noHandle on failure. A handle DOS handed out
// although a critical error was ignored is closed again, keeping the error.
int16_t handleOf(platform::Registers& regs) {
  if (dosCall(regs)) return static_cast<int16_t>(regs.ax);
  if (!platform::carrySet(regs)) {
    closeFile(static_cast<int16_t>(regs.ax));
    setErrorNumber(errorDriveNotReady);
  }
  return noHandle;
}

}  // namespace

int16_t openFile(const common::Text& path, uint8_t mode) {
  platform::Registers regs = dosRegisters(0x3D);
  platform::setLowByte(regs.ax, mode);
  regs.dx = pathOffset(state().path, path);
  return handleOf(regs);
}

int16_t createFile(const common::Text& path, uint8_t attributes) {
  platform::Registers regs = dosRegisters(0x3C);
  regs.cx = attributes;
  regs.dx = pathOffset(state().path, path);
  return handleOf(regs);
}

bool closeFile(int16_t handle) {
  platform::Registers regs = dosRegisters(0x3E);
  regs.bx = static_cast<uint16_t>(handle);
  return dosCall(regs);
}

uint16_t readFile(int16_t handle, void* buffer, uint16_t count) {
  return moveBytes(0x3F, handle, platform::dataSegment(), platform::nearOffset(buffer), count,
                   errorShortRead);
}

uint16_t writeFile(int16_t handle, const void* buffer, uint16_t count) {
  return moveBytes(0x40, handle, platform::dataSegment(), platform::nearOffset(buffer), count,
                   errorShortWrite);
}

uint16_t readFileFar(int16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
  return moveBytes(0x3F, handle, segment, offset, count, errorShortRead);
}

uint16_t writeFileFar(int16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
  return moveBytes(0x40, handle, segment, offset, count, errorShortWrite);
}

int32_t seekFile(int16_t handle, uint8_t method, int32_t distance) {
  platform::Registers regs = dosRegisters(0x42);
  platform::setLowByte(regs.ax, method);
  regs.bx = static_cast<uint16_t>(handle);
  uint32_t raw = static_cast<uint32_t>(distance);
  regs.cx = static_cast<uint16_t>(raw >> 16);
  regs.dx = static_cast<uint16_t>(raw & 0xFFFF);
  if (!dosCall(regs)) return -1;
  return static_cast<int32_t>((static_cast<uint32_t>(regs.dx) << 16) | regs.ax);
}

bool commitFile(int16_t handle) {
  platform::Registers regs = dosRegisters(0x45);
  regs.bx = static_cast<uint16_t>(handle);
  if (!dosCall(regs)) return false;
  return closeFile(static_cast<int16_t>(regs.ax));
}

bool deleteFile(const common::Text& path) {
  platform::Registers regs = dosRegisters(0x41);
  regs.dx = pathOffset(state().path, path);
  return dosCall(regs);
}

bool renameFile(const common::Text& from, const common::Text& to) {
  // Copy the target first: the source may be the layer's own first text.
  uint16_t target = pathOffset(state().secondPath, to);
  platform::Registers regs = dosRegisters(0x56);
  regs.dx = pathOffset(state().path, from);
  regs.di = target;
  return dosCall(regs);
}

int16_t getAttributes(const common::Text& path) {
  platform::Registers regs = dosRegisters(0x43);
  regs.dx = pathOffset(state().path, path);
  if (!dosCall(regs)) return -1;
  return static_cast<int16_t>(regs.cx);
}

bool setAttributes(const common::Text& path, uint16_t attributes) {
  platform::Registers regs = dosRegisters(0x43);
  platform::setLowByte(regs.ax, 1);
  regs.cx = attributes;
  regs.dx = pathOffset(state().path, path);
  return dosCall(regs);
}

bool getFileDateTime(int16_t handle, uint16_t& date, uint16_t& time) {
  platform::Registers regs = dosRegisters(0x57);
  regs.bx = static_cast<uint16_t>(handle);
  if (!dosCall(regs)) return false;
  date = regs.dx;
  time = regs.cx;
  return true;
}

bool setFileDateTime(int16_t handle, uint16_t date, uint16_t time) {
  platform::Registers regs = dosRegisters(0x57);
  platform::setLowByte(regs.ax, 1);
  regs.bx = static_cast<uint16_t>(handle);
  regs.dx = date;
  regs.cx = time;
  return dosCall(regs);
}

platform::Registers dosRegisters(uint8_t function) {
  return platform::callRegisters(static_cast<uint16_t>(function << 8), platform::dataSegment());
}

}  // namespace zantu
