#!/usr/bin/env bash
# kernel_copy.sh on small objects: the resident copy of marked code links when
# it reaches only marked code and other resident copies, and the link fails
# when marked code calls or reads what is not marked (what would be swapped out).
# Usage: kernel_copy_test.sh KERNEL_COPY.SH SRC_DIR FLAGS_FILE (the real-mode
# compiler flags, one a line). Exit code 77: no g++ -m16.
set -u
usage="usage: kernel_copy_test.sh KERNEL_COPY.SH SRC_DIR FLAGS_FILE"
kernel_copy=${1:?$usage}
src=${2:?$usage}
flags_file=${3:?$usage}
# shellcheck source=tests/realmode/test_lib.sh
source "$(dirname "$0")/test_lib.sh"
make_work_folder
mapfile -t flags <"$flags_file" || { fail "cannot read $flags_file"; exit 1; }
flags+=(-I"$src" -c)
if ! echo 'int x;' | g++ "${flags[@]}" -x c++ -o "$work/probe.o" - 2>/dev/null; then
  skip "g++ -m16 is not available"
fi
# A platform function, copied whole as the run-time pieces are.
echo 'int port(int n) { return n + 1; }' | g++ "${flags[@]}" -x c++ -o "$work/platform.o" - &&
  "$kernel_copy" "$work/platform.o" "$work/kernel_platform.o"
# resident SOURCE: true when the marked code of SOURCE links as a resident copy
# with the platform's, from its entry handler() on; the messages in $work/log
# (the link's, or objcopy's when the code reads a constant that is not marked).
resident() {
  {
    printf '#include "platform/platform.h"\nint port(int n);\n%s\n' "$1" |
      g++ "${flags[@]}" -x c++ -o "$work/program.o" - &&
      "$kernel_copy" --marked "$work/program.o" "$work/kernel_program.o" &&
      ld -m elf_i386 --gc-sections -e kernel__Z7handleri -o "$work/kernel.elf" \
        "$work/kernel_program.o" "$work/kernel_platform.o"
  } >"$work/log" 2>&1
}

if ! resident 'PLATFORM_RESIDENT_CONST constexpr int table[2] = {3, 4};
PLATFORM_RESIDENT int twice(int n) { return 2 * port(n); }
PLATFORM_RESIDENT int handler(int n) { return twice(n) + table[n & 1]; }
int startup(int n) { return handler(n) + 1; }'; then
  fail "resident code that reaches only resident code did not link: $(cat "$work/log")"
elif nm "$work/kernel.elf" | grep -q ' [tT] kernel__Z7startupi$'; then
  fail "the resident copy holds code that is not marked"
fi

while IFS='|' read -r source missing; do
  if resident "$source"; then
    fail "linked: $source"
  elif ! grep -q "kernel_.*$missing" "$work/log"; then
    fail "$source: the failure does not name $missing: $(cat "$work/log")"
  fi
done <<'CASES'
[[gnu::noinline]] int swapped(int n) { return n * 3; } PLATFORM_RESIDENT int handler(int n) { return swapped(n); }|_Z7swappedi
constexpr int table[2] = {3, 4}; PLATFORM_RESIDENT int handler(int n) { return table[n & 1] + port(n); }|_ZL5table
int later(int n); PLATFORM_RESIDENT int handler(int n) { return later(n); }|_Z5lateri
CASES

[ "$failed" -eq 0 ] && echo "kernel_copy.sh: resident code links alone; a call or read into code that is not resident fails the link"
exit "$failed"
