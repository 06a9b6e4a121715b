#!/usr/bin/env bash
# Joins the code segments of a program with several of them (zantu.ld). Given
# one relocatable object per code segment (ld -r of its objects; segment 0 is
# the one with the run-time and the interrupt handlers), it writes for each
# segment N:
#   segN.o      the object, with its copies of inline functions made local (each
#               segment keeps its own) and every call to a function of another
#               segment renamed to that segment's thunk of it
#   thunksN.S   the far-call code of segment N: the thunks, and at its start the
#               code every segment has at the same offsets (the far call and
#               the far return)
# A thunk leaves the stack and the registers EAX, ECX and EDX as the caller
# built them, so arguments on the stack or in registers and returned records
# pass unchanged: it moves the caller's return address to the
# return stack (zantu_start.S), pushes the offset of the target segment's far
# return and jumps far to the function, which returns there with RET as usual.
# Only calls cross segments: the build stops on an address of a function taken
# outside segment 0, an address of another segment's code, or an indirect call
# outside segment 0, since a near code address means something only in its own
# segment and the entry stubs that call the handlers are in segment 0.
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
    cat <<ASM
/* Far calls out of code segment $i, made by far_calls.sh. */
        .code16
        .section .text.far_common, "ax"
        .globl rm_far_return_$i
/* The callee returns here (EAX and EDX hold its result): back to the caller. */
rm_far_return_$i:
        movzwl  rm_return_top, %ecx
        pushw   -4(%ecx)
        pushw   -8(%ecx)
        subw    \$8, rm_return_top
        lretw
/* On the stack: the target's offset, with its segment's number in the high
 * word, then the caller's return address. Both become the far pointer to the
 * target and, above it, the return address the callee returns through. */
far_call:
        pushl   %ecx
        pushl   %edx
        addw    \$8, rm_return_top      /* one instruction: a handler that comes now takes the next slot */
        cmpw    \$rm_return_stack_end, rm_return_top
        ja      1f
        movzwl  rm_return_top, %ecx
        movl    12(%esp), %edx
        movl    %edx, -8(%ecx)
        movw    %cs, -4(%ecx)
        movzwl  10(%esp), %edx
        movw    rm_code_segments(,%edx,2), %dx
        movw    %dx, 10(%esp)
        movl    \$rm_far_return_$i, 12(%esp) /* the same offset in every segment */
        popl    %edx
        popl    %ecx
        lretw
1:      movw    \$rm_far_overflow_text, %dx
        movb    \$0x09, %ah
        int     \$0x21
        movw    \$0x4CFF, %ax
        int     \$0x21

        .section .text.far_thunks, "ax"
ASM
    while read -r name home; do
      printf '        .globl __far%s_%s\n__far%s_%s:\n' "$i" "$name" "$i" "$name"
      printf '        pushl   $%s + 0x%x\n        jmp     far_call\n' "$name" $((home << 16))
    done <"$work/calls$i"
    if [ "$i" -eq 0 ]; then
      echo '        .section .data.rm_code_segments, "aw"'
      echo '        .globl rm_code_segments, rm_code_segment_count'
      echo '        .balign 2'
      echo "rm_code_segment_count: .word $count"
      printf 'rm_code_segments:'
      for ((j = 0; j < count; j++)); do printf '%s __code_distance_%s' "$([ "$j" -eq 0 ] && echo ' .word' || echo ',')" "$j"; done
      echo
    fi
    echo '        .section .note.GNU-stack, "", @progbits'
  } >"$out/thunks$i.S"
done
