# shellcheck shell=bash
# programs, zantu and dump are set by the test that sources this (freedos_test.sh).
# shellcheck disable=SC2154
# The scaffold of the FreeDOS tests, sourced by their scripts: the check of
# what they need (skipped with exit code 77 where it is missing), the work
# folder and its removal, failures, the disks they boot, and the model's run of
# the same keys.
#
# freedos_setup IMAGE TOOL...: IMAGE is the FreeDOS boot diskette (the
# environment variable ZANTU_FREEDOS_IMAGE, when set, names another); sets
# freedos_image and work (a new folder, removed on exit unless KEEP_WORK is set).

freedos_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/realmode/test_lib.sh
source "$freedos_tests/../test_lib.sh"
# shellcheck source=tests/realmode/zantu_session.sh
source "$freedos_tests/../zantu_session.sh"  # the model's scripts and what differs by nature

freedos_setup() {
  freedos_image=${ZANTU_FREEDOS_IMAGE:-$1}
  shift
  if [ ! -f "$freedos_image" ]; then
    skip "no FreeDOS boot diskette at $freedos_image; point the FreeDOS tests at one with" \
      "cmake -DZANTU_FREEDOS_IMAGE=FILE (or the environment variable ZANTU_FREEDOS_IMAGE=FILE)"
  fi
  need_tools "qemu-system-x86 dosfstools mtools" "the FreeDOS tests" qemu-system-i386 mkfs.fat fsck.fat mcopy mdir mlabel "$@"
  make_work_folder
}

# The hard disk's geometry: 16 heads, 63 sectors a track, 32 cylinders; one
# partition (type 06h, FAT16) from sector 63 to the end.
disk_sectors=$((16 * 63 * 32))
partition_start=63

# little_endian32 N: N as four bytes for printf.
little_endian32() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}

# hard_disk FOLDER IMAGE: a partitioned FAT16 disk holding the files of FOLDER,
# with their dates; no volume label.
hard_disk() {
  local image=$2 sectors=$((disk_sectors - partition_start))
  rm -f "$image"
  truncate -s $((disk_sectors * 512)) "$image"
  mkfs.fat -F 16 -g 16/63 -h "$partition_start" --offset "$partition_start" -i 25B0F00D "$image" \
    $((sectors / 2)) >/dev/null || return 1
  # Active, from cylinder 0 head 1 sector 1 to cylinder 31 head 15 sector 63.
  printf '%b' "\\x80\\x01\\x01\\x00\\x06\\x0f\\x3f\\x1f$(little_endian32 $partition_start)$(little_endian32 $sectors)" |
    dd of="$image" bs=1 seek=446 conv=notrunc status=none
  printf '\x55\xaa' | dd of="$image" bs=1 seek=510 conv=notrunc status=none
  if [ -n "$(ls -A "$1")" ]; then
    mcopy -s -m -i "$image@@$((partition_start * 512))" "$1"/* ::/
  fi
}

# partition IMAGE VOLUME: the FAT volume of a hard disk alone, as the model takes it.
partition() {
  dd if="$1" of="$2" bs=512 skip="$partition_start" status=none
}

# files_of IMAGE[@@OFFSET] FOLDER: the files of a FAT volume copied out to FOLDER.
files_of() {
  rm -rf "$2"
  mkdir -p "$2"
  mcopy -s -m -n -i "$1" "::*" "$2/" 2>/dev/null
  return 0
}

# The AUTOEXEC.BAT of a session: SCRCAP first, for the key presses, then TOLVAK,
# then the lines given, with C: current and the programs on the path.
autoexec() {
  printf '@echo off\npath a:\\\ncls\na:\\scrcap nul > nul\ncls\na:\\tolvak\nc:\n%s\n' "$1"
}

# freedos_run NAME DRIVER_ARGUMENT...: the driver's run of session NAME, in $work/NAME.
freedos_run() {
  local name=$1
  shift
  "$freedos_tests/qemu_dos.sh" --boot "$freedos_image" --programs "$programs" --dump "$dump" \
    --out "$work/$name" "$@" 2>"$work/$name.errors"
  local status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/$name.errors" ]; then
    fail "$name: the run under FreeDOS: $(head -n 5 "$work/$name.errors")"
  fi
  return "$status"
}

# model_run NAME KEYS SWITCHES MODEL_OPTION...: the model's screens of the same
# keys in $work/NAME.model, without a mouse driver, as the FreeDOS diskette has none.
model_run() {
  local name=$1 keys=$2 switches=$3
  shift 3
  # shellcheck disable=SC2086
  XDG_STATE_HOME=$work/$name.state "$zantu" --no-mouse "$@" --script <(model_script "$keys") $switches \
    >"$work/$name.model" 2>&1 || {
    fail "$name: the model's run failed: $(tail -n 3 "$work/$name.model")"
    return 1
  }
}

# The DOS prompt as FreeCOM shows it once a session has ended, which the model
# ends without: its "C:\>" and the cursor after it.
without_prompt() {
  awk '/^--- screen$/ { prompt = 0 } $0 == "C:\\>" { $0 = ""; prompt = 1 } prompt && /^cursor / { $3 -= 4 } { print }'
}

# same_screens_as_model NAME: the screens under FreeDOS are the model's.
same_screens_as_model() {
  if ! diff -u <(written_today "$work/$1.model" | loop_counts | without_prompt) \
    <(written_today "$work/$1/screens" | loop_counts | without_prompt) >"$work/$1.diff"; then
    fail "$1: the screens under FreeDOS differ from the model's (- model, + FreeDOS):"
    head -n 60 "$work/$1.diff"
    return 1
  fi
}

# same_folders NAME A B: two folders hold the same files, byte for byte.
same_folders() {
  if ! diff -r "$2" "$3" >"$work/$1.files.diff" 2>&1; then
    fail "$1: the files written under FreeDOS differ from the model's:"
    head -n 20 "$work/$1.files.diff"
    return 1
  fi
}
