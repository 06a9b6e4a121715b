// Terminal input of any bytes, split into reads as a terminal might deliver them:
// every event is described and turned into scan codes.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "frontend/key_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  bool altTapOnF10 = input.ConsumeBool();
  frontend::HeldModifiers held;
  std::string pending;
  while (input.remaining_bytes() > 0) {
    pending += input.ConsumeRandomLengthString(64);
    bool flush = input.remaining_bytes() == 0 || input.ConsumeBool();
    frontend::ParsedInput parsed = frontend::parseTerminalInput(pending, flush);
    for (const frontend::TerminalEvent& event : parsed.events) {
      frontend::describe(event);
      frontend::keyStrokesFor(event, held, altTapOnF10);
    }
    pending = parsed.rest;
  }
  return 0;
}
