// Programs: the PSP, the environment, EXEC of the built-in programs, the
// current PSP (50h, 51h, 62h), terminate (00h, 4Ch, INT 20h), stay resident
// (31h, INT 27h) and the exit code (4Dh).
//
// EXEC allocates the environment block and then the program block of exactly
// the built-in's size, builds the PSP, makes the child current and calls its
// start function with DS = ES = PSP. Terminating throws ProgramEnded out of the
// program's code; EXEC catches it, closes the child's handles, frees its blocks
// (a resident child keeps its block, shrunk to what it asked for, and its
// environment), gives vectors 22h–24h back from the child's PSP and returns to
// the parent.
#include <algorithm>

#include "machine/dos/dos.h"
#include "machine/dos/programs.h"

namespace machine {

namespace psp {
// Byte offsets of fields in the PSP. The handle table at 18h has 20 bytes before kEnvironment at
// 2Ch, so kHandlesPerProcess must not go above 20.
constexpr uint16_t kTop = 0x02, kTerminate = 0x0A, kParent = 0x16, kHandles = 0x18,
                   kEnvironment = 0x2C, kHandleCount = 0x32, kHandlePointer = 0x34,
                   kPrevious = 0x38, kVersion = 0x40, kDosCall = 0x50, kFcb1 = 0x5C, kFcb2 = 0x6C,
                   kTail = 0x80, kSize = 0x100;
}  // namespace psp

namespace {
// Bounds the search for the end of an environment, so that strings without an end give an error
// instead of a scan through all memory.
constexpr uint16_t kMaxEnvironment = 0x8000;
constexpr uint16_t kMinResidentParagraphs = 6;

// Cuts off the path and everything from the first dot: "C:\MODE.COM" becomes "MODE", the form in
// which EXEC names the child's memory block.
std::string baseName(const std::string& path) {
  size_t at = path.find_last_of("\\:");
  std::string name = at == std::string::npos ? path : path.substr(at + 1);
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
}  // namespace

std::string Dos::environmentStrings(uint16_t segment, uint16_t& error) const {
  const Memory& memory = machine_.memory();
  std::string strings;
  error = 0;
  uint32_t at = Memory::linear(segment, 0);
  // The strings end with an empty one; an environment that starts with 0 has none.
  if (memory.read8(at) == 0) return std::string(1, '\0');
  // Copies until two zeros stand side by side: "A=1", 0, 0 comes back as five bytes, both zeros
  // included. The loop reads one byte ahead, hence the bound on i + 1.
  for (uint16_t i = 0; i + 1 < kMaxEnvironment; ++i) {
    uint8_t c = memory.read8(at + i);
    strings += static_cast<char>(c);
    if (c == 0 && memory.read8(at + i + 1) == 0) {
      strings += '\0';
      return strings;
    }
  }
  error = dos_error::kBadEnvironment;
  return {};
}

// Lays out the strings, a word holding 1 and the program's full path with its zero. The strings
// must bring their closing empty string with them; an empty argument is turned into a single zero.
// When allocate fails, its error is returned and nothing is written.
uint16_t Dos::buildEnvironment(const std::string& strings, const std::string& programPath,
                               uint16_t owner, uint16_t& segment, uint16_t& largest) {
  std::string block = strings;
  if (block.empty()) block = std::string(1, '\0');
  block += '\x01';
  block += '\0';
  block += programPath;
  block += '\0';
  // Rounds up to whole paragraphs: 5 bytes of strings, 2 for the word, 11 for "C:\MODE.COM" and
  // its zero make 19, so (19 + 15) / 16 = 2.
  auto paragraphs = static_cast<uint16_t>((block.size() + 15) / 16);
  uint16_t error = allocate(paragraphs, owner, segment, largest);
  if (error != 0) return error;
  machine_.memory().fill(Memory::linear(segment, 0), 0, paragraphs * 16u);
  machine_.memory().write(Memory::linear(segment, 0), block.data(), block.size());
  return 0;
}

// Writes a complete 256-byte PSP over whatever the block held. Handles, command tail and FCBs
// start out empty, so callers must fill them in afterwards.
void Dos::buildPsp(uint16_t segment, uint16_t paragraphs, uint16_t parent, uint16_t environment) {
  Memory& memory = machine_.memory();
  uint32_t at = Memory::linear(segment, 0);
  memory.fill(at, 0, psp::kSize);
  // The PSP begins with an INT 20h instruction, so a program that jumps to offset 0 of it ends.
  memory.write8(at, 0xCD);
  memory.write8(at + 1, 0x20);
  memory.write16(at + psp::kTop, static_cast<uint16_t>(segment + paragraphs));
  const uint8_t cpmCall[5] = {0x9A, 0xF0, 0xFE, 0x1D, 0xF0};
  memory.write(at + 5, cpmCall, sizeof cpmCall);
  for (int i = 0; i < 3; ++i) {
    // Vectors 22h, 23h and 24h go to offsets 0Ah, 0Eh and 12h, offset word first. endProcess reads
    // them back from there, so they must hold the wanted values before this call.
    FarPointer v = machine_.vector(static_cast<uint8_t>(0x22 + i));
    memory.write16(at + psp::kTerminate + 4 * i, v.offset);
    memory.write16(at + psp::kTerminate + 4 * i + 2, v.segment);
  }
  memory.write16(at + psp::kParent, parent);
  // FFh marks a handle as closed; the table is filled with it before handles are given or
  // inherited.
  memory.fill(at + psp::kHandles, 0xFF, kHandlesPerProcess);
  memory.write16(at + psp::kEnvironment, environment);
  memory.write16(at + psp::kHandleCount, kHandlesPerProcess);
  memory.write16(at + psp::kHandlePointer, psp::kHandles);
  memory.write16(at + psp::kHandlePointer + 2, segment);
  memory.write16(at + psp::kPrevious, 0xFFFF);
  memory.write16(at + psp::kPrevious + 2, 0xFFFF);
  memory.write8(at + psp::kVersion, 5);
  const uint8_t dosCall[3] = {0xCD, 0x21, 0xCB};
  memory.write(at + psp::kDosCall, dosCall, sizeof dosCall);
  memory.fill(at + psp::kFcb1 + 1, ' ', 11);
  memory.fill(at + psp::kFcb2 + 1, ' ', 11);
  memory.write8(at + psp::kTail + 1, 0x0D);
}

// Sets up the first program without EXEC: no frame is pushed, which is how terminate recognises it
// later. Its PSP names itself as parent, and running out of memory is a Fault because there is no
// caller to hand a DOS error to.
uint16_t Dos::createRootProcess(const std::string& name, uint16_t paragraphs,
                                const std::vector<std::string>& environment,
                                const std::string& programPath) {
  std::string strings;
  for (const std::string& s : environment) strings += s + '\0';
  strings += '\0';
  uint16_t envSegment = 0, largest = 0, segment = 0;
  if (buildEnvironment(strings, programPath, kSystemOwner, envSegment, largest) != 0 ||
      allocate(paragraphs, kSystemOwner, segment, largest) != 0) {
    throw Fault("no memory for the program " + name);
  }
  Memory& memory = machine_.memory();
  // Both blocks were allocated before the PSP segment was known. The owner word, at offset 1 of
  // the memory control block one paragraph below, is now set to that segment.
  memory.write16(Memory::linear(static_cast<uint16_t>(envSegment - 1), 1), segment);
  memory.write16(Memory::linear(static_cast<uint16_t>(segment - 1), 1), segment);
  setMcbName(static_cast<uint16_t>(segment - 1), name);
  buildPsp(segment, paragraphs, segment, envSegment);
  // The standard handles: the console for 0–2 and the auxiliary and printer devices.
  const uint8_t standard[5] = {0, 0, 0, 1, 2};
  for (int i = 0; i < 5; ++i) {
    memory.write8(Memory::linear(segment, psp::kHandles + i), standard[i]);
    // Each handle counts as a reference: handles 0 to 2 all point at entry 0, which gains three.
    ++sft_[standard[i]].refs;
  }
  currentPsp_ = segment;
  dta_ = {psp::kTail, segment};
  return segment;
}

// Starts a program from the host's side by issuing the same INT 21h calls a DOS program would.
// Returns the negated DOS error when EXEC fails, else the word from 4Dh: termination type 3 with
// code 5 gives 0305h.
int Dos::exec(const std::string& path, const std::string& tail) {
  if (currentPsp_ == 0) throw Fault("EXEC with no program running");
  Memory& memory = machine_.memory();
  // The scratch area holds the path in 80h bytes, the 14-byte parameter block at +80h and the tail
  // at +90h. The cuts to 127 and 126 characters keep each part in its place.
  const uint16_t pathAt = kScratch, blockAt = kScratch + 0x80, tailAt = kScratch + 0x90;
  writeString(kSegment, pathAt, path.substr(0, 127));
  std::string text = tail.substr(0, 126);
  memory.write8(linear(kSegment, tailAt), static_cast<uint8_t>(text.size()));
  memory.write(linear(kSegment, tailAt + 1), text.data(), text.size());
  memory.write8(linear(kSegment, static_cast<uint16_t>(tailAt + 1 + text.size())), 0x0D);
  uint32_t block = linear(kSegment, blockAt);
  memory.write16(block, 0);  // the parent's environment
  memory.write16(block + 2, tailAt);
  memory.write16(block + 4, kSegment);
  for (int i = 0; i < 2; ++i) {  // no FCBs: the PSP gets blank ones
    memory.write16(block + 6 + 4 * i, 0);
    memory.write16(block + 8 + 4 * i, 0);
  }
  Registers regs{};
  regs.ax = 0x4B00;
  regs.ds = kSegment;
  regs.dx = pathAt;
  regs.es = kSegment;
  regs.bx = blockAt;
  machine_.interrupt(0x21, regs);
  if (platform::carrySet(regs)) return -static_cast<int>(regs.ax);
  regs = Registers{};
  regs.ax = 0x4D00;
  machine_.interrupt(0x21, regs);
  return regs.ax;
}

// Checks everything that can be refused before memory is taken, then builds the child, runs it to
// its end inside this call and restores the parent's state. The file must exist on the drive and
// its name must also belong to a built-in program.
void Dos::execService(Registers& regs) {
  uint8_t mode = platform::lowByte(regs.ax);
  if (mode != 0) return setError(regs, dos_error::kInvalidFunction);
  Path path;
  uint16_t error = resolveAt(regs.ds, regs.dx, path);
  if (error != 0) return setError(regs, error);
  if (path.name.empty()) return setError(regs, dos_error::kFileNotFound);
  DirEntry entry;
  error = driveCall(path.drive, false, [&] { return drives_[path.drive]->stat(path.path, entry); });
  if (error == 0 && (entry.attributes & (attribute::kDirectory | attribute::kVolumeLabel))) {
    error = dos_error::kFileNotFound;
  }
  if (error != 0) return setError(regs, error);
  const BuiltinProgram* program = findProgram_(path.name);
  if (program == nullptr) return setError(regs, dos_error::kFileNotFound);

  Memory& memory = machine_.memory();
  uint32_t block = linear(regs.es, regs.bx);
  uint16_t envSource = memory.read16(block);
  // Segment 0 asks for a copy of the parent's environment; if the parent has none either, the
  // child gets an empty one.
  if (envSource == 0) envSource = memory.read16(linear(currentPsp_, psp::kEnvironment));
  std::string strings =
      envSource == 0 ? std::string(1, '\0') : environmentStrings(envSource, error);
  if (error != 0) return setError(regs, error);
  std::string fullPath = std::string(1, static_cast<char>('A' + path.drive)) + ":\\" + path.path;

  uint16_t parent = currentPsp_;
  uint16_t envSegment = 0, child = 0, largest = 0;
  error = buildEnvironment(strings, fullPath, parent, envSegment, largest);
  if (error != 0) return setError(regs, error);
  error = allocate(program->loadParagraphs, parent, child, largest);
  if (error != 0) {
    // Gives the environment back, so that an EXEC that lacks memory for the program leaves none
    // taken.
    freeBlock(envSegment);
    return setError(regs, error);
  }
  // The parent owned both blocks while the child's segment was unknown; now they pass to the
  // child, so that they go when it ends.
  memory.write16(linear(static_cast<uint16_t>(envSegment - 1), 1), child);
  memory.write16(linear(static_cast<uint16_t>(child - 1), 1), child);
  setMcbName(static_cast<uint16_t>(child - 1), baseName(path.name));

  // Has to come before buildPsp, which copies the vector into the child's PSP.
  machine_.setVector(0x22, terminateAddress_);
  buildPsp(child, program->loadParagraphs, parent, envSegment);
  // Has to follow buildPsp, which would overwrite the inherited handles with FFh.
  inheritHandles(parent, child);
  uint16_t tailSegment = memory.read16(block + 4), tailOffset = memory.read16(block + 2);
  // At most 126 characters, so that the closing carriage return lands at 80h + 1 + 126 = FFh, the
  // last byte of the PSP.
  uint8_t tailLength = std::min<uint8_t>(memory.read8(linear(tailSegment, tailOffset)), 126);
  memory.write8(linear(child, psp::kTail), tailLength);
  memory.read(linear(tailSegment, static_cast<uint16_t>(tailOffset + 1)),
              memory.at(linear(child, psp::kTail + 1), tailLength), tailLength);
  memory.write8(linear(child, static_cast<uint16_t>(psp::kTail + 1 + tailLength)), 0x0D);
  for (int i = 0; i < 2; ++i) {
    uint16_t fcbOffset = memory.read16(block + 6 + 4 * i);
    uint16_t fcbSegment = memory.read16(block + 8 + 4 * i);
    if (fcbSegment != 0 && fcbSegment != 0xFFFF) {
      // Sixteen bytes from 5Ch end just where the second FCB starts at 6Ch, and those from 6Ch end
      // below the tail at 80h.
      memory.read(linear(fcbSegment, fcbOffset),
                  memory.at(linear(child, i == 0 ? psp::kFcb1 : psp::kFcb2), 16), 16);
    }
  }

  // What the program file holds is loaded into the block after the PSP.
  if (program->image != nullptr && program->imageSize > 0) {
    // Widened to 32 bits, so that an offset and a size that together pass 65535 do not wrap round
    // and slip through the test.
    if (uint32_t{program->imageOffset} + program->imageSize > program->loadParagraphs * 16u) {
      throw Fault(std::string(program->fileName) + ": its image does not fit its block");
    }
    memory.write(linear(child, program->imageOffset), program->image, program->imageSize);
  }

  // Run the child as DOS starts a program: DS = ES = PSP, interrupts enabled, DOS not busy.
  FarPointer savedDta = dta_;
  uint16_t savedDs = machine_.dataSegment();
  bool savedIf = machine_.interruptsEnabled();
  uint8_t savedInDos = inDos();
  uint8_t savedCritical = criticalError();
  // EXEC itself runs inside a DOS call; taking one off the count hides that call from the child. A
  // count of 1 becomes 0.
  setInDos(savedInDos > 0 ? static_cast<uint8_t>(savedInDos - 1) : 0);
  currentPsp_ = child;
  dta_ = {psp::kTail, child};
  frames_.push_back({child});
  // These values stand when start simply returns: type 0, code 0.
  ProgramEnded ended{0, 0, 0};
  try {
    machine_.setDataSegment(child);
    machine_.enableInterrupts();
    program->start();
  } catch (const ProgramEnded& end) {
    ended = end;
  } catch (...) {
    frames_.pop_back();
    throw;
  }
  frames_.pop_back();
  // The child may switch the current PSP with 50h, but must have switched it back before it ends;
  // otherwise the clean-up would hit the wrong process.
  uint16_t ending = currentPsp_;
  if (ending != child) {
    throw Fault("program " + hex(ending) + " ended while EXEC waited for " + hex(child));
  }
  endProcess(child, ended);
  currentPsp_ = parent;
  dta_ = savedDta;
  setInDos(savedInDos);
  setCriticalError(savedCritical);
  machine_.setDataSegment(savedDs);
  if (savedIf) {
    machine_.enableInterrupts();
  } else {
    machine_.disableInterrupts();
  }
  // Type in the high byte, code in the low byte, kept until 4Dh fetches it.
  exitCode_ = static_cast<uint16_t>((ended.type << 8) | ended.code);
  regs.ax = 0;
  setOk(regs);
}

void Dos::endProcess(uint16_t child, const ProgramEnded& ended) {
  Memory& memory = machine_.memory();
  for (int i = 0; i < 3; ++i) {
    uint32_t at = linear(child, static_cast<uint16_t>(psp::kTerminate + 4 * i));
    machine_.setVector(static_cast<uint8_t>(0x22 + i), {memory.read16(at), memory.read16(at + 2)});
  }
  // A resident program returns here, before its handles are closed and its blocks are freed.
  if (ended.type == 3) {
    uint16_t keep = std::max(ended.keepParagraphs, kMinResidentParagraphs);
    uint16_t largest = 0;
    resizeBlock(child, keep, largest);  // a size that does not fit keeps the block as it is
    return;
  }
  closeAllHandles(child);
  freeOwnedBy(child);
}

// Does not return: the exception unwinds the program's own calls up to EXEC. Without a frame there
// is no EXEC to catch it, hence the Fault.
void Dos::terminate(uint8_t code, uint8_t type, uint16_t keepParagraphs) {
  if (frames_.empty()) {
    throw Fault("the first program of the machine (PSP " + hex(currentPsp_) +
                ") ended through DOS");
  }
  throw ProgramEnded{code, type, keepParagraphs};
}

// The terminating cases need no break, since terminate throws. Functions 50h, 51h and 62h leave
// the carry flag untouched.
void Dos::processService(Registers& regs) {
  switch (platform::highByte(regs.ax)) {
    case 0x00:
      terminate(0, 0);
    case 0x4C:
      terminate(platform::lowByte(regs.ax), 0);
    case 0x31:
      terminate(platform::lowByte(regs.ax), 3, regs.dx);
    case 0x4D:
      regs.ax = exitCode_;
      // The exit code can be fetched once; a second 4Dh gets 0.
      exitCode_ = 0;
      setOk(regs);
      return;
    case 0x50:
      currentPsp_ = regs.bx;
      return;
    case 0x51:
    case 0x62:
      regs.bx = currentPsp_;
      return;
    default:
      unknownFunction(regs, "process");
  }
}

}  // namespace machine
