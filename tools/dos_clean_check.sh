#!/usr/bin/env bash
# Compiles every source of the programs' code (src/, less the machine side of the
# platform) a second time as freestanding 16-bit code and rejects any file that
# includes a host header or leaves writable data (.data or .bss) in its object. Further
# arguments go to the compiler (the build's definitions).
set -u
root=${1:?usage: dos_clean_check.sh REPO [COMPILER OPTIONS]}
shift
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
  if ! g++ -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
      -fno-jump-tables "$@" -I"$root/src" -I"$root" -c "$source" -o "$object" 2>"$out/err"; then
    echo "$name: does not compile as freestanding 16-bit code:"; head -n 20 "$out/err"; failed=1
    continue
  fi
  writable=$(objdump -h "$object" | awk '$2 ~ /^\.(data|bss)/ && $3 !~ /^0+$/ {print $2}')
  if [ -n "$writable" ]; then
    echo "$name: holds writable data ($writable): a mutable global"; failed=1
  fi
done < <(find "$root/src" -name '*.cpp' ! -path "$root/src/platform/machine_side.cpp" \
           ! -path "$root/src/platform/realmode/*" -print0 | sort -z)
if [ "$failed" -ne 0 ]; then echo "DOS-clean check failed"; exit 1; fi
echo "DOS-clean check: $count files clean"
