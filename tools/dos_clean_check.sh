#!/usr/bin/env bash
# Compiles every source of the programs' code (src/, less the real-mode floor in
# src/platform/realmode/) and of the PC model's loops (machine/loops/, built for DOS
# too) a second time as freestanding 16-bit code, with the real-mode build's flags
# (FLAGS_FILE, one a line, written by cmake/realmode_flags.cmake), and rejects any
# file that includes a host header or leaves writable data (.data or .bss) in its
# object. The one writable block allowed is ZANTU.EXE's program record, which its DOS
# entry reserves in .bss.program_record for the link script to place. Further
# arguments go to the compiler (the build's definitions).
set -u
usage="usage: dos_clean_check.sh REPO FLAGS_FILE [COMPILER OPTIONS]"
root=${1:?$usage}
flags_file=${2:?$usage}
mapfile -t flags <"$flags_file" || exit 1
shift 2
loops="$root/machine/loops"
if [ ! -d "$loops" ]; then echo "DOS-clean check: no folder $loops"; exit 1; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
count=0
while IFS= read -r -d '' source; do
  count=$((count + 1))
  name=${source#"$root"/}
  bad_includes=$(grep -nE '^\s*#\s*include\s*<' "$source" | grep -vE '<(stdint|stddef)\.h>')
  if [ -n "$bad_includes" ]; then
    echo "$name: includes a host header:"; echo "$bad_includes"; failed=1; continue
  fi
  object="$out/$(echo "$name" | tr '/' '_').o"
  if ! g++ "${flags[@]}" "$@" -I"$root/src" -I"$root" -c "$source" -o "$object" 2>"$out/err"; then
    echo "$name: does not compile as freestanding 16-bit code:"; head -n 20 "$out/err"; failed=1
    continue
  fi
  writable=$(objdump -h "$object" | awk '$2 ~ /^\.(data|bss)/ && $2 != ".bss.program_record" && $3 !~ /^0+$/ {print $2}')
  if [ -n "$writable" ]; then
    echo "$name: holds writable data ($writable): a mutable global"; failed=1
  fi
done < <(find "$root/src" "$loops" -name '*.cpp' ! -path "$root/src/platform/realmode/*" -print0 | sort -z)
if [ "$failed" -ne 0 ]; then echo "DOS-clean check failed"; exit 1; fi
echo "DOS-clean check: $count files clean"
