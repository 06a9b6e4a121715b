# The compiler flags of the programs' 16-bit code, in one place: the real-mode
# build (realmode.cmake) compiles with them, and the checks that compile the
# programs' sources or small samples for real mode (tools/dos_clean_check.sh,
# tests/realmode/far_calls_test.sh) read them, one a line,
# from REALMODE_FLAGS_FILE, which their add_test lines hand them. Including it
# again (realmode.cmake does, to stand alone) sets the same list.
#
# -Oz with a 4-byte stack alignment and data aligned only as the ABI needs keeps
# the code small enough for ZANTU.EXE's segments and its resident kernel; the
# sections per function and datum let the link drop what nothing uses and place
# the resident code by section.
set(REALMODE_COMPILE_FLAGS
    -std=c++20 -m16 -march=i386 -Oz -mpreferred-stack-boundary=2 -malign-data=abi -ffreestanding
    -fno-exceptions -fno-rtti -fno-pic -fno-pie -nostdlib -fno-asynchronous-unwind-tables
    -fno-threadsafe-statics -fno-stack-protector -fcf-protection=none -fno-jump-tables
    -ffunction-sections -fdata-sections -Wall -Wextra -Wpedantic -Werror)
set(REALMODE_FLAGS_FILE ${CMAKE_BINARY_DIR}/realmode_compile_flags.txt)
string(JOIN "\n" realmode_flag_lines ${REALMODE_COMPILE_FLAGS})
file(CONFIGURE OUTPUT ${REALMODE_FLAGS_FILE} CONTENT "${realmode_flag_lines}\n")
