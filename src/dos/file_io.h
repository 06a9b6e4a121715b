// The program-wide error number and the file layer that sets it. Every file and
// directory operation made through this layer clears the error number first and
// sets it when the operation fails; the caller reads it right afterwards. Calls
// made straight through an interrupt (find first and next, IOCTL, BIOS disk
// services) leave it alone.
//
// DOS error codes 1 to 6 become 54, 53, 76, 67, 75 and 52, code 15 becomes 68,
// other codes pass unchanged; 61 records a short write (disk full), 62 a short
// read, 71 a critical error (a drive not ready, a write-protected diskette, a bad
// sector), set by the session's critical-error handler: a call during which it was
// set has failed, whatever DOS returned.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"
#include "platform/platform.h"

namespace zantu {

constexpr uint16_t errorShortWrite = 61;
constexpr uint16_t errorShortRead = 62;
constexpr uint16_t errorDriveNotReady = 71;

// Open modes (DOS function 3Dh) and seek methods (function 42h).
constexpr uint8_t openRead = 0, openWrite = 1, openReadWrite = 2;
constexpr uint8_t seekFromStart = 0, seekFromCurrent = 1, seekFromEnd = 2;

constexpr int16_t noHandle = -1;

// The part of the program record this layer owns.
struct FileIoState {
  uint16_t errorNumber;
  // ASCIIZ copies of the paths handed to DOS: they must lie in the data segment,
  // so callers may pass texts from anywhere.
  common::Text path;
  common::Text secondPath;
};

uint16_t errorNumber();
void setErrorNumber(uint16_t number);
void clearErrorNumber();
// The program's error number for a DOS error code.
uint16_t mapDosError(uint16_t dosCode);

// INT 21h with the error number cleared first and, when DOS reports a failure
// (carry set), set from the code in AX. True on success. For directory and other
// DOS operations of later layers that have no wrapper of their own.
bool dosCall(platform::Registers& regs);
// The platform's call registers with AH = function and DS = ES = the data segment,
// where the paths and buffers of this layer and its callers lie. Out of line, so
// that each of the DOS calls across the Parts costs one near call.
platform::Registers dosRegisters(uint8_t function);

// Handles. A failure gives noHandle and sets the error number.
int16_t openFile(const common::Text& path, uint8_t mode);
int16_t createFile(const common::Text& path, uint8_t attributes);
bool closeFile(int16_t handle);
// Reads or writes count bytes through a buffer in the data segment. The result is
// the number of bytes moved; fewer than asked sets error 62 (read) or 61 (write).
// The far forms take the buffer as segment:offset (tables, the kernel area).
uint16_t readFile(int16_t handle, void* buffer, uint16_t count);
uint16_t writeFile(int16_t handle, const void* buffer, uint16_t count);
uint16_t readFileFar(int16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
uint16_t writeFileFar(int16_t handle, uint16_t segment, uint16_t offset, uint16_t count);
// Moves the file pointer; the new position, or -1 on failure.
int32_t seekFile(int16_t handle, uint8_t method, int32_t distance);
// Makes DOS record what was written (duplicate the handle, close the duplicate). A
// failure here counts as a failed write.
bool commitFile(int16_t handle);

bool deleteFile(const common::Text& path);
bool renameFile(const common::Text& from, const common::Text& to);
// Attributes (function 43h); -1 on failure.
int16_t getAttributes(const common::Text& path);
bool setAttributes(const common::Text& path, uint16_t attributes);
// Packed DOS date and time of an open file (function 57h).
bool getFileDateTime(int16_t handle, uint16_t& date, uint16_t& time);
bool setFileDateTime(int16_t handle, uint16_t date, uint16_t time);

}  // namespace zantu
