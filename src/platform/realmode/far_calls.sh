#!/usr/bin/env bash
# Joins ZANTU.EXE's code segments: given one relocatable object per code segment
# (ld -r of its objects; segment 0 first), it writes for each segment N
#   segN.o      the object, its copies of inline functions made local (each
#               segment keeps its own) and every call to another segment's
#               function renamed to the caller's thunk of it
#   thunksN.S   the far-call code of segment N: the macros of far_calls.S
#               invoked for the far call itself and for each thunk
# and stops the build on what cannot cross a segment (a code address taken
# outside segment 0, another segment's code address, an indirect call outside
# segment 0). Why and how: src/platform/realmode/README.md.
# Usage: far_calls.sh OUT_DIR SEGMENT0.o SEGMENT1.o ...
set -euo pipefail
out=${1:?usage: far_calls.sh OUT_DIR SEGMENT0.o SEGMENT1.o ...}
shift
segments=("$@")
count=${#segments[@]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# objcopy_with OPTION LIST IN OUT: objcopy --OPTION=LIST, which refuses an empty list.
objcopy_with() {
  if [ -s "$2" ]; then objcopy --"$1"="$2" "$3" "$4"; else cp "$3" "$4"; fi
}

# Every segment keeps its own copies of the inline functions it uses.
for ((i = 0; i < count; i++)); do
  nm --defined-only "${segments[i]}" | awk '$2 ~ /^[WV]$/ { print $3 }' >"$work/weak$i"
  objcopy_with localize-symbols "$work/weak$i" "${segments[i]}" "$work/local$i.o"
  nm --defined-only "$work/local$i.o" | awk -v seg="$i" '$2 == "T" { print $3, seg }' >>"$work/code"
  nm --defined-only "$work/local$i.o" | awk '$2 ~ /^[Tt]$/ { print $3 }' >"$work/own$i"
  nm -u "$work/local$i.o" | awk '{ print $2 }' >"$work/undefined$i"
done

failed=0
for ((i = 0; i < count; i++)); do
  # Absolute references to code: function addresses and code labels.
  bad=$(readelf -rW "$work/local$i.o" | awk -v seg="$i" -v codefile="$work/code" \
    -v ownfile="$work/own$i" '
    BEGIN {
      while ((getline line < codefile) > 0) { split(line, f, " "); home[f[1]] = f[2] }
      while ((getline line < ownfile) > 0) own[line] = 1
    }
    /^Relocation section/ { section = $3; next }
    $3 == "R_386_32" || $3 == "R_386_16" {
      name = $5
      if (section ~ /debug/) next
      if (name in home && home[name] != seg) {
        print "an absolute reference to " name " of segment " home[name] " in " section; next
      }
      if (seg != 0 && (name ~ /^\.text/ || name in own)) {
        print "a code address (" name ") taken outside segment 0 in " section
      }
    }')
  if [ "$i" -ne 0 ]; then
    indirect=$(objdump -d -M i8086 "$work/local$i.o" | grep -E $'\t(call|jmp)[lw]? +\\*' || true)
    [ -z "$indirect" ] || bad+=$'\n'"indirect calls outside segment 0:"$'\n'"$indirect"
  fi
  if [ -n "$bad" ]; then
    echo "far_calls.sh: code segment $i (${segments[i]}):" >&2
    echo "$bad" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

for ((i = 0; i < count; i++)); do
  awk -v seg="$i" -v undefinedfile="$work/undefined$i" '
    BEGIN { while ((getline line < undefinedfile) > 0) wanted[line] = 1 }
    $1 in wanted && $2 != seg { print $1, $2 }' "$work/code" | sort >"$work/calls$i"
  awk -v seg="$i" '{ print $1, "__far" seg "_" $1 }' "$work/calls$i" >"$work/rename$i"
  objcopy_with redefine-syms "$work/rename$i" "$work/local$i.o" "$out/seg$i.o"
  {
    echo "/* Far calls out of code segment $i, made by far_calls.sh. */"
    echo '        .include "far_calls.S"'
    echo "        far_call_common $i"
    while read -r name home; do
      echo "        far_thunk $i, $name, $home"
    done <"$work/calls$i"
    if [ "$i" -eq 0 ]; then echo "        code_segment_table $count"; fi
  } >"$out/thunks$i.S"
done
