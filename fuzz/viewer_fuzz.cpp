// The text viewer over a file of any bytes (the input, repeated), moved about with
// the run's keys and closed with Esc.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "files/browser.h"
#include "files/listing.h"
#include "fuzz/program_keys.h"
#include "fuzz/resettable_pc.h"
#include "tree/viewer.h"

namespace {

void setUp(fuzzsupport::ResettablePc& f) {
  zantu::textLine(8).assign("Type any key to continue");
  f.data().listing.currentFilter = 0;
  f.data().listing.panelDir.assign("C:\\");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::ResettablePc& f = fuzzsupport::pcForInput(setUp);
  FuzzedDataProvider input(data, size);
  fuzzsupport::feedKeys(f, input, 24);
  // Repeats make files larger than the viewer's window from small inputs.
  int repeats = input.ConsumeIntegralInRange(1, 24);
  std::string text = input.ConsumeRemainingBytesAsString();
  static std::string file;  // kept, so that a large file costs no new memory per input
  file.clear();
  for (int i = 0; i < repeats; ++i) file += text;
  f.file("VIEW.TXT", file);

  zantu::readDirectory(f.data().listing.panelDir);
  f.data().browser.currentFile = 1;
  zantu::viewTextFile();
  return 0;
}
