#!/usr/bin/env bash
# Makes the resident copy of an object for ZANTU.EXE's kernel: every symbol gets
# the prefix kernel_, and with --marked only the PLATFORM_RESIDENT sections stay,
# so that a reference to what is swapped out fails the link. The picture:
# src/platform/realmode/README.md.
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
