// The memory of a ZANTU copy, from its PSP upwards, and the fixed places in its
// kernel area. The PSP is at segment P; the kernel area follows it (P + 10h up to
// P + 189h); the image, with the program's data segment, starts at P + 189h.
//
// Kernel offsets below count from the kernel's start (P + 10h : 0, which is also
// PSP : 0100h).
//
// The build gives the numbers of the kernel area (cmake/kernel_area.cmake), the same
// ones the real-mode link script gets.
#pragma once

#include <stdint.h>

#if !defined(ZANTU_KERNEL_PARAGRAPH) || !defined(ZANTU_KERNEL_END_PARAGRAPH) || \
    !defined(ZANTU_KERNEL_VARIABLES_END) || !defined(ZANTU_SIGNATURE_BLOCK) ||  \
    !defined(ZANTU_KERNEL_CODE)
#error "the kernel area's numbers come from the build (cmake/kernel_area.cmake)"
#endif

namespace zantu::kernel_layout {

// Paragraphs counted from the PSP.
constexpr uint16_t kernelParagraph = ZANTU_KERNEL_PARAGRAPH;     // the kernel area starts here
constexpr uint16_t screenBufferParagraph = kernelParagraph + 1;  // screenBuffer is PSP + 11h : 0
constexpr uint16_t kernelEndParagraph = ZANTU_KERNEL_END_PARAGRAPH;  // the kernel area ends here
// PSP and kernel: what stays resident.
constexpr uint16_t residentParagraphs = kernelEndParagraph;
constexpr uint16_t dataParagraph = residentParagraphs;  // DS = P + 189h, record at DS:0

// The whole memory block of a copy, PSP included, as the program file asks for it.
constexpr uint16_t programParagraphs = 0x1000;

constexpr uint16_t kernelBytes = (kernelEndParagraph - kernelParagraph) * 16;  // 6,032

// Kernel offsets.
constexpr uint16_t chunkParagraphs = 0x0000;  // word: largest piece moved when swapping
constexpr uint16_t workBuffer = 0x0010;       // 4,096 bytes, several successive uses
constexpr uint16_t workBufferBytes = 4096;
constexpr uint16_t textLines = 0x0010;     // initial content: the 22 text lines, each + CR LF
constexpr uint16_t textAreaBytes = 600;    // what start-up copies out of it
constexpr uint16_t screenBuffer = 0x0010;  // during a session: 2,000 cells
constexpr uint16_t screenBufferBytes = 4000;
constexpr uint16_t kernelVariables = workBuffer + workBufferBytes;  // 0x1010
// The kernel variables' room; the real-mode kernel's stack and code follow it.
constexpr uint16_t kernelVariablesEnd = ZANTU_KERNEL_VARIABLES_END;
constexpr uint16_t kernelVariablesBytes = kernelVariablesEnd - kernelVariables;
// A real PC's kernel: its stack from kernelVariablesEnd up to its code, which runs
// from here to the area's end around the signature block (the model's kernel is C++).
constexpr uint16_t realModeKernelCode = ZANTU_KERNEL_CODE;
// The signature block lies 1790h bytes after the copy's memory arena header, one
// paragraph before the PSP: 16 signature bytes, then the copy's data segment.
constexpr uint16_t signatureBlock = ZANTU_SIGNATURE_BLOCK;
constexpr uint16_t signatureFromArenaHeader = 16 + kernelParagraph * 16 + signatureBlock;
constexpr uint16_t signatureBlockBytes = 18;

constexpr uint16_t initialChunkParagraphs = 256;

// The program's data segment: the image, less room for the stack at its top.
constexpr uint16_t stackBytes = 0x1000;
constexpr uint32_t imageBytes = static_cast<uint32_t>(programParagraphs - dataParagraph) * 16;
constexpr uint32_t dataBytes = (imageBytes > 0x10000 ? 0x10000 : imageBytes) - stackBytes;

static_assert(kernelBytes == 6032);
static_assert(screenBuffer == (screenBufferParagraph - kernelParagraph) * 16);
static_assert(screenBuffer + screenBufferBytes <= workBuffer + workBufferBytes);
static_assert(textLines + textAreaBytes <= workBuffer + workBufferBytes);
static_assert(signatureFromArenaHeader == 0x1790);
static_assert(kernelVariablesEnd <= realModeKernelCode && realModeKernelCode <= signatureBlock);
static_assert(signatureBlock + signatureBlockBytes <= kernelBytes);
static_assert(programParagraphs > residentParagraphs);

}  // namespace zantu::kernel_layout
