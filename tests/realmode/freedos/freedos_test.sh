#!/usr/bin/env bash
# One session of ZANTU.EXE under FreeDOS, booted in QEMU from a copy of a
# FreeDOS boot diskette with our programs on it, a FAT16 hard disk as C: and
# diskettes in B:; the keys are real key presses, and the model's run of the
# same keys is the oracle: the same screens and the same files, apart from
# what differs by nature (dates of files written today, the shell's own texts).
# Skipped (exit code 77), with a message, where the FreeDOS image, QEMU,
# dosfstools or mtools is missing.
# Usage: freedos_test.sh SESSION REALMODE_DIR ZANTU CAPTURE_DUMP FREEDOS_IMAGE
set -u
usage="usage: freedos_test.sh SESSION REALMODE_DIR ZANTU CAPTURE_DUMP FREEDOS_IMAGE"
session=${1:?$usage}
programs=${2:?$usage}
zantu=${3:?$usage}
dump=${4:?$usage}
# shellcheck source=tests/realmode/freedos/scaffold.sh
source "$(dirname "$0")/scaffold.sh"
freedos_setup "${5:?$usage}"
for program in ZANTU.EXE TOLVAK.COM SCRCAP.COM APITEST.COM KEYLOOP.COM; do
  [ -f "$programs/$program" ] || { echo "FAIL: $programs/$program has not been built"; exit 1; }
done
keys=$freedos_tests/keys

# A fixture file with an old date, so that only what the session writes is dated today.
fixture() {
  mkdir -p "$(dirname "$1")"
  printf '%s\r\n' "$2" >"$1"
  touch -d "1994-06-01 12:00" "$1"
}

# zantu_session NAME FOLDER SWITCHES: "ZANTU SWITCHES" (such as /N) with the
# files of FOLDER on C: under FreeDOS and on the model, the keys of NAME.keys;
# the screens and the files on C: afterwards must be the same.
zantu_session() {
  local name=$1 folder=$2 switches=$3 d=$work/$1
  hard_disk "$folder" "$d.disk" || { fail "$name: no hard disk"; return 1; }
  partition "$d.disk" "$d.model.c.img"
  autoexec "a:\\zantu $switches" >"$d.bat"
  freedos_run "$name" --autoexec "$d.bat" --keys "$keys/$name.keys" --hard-disk "$d.disk" || return 1
  model_run "$name" "$keys/$name.keys" "$switches" --drive "C=$d.model.c.img" || return 1
  check same_screens_as_model "$name"
  files_of "$d.disk@@$((partition_start * 512))" "$d.files.freedos"
  files_of "$d.model.c.img" "$d.files.model"
  check same_folders "$name" "$d.files.model" "$d.files.freedos"
}

# The lines before ZANTU at the prompt, which save the free memory and the
# vectors ZANTU hooks.
before_zantu='a:\apitest /F > a:\FREE1.TXT
a:\apitest /V > a:\VECTORS1.TXT'
# The lines typed at the prompt after the keys that measure ZANTU's removal;
# ZANTU is still installed at the first.
measure_removal='a:\apitest /F > a:\FREE2.TXT
a:\zantu /u > a:\REMOVED.TXT
a:\apitest /F > a:\FREE3.TXT
a:\apitest /V > a:\VECTORS2.TXT'

# resident_session NAME KEYS SWITCHES PROMPT_LINES [DRIVER_ARGUMENT...
# [-- MODEL_OPTION...]]: ZANTU installed with SWITCHES at the prompt (the free
# memory and the vectors saved first), the keys of KEYS.keys, then
# PROMPT_LINES typed at the prompt; the screens must be the model's with the
# same switches. A:'s files afterwards are in $work/NAME.a.
resident_session() {
  local name=$1 keys_file=$keys/$2.keys switches=$3 lines=$4 d=$work/$1
  shift 4
  local driver=() model=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    driver+=("$1")
    shift
  done
  [ $# -eq 0 ] || model=("${@:2}")
  mkdir -p "$work/c/DOC" "$work/c/GAMES" "$work/c/TMP"
  fixture "$work/c/README.TXT" "hello"
  touch -d "1994-06-01 12:00" "$work/c/DOC" "$work/c/GAMES" "$work/c/TMP"
  hard_disk "$work/c" "$d.disk" || { fail "$name: no hard disk"; return 1; }
  partition "$d.disk" "$d.model.c.img"
  autoexec "$before_zantu
a:\\zantu $switches" >"$d.bat"
  printf '%s\n' "$lines" >"$d.prompt"
  freedos_run "$name" --autoexec "$d.bat" --keys "$keys_file" --prompt "$d.prompt" \
    --hard-disk "$d.disk" "${driver[@]}" || return 1
  files_of "$d/A.IMG" "$d.a"
  model_run "$name" "$keys_file" "$switches" --drive "C=$d.model.c.img" "${model[@]}" || return 1
  check same_screens_as_model "$name"
}

# saved NAME FILE: a file NAME's session wrote on A:, without the CRs.
saved() { tr -d '\r' <"$work/$1.a/$2" 2>/dev/null; }
# free_paragraphs NAME FILE: the free memory APITEST /F wrote to FILE.
free_paragraphs() { saved "$1" "$2" | sed -n 's/^free paragraphs //p'; }

# removed_cleanly NAME: ZANTU /U was silent, and the free memory and the
# vectors ZANTU hooks are as they were before ZANTU was installed.
removed_cleanly() {
  local before installed after
  before=$(free_paragraphs "$1" FREE1.TXT)
  installed=$(free_paragraphs "$1" FREE2.TXT)
  after=$(free_paragraphs "$1" FREE3.TXT)
  if [ -s "$work/$1.a/REMOVED.TXT" ]; then
    fail "$1: ZANTU /U said: $(saved "$1" REMOVED.TXT)"
  fi
  if [ -z "$before" ] || [ -z "$installed" ] || [ "$before" != "$after" ]; then
    fail "$1: free paragraphs ${before:-unmeasured} before ZANTU, ${after:-unmeasured} after ZANTU /U"
    return 1
  fi
  if ! diff -u <(saved "$1" VECTORS1.TXT) <(saved "$1" VECTORS2.TXT) >"$work/$1.vectors.diff" ||
    [ ! -s "$work/$1.a/VECTORS1.TXT" ]; then
    fail "$1: the vectors ZANTU hooks differ after ZANTU /U (- before ZANTU, + after):"
    cat "$work/$1.vectors.diff"
    return 1
  fi
  echo "$1: free conventional memory $((16#$before * 16)) bytes before ZANTU," \
    "$((16#$installed * 16)) installed ($(((16#$before - 16#$installed) * 16)) taken), $((16#$after * 16)) after ZANTU /U"
}

# swapped NAME SWITCHES FOLDER [DRIVER_ARGUMENT... [-- MODEL_OPTION...]]: ZANTU
# installed with the swap switches SWITCHES pops up over the prompt as on the
# model; ZANTU.SWP lies in FOLDER (a DOS path) while ZANTU is installed and no
# more than 6,288 bytes stay resident; the pop-up left at least 64 bytes of
# the kernel's stack unused (APITEST /K); ZANTU /U gives back every paragraph
# and the vectors and deletes ZANTU.SWP.
swapped() {
  local name=$1 switches=$2 folder=$3
  shift 3
  resident_session "$name" popup_prompt "$switches" "dir $folder\\zantu.swp > a:\\SWAP.TXT
a:\\apitest /K > a:\\KSTACK.TXT
a:\\apitest /M > a:\\ARENA.TXT
$measure_removal
dir $folder\\zantu.swp > a:\\SWAP2.TXT" "$@" || return 1
  removed_cleanly "$name" || return 1
  local size resident stack unused
  stack=$(saved "$name" KSTACK.TXT)
  unused=$(sed -n 's/.*never used \([0-9]*\)$/\1/p' <<<"$stack")
  echo "$name: $stack"
  echo "$name: the memory arena with ZANTU installed:"
  saved "$name" ARENA.TXT | sed 's/^/  /'
  if [ -z "$unused" ] || [ "$unused" -lt 64 ]; then
    fail "$name: the kernel's stack came too close to its end: ${stack:-not measured}"
  fi
  size=$(saved "$name" SWAP.TXT | awk 'toupper($1) == "ZANTU" && toupper($2) == "SWP" { gsub(/[,.]/, "", $3); print $3 }')
  resident=$(((16#$(free_paragraphs "$name" FREE1.TXT) - 16#$(free_paragraphs "$name" FREE2.TXT)) * 16 - 16))
  if [ -z "$size" ]; then
    fail "$name: no ZANTU.SWP in $folder while ZANTU was installed: $(saved "$name" SWAP.TXT)"
  elif saved "$name" SWAP2.TXT | grep -qi "^zantu *swp"; then
    fail "$name: ZANTU /U left ZANTU.SWP in $folder"
  elif [ "$resident" -gt 6288 ]; then
    fail "$name: ZANTU $switches keeps $resident bytes resident, more than 6,288"
  else
    echo "ZANTU $switches under FreeDOS: $resident bytes resident, ZANTU.SWP $size bytes in $folder"
  fi
}

# diskette_session NAME KEYS DRIVE_KB IMAGE|"" [readonly]: "ZANTU /N" with the
# keys of KEYS.keys and B: a drive of DRIVE_KB KB with a copy of IMAGE
# ($work/NAME.b.img under FreeDOS, $work/NAME.model.b.img on the model), or with
# no diskette; the screens must be the model's. C: holds a folder DOC with a file.
diskette_session() {
  local name=$1 keys_file=$keys/$2.keys drive_kb=$3 image=$4 protect=${5:-} d=$work/$1
  fixture "$work/c/DOC/LETTER.TXT" "dear"
  touch -d "1994-06-01 12:00" "$work/c/DOC"
  hard_disk "$work/c" "$d.disk" || { fail "$name: no hard disk"; return 1; }
  partition "$d.disk" "$d.model.c.img"
  autoexec "a:\\zantu /N" >"$d.bat"
  local b=empty model_b=""
  if [ -n "$image" ]; then
    cp "$image" "$d.b.img"
    cp "$image" "$d.model.b.img"
    b=$d.b.img model_b=$d.model.b.img
  fi
  local model_protect=()
  [ -z "$protect" ] || model_protect=(--write-protect B)
  freedos_run "$name" --autoexec "$d.bat" --keys "$keys_file" --hard-disk "$d.disk" \
    --floppy-b "$b,$drive_kb${protect:+,readonly}" || return 1
  model_run "$name" "$keys_file" /N --drive "C=$d.model.c.img" --floppy "B=$model_b,$drive_kb" \
    "${model_protect[@]}" || return 1
  check same_screens_as_model "$name"
}

# formatted NAME SIDE: the diskette formatted on SIDE (freedos or model) is
# sound (fsck.fat), has the label WORKDISK and no file.
formatted() {
  local image=$work/$1.b.img label files
  [ "$2" = model ] && image=$work/$1.model.b.img
  if ! fsck.fat -n "$image" >"$work/$1.$2.fsck" 2>&1; then
    fail "$1: fsck.fat finds the diskette formatted on the $2 side faulty:"
    head -n 10 "$work/$1.$2.fsck"
    return 1
  fi
  label=$(mlabel -i "$image" -s ::)
  files=$(mdir -i "$image" -b ::)
  if [ "$label" != " Volume label is WORKDISK   " ] || [ -n "$files" ]; then
    fail "$1: the diskette formatted on the $2 side has \"$label\" and these files: $files"
    return 1
  fi
}

# format_session NAME DRIVE_KB CAPACITY_KB KEYS: a format to CAPACITY_KB of a
# diskette of that capacity in a drive of DRIVE_KB, which holds a file before.
format_session() {
  local name=$1
  mkfs.fat -C -n OLDDISK "$work/$name.old.img" "$3" >/dev/null
  fixture "$work/OLD.TXT" "old"
  mcopy -i "$work/$name.old.img" "$work/OLD.TXT" ::OLD.TXT
  diskette_session "$name" "$4" "$2" "$work/$name.old.img" || return 1
  check formatted "$name" freedos
  check formatted "$name" model
}

# protected_session NAME: "ZANTU /N" with the keys of NAME.keys and a
# write-protected 1.44 MB diskette in B: that holds B:\DOC\OLD.TXT; the screens
# must be the model's, and the diskette must be byte for byte as before on both
# sides. C:\DOC\LETTER.TXT is the file copied or moved.
protected_session() {
  local name=$1 side
  mkfs.fat -C -n PROTECTED -i 25B0D15C "$work/$name.before.img" 1440 >/dev/null
  mmd -i "$work/$name.before.img" ::DOC
  fixture "$work/OLD.TXT" "old"
  mcopy -m -i "$work/$name.before.img" "$work/OLD.TXT" ::DOC/OLD.TXT
  diskette_session "$name" "$name" 1440 "$work/$name.before.img" readonly || return 1
  for side in b model.b; do
    cmp -s "$work/$name.before.img" "$work/$name.$side.img" ||
      fail "$name: the write-protected diskette changed on the ${side%.b}${side#model.b} side"
  done
}

start=$SECONDS
case $session in
  notes)
    for name in ALPHA BETA DELTA GAMMA; do fixture "$work/c/DOC/$name.TXT" "file $name"; done
    mkdir -p "$work/c/GAMES"
    touch -d "1994-06-01 12:00" "$work/c/DOC" "$work/c/GAMES"
    zantu_session notes "$work/c" /N
    finish_test "FreeDOS: three notes written and two noted files copied with their notes, as on the model ($((SECONDS - start)) s)"
    ;;
  popup_prompt)
    resident_session popup_prompt popup_prompt "" 'a:\zantu > a:\AGAIN.TXT'
    again=$(saved popup_prompt AGAIN.TXT)
    [ "$again" = "ZANTU is already installed. Ignored attempt to reinstall" ] ||
      fail "popup_prompt: a second ZANTU said: $again"
    finish_test "FreeDOS: ZANTU resident pops up over the prompt as on the model and refuses a second copy ($((SECONDS - start)) s)"
    ;;
  popup_keyloop)
    resident_session popup_keyloop popup_keyloop "" "$measure_removal"
    captures=$work/popup_keyloop/captures.bin
    cmp -s <("$dump" "$captures" 2) <("$dump" "$captures" 4) ||
      fail "popup_keyloop: after Esc, KEYLOOP's screen is not the one before the pop-up"
    grep -q "^key 1E61h$" "$work/popup_keyloop/screens" ||
      fail "popup_keyloop: KEYLOOP did not read the key after the pop-up"
    check removed_cleanly popup_keyloop
    finish_test "FreeDOS: ZANTU resident pops up over KEYLOOP as on the model and gives its screen back; ZANTU /U gives back the memory and the vectors ($((SECONDS - start)) s)"
    ;;
  swap_hard_disk)
    swapped swap_hard_disk '/D(C:\TMP)' 'c:\tmp'
    finish_test "FreeDOS: ZANTU /D with ZANTU.SWP on the hard disk ($((SECONDS - start)) s)"
    ;;
  swap_diskette)
    mkfs.fat -C -n SWAPDISK "$work/swap.img" 1440 >/dev/null
    cp "$work/swap.img" "$work/swap.model.img"
    swapped swap_diskette '/D(B:\)' 'b:' --floppy-b "$work/swap.img,1440" -- --floppy "B=$work/swap.model.img,1440"
    finish_test "FreeDOS: ZANTU /D with ZANTU.SWP on the diskette in B: ($((SECONDS - start)) s)"
    ;;
  empty_drive)
    diskette_session empty_drive empty_drive 1440 ""
    finish_test "FreeDOS: a drive with no diskette is not ready, as on the model ($((SECONDS - start)) s)"
    ;;
  format_1440 | format_720_in_1440 | format_1200 | format_360_in_1200)
    read -r drive_kb capacity_kb <<<"$(sed -e 's/^format_//' -e 's/_in_/ /' <<<"$session")"
    keys_name=format_first
    if [ -z "$capacity_kb" ]; then
      capacity_kb=$drive_kb
    else
      read -r drive_kb capacity_kb <<<"$capacity_kb $drive_kb"
      keys_name=format_second
    fi
    format_session "$session" "$drive_kb" "$capacity_kb" "$keys_name"
    finish_test "FreeDOS: a format to $capacity_kb KB in a drive of $drive_kb KB with a label, sound and labelled as on the model ($((SECONDS - start)) s)"
    ;;
  startup)
    # shellcheck source=tests/realmode/startup_checks.sh
    source "$freedos_tests/../startup_checks.sh"
    mkdir -p "$work/c"
    startup_code_bat "$work/c/CODE.BAT"
    hard_disk "$work/c" "$work/startup.disk" || fail "startup: no hard disk"
    # A 360 KB diskette in a 1.2 MB drive B: with 20 KB free: too little for ZANTU.SWP.
    mkfs.fat -C "$work/full.img" 360 >/dev/null
    head -c $((340 * 1024)) /dev/zero >"$work/filler"
    mcopy -i "$work/full.img" "$work/filler" ::FILLER.DAT
    # Without TOLVAK, which the session installs itself.
    boot='@echo off\npath a:\\\ncls\na:\\scrcap nul > nul\ncls\nc:\n'
    { printf '%b' "$boot"; startup_commands b; } >"$work/startup.bat"
    { printf '%b' "$boot"; startup_hooked_commands; } >"$work/startup_hooked.bat"
    freedos_run startup --autoexec "$work/startup.bat" --hard-disk "$work/startup.disk" \
      --floppy-b "$work/full.img,1200" --seconds 240 &&
      freedos_run startup_hooked --autoexec "$work/startup_hooked.bat" \
        --hard-disk "$work/startup.disk"
    files_of "$work/startup.disk@@$((partition_start * 512))" "$work/startup.c"
    startup_check "$work/startup.c"
    if mdir -i "$work/full.img" ::ZANTU.SWP >/dev/null 2>&1; then
      fail "startup: ZANTU.SWP was left on the full diskette"
    fi
    finish_test "FreeDOS: /?, each refusal's message and exit code through IF ERRORLEVEL, the swap fallbacks, and ZANTU /U with 96 KB free after ZANTU /S /D ($((SECONDS - start)) s)"
    ;;
  protected_note | protected_copy | protected_move | protected_mkdir)
    protected_session "$session"
    if [ "$session" = protected_note ] && ! grep -q "Unable to save note" "$work/$session/screens"; then
      fail "protected_note: ZANTU did not say \"Unable to save note\" under FreeDOS"
    fi
    finish_test "FreeDOS: $session on a write-protected diskette reports the failure as on the model and leaves the diskette as it was ($((SECONDS - start)) s)"
    ;;
  *)
    echo "$usage (no session $session)"
    exit 2
    ;;
esac
