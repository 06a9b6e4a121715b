#!/usr/bin/env bash
# Makes the resident copy of an object for ZANTU.EXE's kernel (zantu.ld): every
# symbol, defined or referenced, gets the prefix kernel_, so that the copy's
# references reach only the other resident copies. With --marked only the
# sections marked resident (PLATFORM_RESIDENT) are kept. A reference of kept
# resident code to anything else stays undefined and fails the link: the kernel
# cannot call or read what is swapped out with the image.
# Usage: kernel_copy.sh [--marked] IN.o OUT.o
set -euo pipefail
marked=0
if [ "${1:-}" = "--marked" ]; then marked=1; shift; fi
in=${1:?usage: kernel_copy.sh [--marked] IN.o OUT.o}
out=${2:?usage: kernel_copy.sh [--marked] IN.o OUT.o}
remove=()
if [ "$marked" -eq 1 ]; then
  while read -r section; do
    remove+=(-R "$section")
  done < <(readelf -SW "$in" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' |
    grep -vE '^(\.rel)?\.(text|rodata)\.resident$|^\.(symtab|strtab|shstrtab|note\.GNU-stack)$|^NULL$' || true)
fi
objcopy "${remove[@]}" --prefix-symbols=kernel_ "$in" "$out"
