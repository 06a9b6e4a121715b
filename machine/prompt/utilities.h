// Small programs of the machine's own on the system drive, for trying out (and testing)
// a resident program over every kind of screen and every state of DOS and the BIOS.
// Each talks to the PC only through the interrupt vectors, as a DOS program does.
//
//   MODE [CO80|BW80|CO40|BW40|MONO]   sets the video mode (MODE alone: the status)
//   MODE CON LINES=25|43|50           25 lines, or 43 (EGA, VGA) or 50 (VGA)
//   GRAPH CGA|VGA|VGA256|HERC         draws in CGA 320 × 200, VGA 640 × 480, VGA 320 × 200
//                                     or Hercules graphics, waits for a key, back to text
//   PAGE                              fills and shows display page 1, waits for a key
//
// KEYLOOP, DOSLOOP and DISKLOOP, which are built for DOS as well, are in loops/.
#pragma once

#include <cstdint>

namespace machine::utilities {

// Memory each of them takes, PSP included.
constexpr uint16_t kParagraphs = 0x0030;

void mode();
void graph();
void page();

}  // namespace machine::utilities
