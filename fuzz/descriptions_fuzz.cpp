// A DESCRIPT.ION of any bytes (the input, repeated) in a listed directory whose files
// have notes: its descriptions are imported (the overwrite question answered with the
// run's keys) and the notes exported into it again.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "files/file_commands.h"
#include "files/listing.h"
#include "fuzz/program_keys.h"
#include "fuzz/resettable_pc.h"
#include "notes/descriptions.h"
#include "notes/notes_file.h"

namespace {

void setUp(fuzzsupport::ResettablePc& f) {
  fuzzsupport::listedDocFolder(f);
  f.file("DOC/DOC.NTZ", "README  TXT\r\nthe manual\r\nZED\r\nzed\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::ResettablePc& f = fuzzsupport::pcForInput(setUp);
  FuzzedDataProvider input(data, size);
  fuzzsupport::feedKeys(f, input, 8);
  // Repeats make lines longer than the reader's buffer from small inputs.
  int repeats = input.ConsumeIntegralInRange(1, 64);
  std::string lines = input.ConsumeRemainingBytesAsString(), file;
  for (int i = 0; i < repeats; ++i) file += lines;
  f.file("DOC/DESCRIPT.ION", file);

  zantu::readDirectory(f.data().listing.panelDir);
  zantu::sortByName();
  zantu::indexNotes(f.data().listing.panelDir);
  zantu::closeNotesHandle();
  zantu::importDescriptions();
  zantu::exportDescriptions();
  for (uint16_t n = 1; n <= zantu::fileCount(); ++n) zantu::noteText(n);
  return 0;
}
