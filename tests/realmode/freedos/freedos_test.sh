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

start=$SECONDS
case $session in
  notes)
    for name in ALPHA BETA DELTA GAMMA; do fixture "$work/c/DOC/$name.TXT" "file $name"; done
    mkdir -p "$work/c/GAMES"
    touch -d "1994-06-01 12:00" "$work/c/DOC" "$work/c/GAMES"
    zantu_session notes "$work/c" /N
    finish_test "FreeDOS: three notes written and two noted files copied with their notes, as on the model ($((SECONDS - start)) s)"
    ;;
  *)
    echo "$usage (no session $session)"
    exit 2
    ;;
esac
