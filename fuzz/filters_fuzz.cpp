// A filter file (FILTERS.ZTC) of any bytes: the slots are loaded, each lists a
// directory, and they are written back.
#include <fuzzer/FuzzedDataProvider.h>

#include "files/listing.h"
#include "fuzz/program_keys.h"
#include "fuzz/resettable_pc.h"

namespace {

void setUp(fuzzsupport::ResettablePc& f) {
  for (const char* name : {"A.TXT", "B.BAS", "README", "X.BAK"}) f.file(name);
  f.data().listing.panelDir.assign("C:\\");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::ResettablePc& f = fuzzsupport::pcForInput(setUp);
  FuzzedDataProvider input(data, size);
  fuzzsupport::feedKeys(f, input, 4);
  f.file(zantu::filterFileName, input.ConsumeRemainingBytesAsString());

  zantu::loadFilters();
  for (int16_t slot = 0; slot < int16_t{zantu::filterSlotCount}; ++slot) {
    f.data().listing.currentFilter = slot;
    zantu::readDirectory(f.data().listing.panelDir);
    zantu::sortByName();
  }
  zantu::saveFilters();
  return 0;
}
