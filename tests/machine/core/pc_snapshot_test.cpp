// A PC brought back to a snapshot against one made afresh: running code must find
// nothing of what ran in between, or a fuzz finding could not be replayed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/listing.h"
#include "fuzz/resettable_pc.h"
#include "notes/data_file_commands.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"

namespace {

using fuzzsupport::ResettablePc;

void setUpNotes(ResettablePc& f) {
  for (const char* name : {"A.TXT", "LETTER.DOC", "README.TXT", "ZED"}) {
    f.file("DOC/" + std::string(name));
  }
  zantu::textLine(zantu::lineConfirm).assign("Type <Enter> to confirm/accept");
  zantu::textLine(zantu::lineContinue).assign("Type any key to continue");
  f.data().session.cursorBottomLine = 15;
  f.data().listing.currentFilter = 0;
  f.data().listing.panelDir.assign("C:\\DOC\\");
  f.save();
}

// The notes index, the titles, every note and a pack over a data file, as the fuzz
// target runs them; Enter answers every question.
void indexAndPack(ResettablePc& f, const std::string& dataFile) {
  f.reset();
  f.answerEveryWaitWith(0x1C0D);
  f.file("DOC/DOC.NTZ", dataFile);
  zantu::readDirectory(f.data().listing.panelDir);
  zantu::sortByName();
  zantu::indexNotes(f.data().listing.panelDir);
  f.data().browser.currentFile = 2;
  zantu::loadNoteTitles(true);
  for (uint16_t n = 1; n <= zantu::fileCount(); ++n) zantu::noteText(n);
  zantu::packDataFile();
  zantu::closeNotesHandle();
}

struct Outcome {
  std::vector<uint8_t> memory;
  std::vector<uint8_t> disk;
  uint64_t clock;
  int waits;
};

Outcome outcomeOf(ResettablePc& f) {
  const uint8_t* bytes = f.memory().at(0, machine::Memory::kSize);
  return {std::vector<uint8_t>(bytes, bytes + machine::Memory::kSize), f.disk->bytes(),
          f.pc.machine.now(), f.waits};
}

std::string corpusFile(const std::string& name) {
  return testsupport::readWholeFile(std::string(SOURCE_DIR) + "/fuzz/corpus/notes_index/" + name);
}

TEST(PcSnapshotTest, AResetPcRunsAnInputAsAFreshOneDoes) {
  const std::string sample = corpusFile("notes-superseded-garbage");
  const std::string before = corpusFile("damaged-tail") + sample;
  ASSERT_FALSE(sample.empty());
  Outcome fresh;
  {
    ResettablePc f;
    setUpNotes(f);
    indexAndPack(f, sample);
    fresh = outcomeOf(f);
  }
  ResettablePc f;
  setUpNotes(f);
  indexAndPack(f, before);  // leaves a packed file, other notes, a later clock
  f.waits = 0;
  indexAndPack(f, sample);
  Outcome reset = outcomeOf(f);

  EXPECT_EQ(reset.clock, fresh.clock);
  EXPECT_EQ(reset.waits, fresh.waits);
  ASSERT_EQ(reset.disk.size(), fresh.disk.size());
  for (size_t at = 0; at < fresh.disk.size(); ++at) {
    ASSERT_EQ(reset.disk[at], fresh.disk[at]) << "disk byte " << at;
  }
  for (uint32_t at = 0; at < machine::Memory::kSize; ++at) {
    ASSERT_EQ(reset.memory[at], fresh.memory[at]) << "memory at " << machine::hex(at, 5) << "h";
  }
}

// What running code changes beyond memory: DOS's open files and current directory,
// native code, pending keys, the clock.
TEST(PcSnapshotTest, RestoreUndoesDosStateNativesKeysAndClock) {
  ResettablePc f;
  f.folder("WORK");
  f.save();
  uint64_t clock = f.pc.machine.now();

  platform::Registers regs{};
  std::string work = "C:\\WORK";
  f.memory().write(machine::Memory::linear(0x5000, 0), work.c_str(), work.size() + 1);
  regs.ax = 0x3B00;
  regs.ds = 0x5000;
  regs.dx = 0;
  f.pc.machine.interrupt(0x21, regs);
  ASSERT_EQ(f.pc.dos->currentDirectory('C'), "WORK");
  machine::FarPointer native = f.pc.machine.installNative(0x5000, 0x100, "later", [](auto&) {});
  f.pc.keyboard->store(0x1C0D);
  f.pc.machine.advanceTicks(5);

  f.reset();
  EXPECT_EQ(f.pc.dos->currentDirectory('C'), "");
  EXPECT_EQ(f.pc.machine.nativeName(native), "");
  EXPECT_TRUE(f.pc.keyboard->bufferEmpty());
  EXPECT_EQ(f.pc.machine.now(), clock);
}

}  // namespace
