// The programs a PC can start: those its options hand it, found before the model's
// own utilities, and no other; the model alone knows nothing of ZANTU or TOLVAK.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "machine/core/pc.h"
#include "machine/prompt/prompt.h"
#include "support/run_zantu.h"

namespace {

int started = 0;
void helloStart() {
  ++started;
}
void keyLoopStandIn() {}

TEST(PcPrograms, OptionsProgramsComeFirstThenTheModelsUtilitiesAndNoOther) {
  std::filesystem::path home = testsupport::makeTempFolder();
  machine::PcOptions options;
  options.systemFolder = (home / "z").string();
  std::filesystem::create_directories(home / "c");
  options.folders['C'] = (home / "c").string();
  options.programs = {{"HELLO.COM", 0x20, helloStart}, {"KEYLOOP.COM", 0x20, keyLoopStandIn}};
  {
    machine::Pc pc(options);
    for (const char* name : {"HELLO.COM", "ZANTU.EXE"}) {
      std::ofstream(home / "z" / name, std::ios::binary) << "MZ";
    }
    EXPECT_EQ(pc.dos->findProgram("z:\\hello.com"), &pc.options.programs[0]);
    EXPECT_EQ(pc.dos->findProgram("KEYLOOP.COM"), &pc.options.programs[1]);
    ASSERT_NE(pc.dos->findProgram("MODE.COM"), nullptr);
    EXPECT_EQ(pc.dos->findProgram("ZANTU.EXE"), nullptr);
    EXPECT_EQ(pc.dos->findProgram("TOLVAK.COM"), nullptr);

    machine::Prompt prompt(*pc.dos);
    started = 0;
    EXPECT_EQ(pc.dos->exec("Z:\\HELLO.COM", ""), 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(pc.dos->exec("Z:\\ZANTU.EXE", ""), -2) << "a file that is no program of this PC";
  }
  std::filesystem::remove_all(home);
}

}  // namespace
