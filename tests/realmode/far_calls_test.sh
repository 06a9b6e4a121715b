#!/usr/bin/env bash
# far_calls.sh on small code segments: a call into another segment gets a thunk
# and the caller's reference is renamed to it; an address of code taken outside
# segment 0, or an indirect call there, stops the build with a message.
# Usage: far_calls_test.sh FAR_CALLS.SH FLAGS_FILE (the real-mode compiler flags,
# one a line). Exit code 77: no g++ -m16.
set -u
usage="usage: far_calls_test.sh FAR_CALLS.SH FLAGS_FILE"
far_calls=${1:?$usage}
flags_file=${2:?$usage}
# shellcheck source=tests/realmode/test_lib.sh
source "$(dirname "$0")/test_lib.sh"
make_work_folder
mapfile -t flags <"$flags_file" || { fail "cannot read $flags_file"; exit 1; }
flags+=(-c)
if ! echo 'int x;' | g++ "${flags[@]}" -x c++ -o "$work/probe.o" - 2>/dev/null; then
  skip "g++ -m16 is not available"
fi
# segment SOURCE NAME: compiles SOURCE as a segment of its own.
segment() {
  echo "$1" | g++ "${flags[@]}" -x c++ -o "$work/$2.o" - && ld -m elf_i386 -r --force-group-allocation -o "$work/$2.part.o" "$work/$2.o"
}
segment0='int twice(int n) { return 2 * n; }
int (*handlerOf())(int) { return twice; }'
segment "$segment0" seg0

segment 'int twice(int n); [[gnu::noinline]] inline int once(int n) { return n; } int quad(int n) { return once(twice(twice(n))); }' good
mkdir "$work/out"
if ! "$far_calls" "$work/out" "$work/seg0.part.o" "$work/good.part.o" >"$work/log" 2>&1; then
  fail "a plain call between segments was refused: $(cat "$work/log")"
else
  for i in 0 1; do
    as --32 -I "$(dirname "$far_calls")" -o "$work/out/thunks$i.o" "$work/out/thunks$i.S" ||
      fail "the thunks of segment $i do not assemble"
  done
  nm "$work/out/thunks1.o" | grep -q ' T __far1__Z5twicei$' || fail "no thunk of twice() for segment 1"
  nm -u "$work/out/seg1.o" | grep -q ' __far1__Z5twicei$' || fail "segment 1 does not call the thunk"
  nm "$work/out/seg1.o" | grep -q ' t _Z4oncei$' || fail "segment 1's inline function is not its own"
  nm "$work/out/thunks0.o" | grep -q ' T __far0_' && fail "segment 0 got a thunk it does not call"
  nm "$work/out/thunks0.o" | grep -q ' D rm_code_segments$' || fail "segment 0 has no table of the code segments"
fi

while IFS='|' read -r source message; do
  segment "$source" bad
  rm -rf "$work/out" && mkdir "$work/out"
  if "$far_calls" "$work/out" "$work/seg0.part.o" "$work/bad.part.o" >"$work/log" 2>&1; then
    fail "accepted: $source"
  elif ! grep -q "$message" "$work/log"; then
    fail "$source: the message does not say \"$message\": $(cat "$work/log")"
  fi
done <<'CASES'
int twice(int n); int (*pointer())(int) { return twice; }|an absolute reference to _Z5twicei of segment 0
static int own(int n) { return n; } int (*pointer())(int) { return own; }|a code address
int call(int (*f)(int)) { return f(1); }|indirect calls outside segment 0
CASES

[ "$failed" -eq 0 ] && echo "far_calls.sh: thunks for calls, refusals for code addresses and indirect calls"
exit "$failed"
