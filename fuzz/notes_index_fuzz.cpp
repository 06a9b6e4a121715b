// A notes data file of any bytes (the input, repeated) under a listed directory: the
// index ties its records to the files (answering the damaged-file dialog with the
// run's keys), the note titles around the cursor are read, and the file may be packed.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "files/file_commands.h"
#include "files/listing.h"
#include "fuzz/program_keys.h"
#include "fuzz/resettable_pc.h"
#include "notes/data_file_commands.h"
#include "notes/note_editor.h"
#include "notes/notes_file.h"

namespace {

void setUp(fuzzsupport::ResettablePc& f) {
  fuzzsupport::listedDocFolder(f);
  f.data().session.cursorBottomLine = 15;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::ResettablePc& f = fuzzsupport::pcForInput(setUp);
  FuzzedDataProvider input(data, size);
  fuzzsupport::feedKeys(f, input, 8);
  bool pack = input.ConsumeBool();
  uint16_t cursor = input.ConsumeIntegralInRange<uint16_t>(1, 5);
  // Repeats make data files longer than the index's window from small inputs.
  int repeats = input.ConsumeIntegralInRange(1, 64);
  std::string records = input.ConsumeRemainingBytesAsString(), file;
  for (int i = 0; i < repeats; ++i) file += records;
  f.file("DOC/DOC.NTZ", file);

  zantu::readDirectory(f.data().listing.panelDir);
  zantu::sortByName();
  zantu::indexNotes(f.data().listing.panelDir);
  f.data().browser.currentFile = cursor;
  zantu::loadNoteTitles(true);
  for (uint16_t n = 1; n <= zantu::fileCount(); ++n) zantu::noteText(n);
  if (pack) zantu::packDataFile();
  zantu::closeNotesHandle();
  return 0;
}
