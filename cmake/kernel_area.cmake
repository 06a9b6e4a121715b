# The kernel area of a ZANTU copy, written once: the C++ layout
# (src/resident/kernel_layout.h) takes these numbers from the compiler's definitions,
# the real-mode link script (zantu.ld) from symbols of the same names. Offsets count
# from the kernel area's start, PSP + 100h.
#
#   ZANTU_KERNEL_PARAGRAPH        the kernel area's start, in paragraphs from the PSP
#   ZANTU_KERNEL_END_PARAGRAPH    its end: what stays resident in the swap modes
#   ZANTU_KERNEL_VARIABLES_END    the end of the kernel variables' room (they start after
#                                 the work buffer); the real-mode kernel's stack follows
#   ZANTU_SIGNATURE_BLOCK         the signature block (1790h after the arena header)
#   ZANTU_KERNEL_CODE             real mode: the resident kernel's code, from here to the
#                                 area's end around the signature block; its stack lies
#                                 below, down to the kernel variables' end
set(ZANTU_KERNEL_PARAGRAPH 0x10)
set(ZANTU_KERNEL_END_PARAGRAPH 0x189)
set(ZANTU_KERNEL_VARIABLES_END 0x10F0)
set(ZANTU_SIGNATURE_BLOCK 0x1680)
set(ZANTU_KERNEL_CODE 0x1200)

set(ZANTU_KERNEL_AREA_NAMES ZANTU_KERNEL_PARAGRAPH ZANTU_KERNEL_END_PARAGRAPH
                            ZANTU_KERNEL_VARIABLES_END ZANTU_SIGNATURE_BLOCK ZANTU_KERNEL_CODE)
# -D options for the compilers and --defsym options for the real-mode linker.
set(ZANTU_KERNEL_AREA_DEFINITIONS)
set(ZANTU_KERNEL_AREA_SYMBOLS)
foreach(name ${ZANTU_KERNEL_AREA_NAMES})
  list(APPEND ZANTU_KERNEL_AREA_DEFINITIONS -D${name}=${${name}})
  list(APPEND ZANTU_KERNEL_AREA_SYMBOLS --defsym=${name}=${${name}})
endforeach()
add_compile_options(${ZANTU_KERNEL_AREA_DEFINITIONS})
