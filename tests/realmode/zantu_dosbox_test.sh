#!/usr/bin/env bash
# The sessions and their checks are called by name.
# shellcheck disable=SC2317
# A DOSBox test of ZANTU.EXE: one session of "ZANTU /N" run in DOSBox with real
# key presses and on the PC model with the same keys; the screens captured at
# the same points and the files written must be the same (the format of a
# diskette, which DOSBox's BIOS cannot do, is checked on each side by itself);
# or ZANTU resident popping up over the prompt and over programs of ours, and
# ZANTU /U giving back what it took. Each session is a function session_NAME
# below; its keys are in zantu_keys/.
# Skipped (exit code 77), with a message, where DOSBox, Xvfb, xdotool,
# dosfstools or mtools is missing.
# Usage: zantu_dosbox_test.sh SESSION REALMODE_DIR ZANTU CAPTURE_DUMP
set -u
usage="usage: zantu_dosbox_test.sh SESSION REALMODE_DIR ZANTU CAPTURE_DUMP"
session=${1:?$usage}
programs=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
keys=$here/zantu_keys
# shellcheck source=tests/realmode/test_lib.sh
source "$here/test_lib.sh"
# shellcheck source=tests/realmode/zantu_session.sh
source "$here/zantu_session.sh"
dosbox_sessions "$programs" "${3:?$usage}" "${4:?$usage}"

# saved NAME FILE: a file NAME's session wrote on DOSBox's drive D:, without the CRs.
saved() { tr -d '\r' <"$work/$1.programs/$2" 2>/dev/null; }
# free_paragraphs NAME FILE: the free memory APITEST /F wrote to FILE.
free_paragraphs() { saved "$1" "$2" | sed -n 's/^free paragraphs //p'; }

# session NAME SWITCHES: runs the session of folder $work/NAME and keys
# $work/NAME.keys and compares its screens and files. Each key script starts
# with a capture, which waits until ZANTU reads its first key.
session() {
  if run_session "$1" "$work/$1" "$keys/$1.keys" "$2"; then
    check same_screens "$1"
    check same_files "$1"
  else
    failed=1
  fi
}
# A fixture file with an old date, so that only what the session writes is dated today.
fixture() {
  mkdir -p "$(dirname "$1")"
  printf '%s\r\n' "$2" >"$1"
}
old_dates() {
  find "$1" -exec touch -d "1994-06-01 12:00" {} +
}

# The tree over the DOS prompt, and Esc gives the prompt back.
session_tree() {
  mkdir -p "$work/tree/DOC/LETTERS" "$work/tree/GAMES"
  fixture "$work/tree/README.TXT" "hello"
  old_dates "$work/tree"
  session tree /N
}

# Three notes written in the file list, then two noted files copied to another
# directory: their notes follow them into its notes data file.
session_notes() {
  for name in ALPHA BETA DELTA GAMMA; do fixture "$work/notes/DOC/$name.TXT" "file $name"; done
  mkdir -p "$work/notes/GAMES"
  old_dates "$work/notes"
  session notes /N
}

# The tree menu makes, renames and removes directories, and refuses to remove
# one that holds a file.
session_dirs() {
  mkdir -p "$work/dirs/GAMES"
  fixture "$work/dirs/DOC/LETTER.TXT" "dear"
  old_dates "$work/dirs"
  session dirs /N
}

# The tree menu's other items: Drive with a drive that is not there, then the
# diskette in A: and back to C:, reScan tree, and chdir and eXit, which leaves
# the chosen directory current at the prompt after the session.
session_treemenu() {
  mkdir -p "$work/treemenu/DOC/LETTERS" "$work/treemenu/GAMES"
  old_dates "$work/treemenu"
  mkfs.fat -C -n TREEDISK "$work/treemenu.img" 1440 >/dev/null
  mmd -i "$work/treemenu.img" ::WORK ::WORK/OLD
  current_directory() {
    local text
    text=$(saved treemenu CWD.TXT)
    if [ "$text" != 'C:\DOC' ]; then
      echo "FAIL: treemenu: \"chdir and eXit\" left \"$text\" current, not C:\\DOC"
      return 1
    fi
  }
  if run_session treemenu "$work/treemenu" "$keys/treemenu.keys" /N --diskette "$work/treemenu.img" --prompt 'cd > d:\CWD.TXT'; then
    check same_screens treemenu
    check same_files treemenu
    check current_directory
  else
    failed=1
  fi
}

# The viewer over a text of 100 KB: its start, paged down, its end and back.
session_viewer() {
  mkdir -p "$work/viewer/DOC"
  awk 'BEGIN { for (i = 1; i <= 1800; i++) printf "line %05d of the long text, with some words to fill it\r\n", i }' \
    >"$work/viewer/DOC/LONG.TXT"
  old_dates "$work/viewer"
  session viewer /N
}

# A format with a label of the diskette in A:, which holds a file. DOSBox's
# BIOS has neither format track (INT 13h function 05h) nor set media type
# (18h): there ZANTU says that the format was unsuccessful, and leaves the
# diskette as it was. On the model, whose BIOS has both, the same keys with a
# label after them format the diskette: it passes fsck.fat, has the label and
# no file.
session_format() {
  mkdir -p "$work/format"
  old_dates "$work/format"
  mkfs.fat -C -n OLDDISK "$work/format.img" 1440 >/dev/null
  fixture "$work/OLD.TXT" "old"
  mcopy -i "$work/format.img" "$work/OLD.TXT" ::OLD.TXT
  formatted() {
    local d=$work/format
    if ! grep -q "Format was unsuccessful" "$d.dosbox"; then
      echo "FAIL: format: in DOSBox, whose BIOS cannot format a track, ZANTU did not report the format as unsuccessful:"
      cat "$d.dosbox"
      return 1
    fi
    if ! cmp -s "$work/format.img" "$d.dosbox.img"; then
      echo "FAIL: format: the diskette in DOSBox changed although the format was unsuccessful"
      return 1
    fi
    cp "$work/format.img" "$d.formatted.img"
    printf 'key Alt F\ntype A\nkey Enter\ntype WORKDISK\nkey Enter Esc\n' >"$d.label.keys"
    if ! XDG_STATE_HOME=$d.state "$session_zantu" --drive C="$d.model.c" --floppy "A=$d.formatted.img,1440" \
      --script "$d.label.keys" /N >"$d.label.model" 2>&1; then
      echo "FAIL: format: the model's run failed: $(tail -n 3 "$d.label.model")"
      return 1
    fi
    if ! fsck.fat -n "$d.formatted.img" >"$d.fsck" 2>&1; then
      echo "FAIL: format: fsck.fat finds the diskette formatted on the model faulty:"
      head -n 10 "$d.fsck"
      return 1
    fi
    local label files
    label=$(mlabel -i "$d.formatted.img" -s ::)
    files=$(mdir -i "$d.formatted.img" -b ::)
    if [ "$label" != " Volume label is WORKDISK   " ] || [ -n "$files" ]; then
      echo "FAIL: format: the diskette formatted on the model has \"$label\" and these files: $files"
      return 1
    fi
  }
  if run_session format "$work/format" "$keys/format.keys" /N --diskette "$work/format.img"; then
    check formatted
  else
    failed=1
  fi
}

# The file commands over noted files: the attribute dialog's marks (left with
# Esc: DOSBox's DOS never changes attributes), a rename whose note follows the
# file, a move of two tagged noted files whose notes go to the target's notes
# data file, and the notes data file menu: a pack, an import of all the notes
# of another directory's data file, a new data file, the selection of a data
# file and a close; then a delete of two tagged files with individual
# confirmations, one confirmed and one kept.
session_commands() {
  for name in LETTER MEMO PLAN; do fixture "$work/commands/DOC/$name.TXT" "the $name"; done
  mkdir -p "$work/commands/GAMES"
  old_dates "$work/commands"
  if run_session commands "$work/commands" "$keys/commands.keys" /N; then
    check same_screens commands
    check same_files commands
  else
    failed=1
  fi
}

# DESCRIPT.ION written by hand in each form, imported with the data file menu's
# import Descriptions: code page 437 with the FFh joiner, UTF-8 with a byte order
# mark and the U+00A0 joiner, "\n" with the 04h C2h mark, and continuation lines
# with a quoted name; in the last directory A.TXT has a note already, which the
# import asks about (Enter overwrites it), and Export descriptions then writes the
# notes back into its DESCRIPT.ION beside the line of another program's file. The
# note editor (Ins, left with Esc) shows each imported note on its lines.
session_descript() {
  for dir in D1 D2 D3 D4; do
    for name in A B; do fixture "$work/descript/$dir/$name.TXT" "file $name"; done
  done
  printf 'A.TXT First line\377second line\r\nB.TXT caf\202\r\n' >"$work/descript/D1/DESCRIPT.ION"
  printf '\357\273\277A.TXT First line\302\240second line\r\nb.txt caf\303\251\r\n' \
    >"$work/descript/D2/DESCRIPT.ION"
  printf 'A.TXT First line\\nsecond line\004\302\r\nB.TXT plain\r\n' >"$work/descript/D3/DESCRIPT.ION"
  printf '"A.TXT" First line\r\n  second line\r\nOTHER.ZIP kept\004\177data\r\nB.TXT b\r\n' \
    >"$work/descript/D4/DESCRIPT.ION"
  printf 'A       TXT\r\nold note\r\n' >"$work/descript/D4/D4.NTZ"
  old_dates "$work/descript"
  session descript /N
}

# A copy to a diskette that fills up: the target is chosen in the tree of A:
# (the tree menu's Drive while a copy's target is chosen), ZANTU says the disk
# is full and asks for a new target, Esc ends the copy, and the diskette keeps
# its file and no piece of the copy (fsck.fat finds it sound on each side).
session_full() {
  mkdir -p "$work/full/DOC"
  head -c 307200 /dev/zero | tr '\0' 'z' >"$work/full/DOC/BIG.DAT"
  old_dates "$work/full"
  mkfs.fat -C -n FULLDISK "$work/full.img" 1440 >/dev/null
  head -c 1228800 /dev/zero | tr '\0' 'f' >"$work/FILL.DAT"
  mcopy -i "$work/full.img" "$work/FILL.DAT" ::FILL.DAT
  diskette_kept() {
    local side
    for side in dosbox model; do
      if ! fsck.fat -n "$work/full.$side.img" >"$work/full.$side.fsck" 2>&1 ||
        [ "$(mdir -i "$work/full.$side.img" -b ::)" != "::/FILL.DAT" ]; then
        echo "FAIL: full: the diskette after the failed copy on the $side side:"
        mdir -i "$work/full.$side.img" :: | head -n 8
        head -n 8 "$work/full.$side.fsck"
        return 1
      fi
    done
  }
  if run_session full "$work/full" "$keys/full.keys" /N --diskette "$work/full.img"; then
    check same_screens full
    check same_files full
    check diskette_kept
  else
    failed=1
  fi
}

# Drive and directory information on a FAT disk of 1.44 MB as C:, which has
# the same free space on both sides; a list of extensions typed on the filter
# line, date order and hidden files chosen in the sort dialog and the filter
# saved, and the information again over the filtered list. (DOSBox's FAT disks give the
# volume label to nobody and name a file without extension "F.", which an
# extension list takes for one with an empty extension: the label and such a
# file are shown on a host folder below.)
session_info() {
  mkdir -p "$work/info.files/DOC" "$work/info.files/GAMES"
  for file in A.BAS:1994-06-01 B.EXE:1990-03-02 C.B:1992-11-20 D.EX:1991-01-15 E.COM:1993-05-05 G.TXT:1995-02-02 H.BAS:1993-09-09; do
    fixture "$work/info.files/DOC/${file%%:*}" "file ${file%%:*} of the information session"
    touch -d "${file#*:} 12:00" "$work/info.files/DOC/${file%%:*}"
  done
  touch -d "1994-06-01 12:00" "$work/info.files/DOC" "$work/info.files/GAMES"
  mkfs.fat -C "$work/info" 1440 >/dev/null
  mcopy -s -m -i "$work/info" "$work/info.files/DOC" "$work/info.files/GAMES" ::
  mattrib -i "$work/info" +h ::DOC/H.BAS
  same_filters() {
    local d=$work/info
    if ! cmp "$d.state/zantu/FILTERS.ZTC" "$d.programs/FILTERS.ZTC"; then
      echo "FAIL: info: FILTERS.ZTC in DOSBox differs from the model's"
      return 1
    fi
  }
  if run_session info "$work/info" "$keys/info.keys" /N; then
    check same_screens info
    check same_files info
    check same_filters
  else
    failed=1
  fi
}

# macro_folder FOLDER: the batch file and the files of the macro sessions.
macro_folder() {
  fixture "$1/DOC/ALPHA.TXT" "alpha"
  fixture "$1/DOC/LAUNCH.BAT" 'cd > d:\LAUNCHED.TXT'
  fixture "$1/DOC/README" "no extension"
  old_dates "$1"
}
# typed_note NAME: the note Alt+0 typed in the note editor holds the whole macro.
typed_note() {
  if ! printf 'LAUNCH  BAT\r\nC:\\DOC\\LAUNCH.BAT\r\n' | cmp -s - "$work/$1.dosbox.c/DOC/DOC.NTZ"; then
    echo "FAIL: $1: Alt+0 in the note editor did not type the whole macro as the note"
    return 1
  fi
}
# launched NAME DIRECTORY: LAUNCH.BAT ran at the prompt with DIRECTORY current.
launched() {
  local text
  text=$(saved "$1" LAUNCHED.TXT)
  if [ "$text" != "$2" ]; then
    echo "FAIL: $1: the macro did not start LAUNCH.BAT at the prompt in $2 (it wrote \"$text\")"
    return 1
  fi
}

# The macro menu with TOLVAK installed first, on a host folder with a volume
# label: the label in the drive information; an extension list that drops a
# file without extension; "Set macro" on a batch file; Alt+0 in the note
# editor with Alt held down until the capture, where TOLVAK types the whole
# path as the note while Alt is still held; then Alt+0 at the prompt after
# the session types the path again, and Enter starts the batch file in C:\.
session_macro() {
  macro_folder "$work/macro"
  if run_session macro "$work/macro" "$keys/macro.keys" /N --label ZANTUDISK1 --prompt 'key Alt+0
 '; then
    check same_screens macro
    check same_files macro
    check typed_note macro
    check launched macro "C:\\"
  else
    failed=1
  fi
}

# "chdir and Launch" on the batch file ends ZANTU with its directory current
# and its name typed at the prompt, where Enter starts it.
session_launch() {
  macro_folder "$work/launch"
  if run_session launch "$work/launch" "$keys/launch.keys" /N --prompt ' '; then
    check same_screens launch
    check same_files launch
    check launched launch 'C:\DOC'
  else
    failed=1
  fi
}

# ZANTU installed resident whole at DOSBox's own prompt: Ctrl+Space pops up the
# tree over the prompt, Esc gives the prompt back, and a second ZANTU is refused.
session_resident() {
  mkdir -p "$work/resident/DOC" "$work/resident/GAMES"
  fixture "$work/resident/README.TXT" "hello"
  old_dates "$work/resident"
  refused_again() {
    local again before during
    again=$(saved resident AGAIN.TXT)
    if [ "$again" != "ZANTU is already installed. Ignored attempt to reinstall" ]; then
      echo "FAIL: resident: a second ZANTU said: $again"
      return 1
    fi
    before=$(free_paragraphs resident FREE1.TXT)
    during=$(free_paragraphs resident FREE2.TXT)
    if [ -z "$before" ] || [ -z "$during" ]; then
      echo "FAIL: resident: the free memory was not measured"
      return 1
    fi
    echo "ZANTU resident whole: free conventional memory $((16#$before * 16)) bytes before, $((16#$during * 16)) installed"
  }
  if run_session resident "$work/resident" "$keys/resident.keys" "" --prompt 'd:\apitest /F > d:\FREE2.TXT
d:\zantu > d:\AGAIN.TXT'; then
    check same_screens resident
    check refused_again
  else
    failed=1
  fi
}

# removed_cleanly NAME: after ZANTU /U the free memory and the vectors ZANTU
# hooks are as they were before ZANTU was installed; DOSBox's MEM then is shown.
removed_cleanly() {
  local before installed after
  before=$(free_paragraphs "$1" FREE1.TXT)
  installed=$(free_paragraphs "$1" FREE2.TXT)
  after=$(free_paragraphs "$1" FREE3.TXT)
  if [ -z "$before" ] || [ "$before" != "$after" ]; then
    echo "FAIL: $1: free paragraphs ${before:-unmeasured} before ZANTU, ${after:-unmeasured} after ZANTU /U"
    return 1
  fi
  if ! diff -u <(saved "$1" VECTORS1.TXT) <(saved "$1" VECTORS2.TXT) >"$work/$1.vectors.diff" ||
    [ ! -s "$work/$1.programs/VECTORS1.TXT" ]; then
    echo "FAIL: $1: the vectors ZANTU hooks differ after ZANTU /U (- before ZANTU, + after):"
    cat "$work/$1.vectors.diff"
    return 1
  fi
  local mem
  mem=$(saved "$1" MEM.TXT | grep -m 1 "conventional" | sed 's/^ *//')
  echo "$1: free conventional memory $((16#$before * 16)) bytes before ZANTU," \
    "$((16#${installed:-0} * 16)) installed, $((16#$after * 16)) after ZANTU /U (MEM: $mem)"
}
# The commands at DOSBox's prompt that measure ZANTU's removal; ZANTU is still
# installed at the first.
measure_removal='d:\apitest /K > d:\KSTACK.TXT
d:\apitest /M > d:\ARENA.TXT
d:\apitest /F > d:\FREE2.TXT
d:\zantu /u > d:\REMOVED.TXT
d:\apitest /F > d:\FREE3.TXT
d:\apitest /V > d:\VECTORS2.TXT
mem > d:\MEM.TXT'
# stack_left NAME: ZANTU's kernel stack kept at least 64 bytes that no pop-up
# of NAME's session reached (APITEST /K, while ZANTU was still installed).
stack_left() {
  local line unused
  line=$(saved "$1" KSTACK.TXT)
  unused=$(sed -n 's/.*never used \([0-9]*\)$/\1/p' <<<"$line")
  echo "$1: $line"
  if [ -z "$unused" ] || [ "$unused" -lt 64 ]; then
    echo "FAIL: $1: the kernel's stack came too close to its end: ${line:-not measured}"
    return 1
  fi
}
# show_arena NAME: the memory arena while ZANTU was installed (APITEST /M), a
# line a block, for the log.
show_arena() {
  echo "$1: the memory arena with ZANTU installed:"
  saved "$1" ARENA.TXT | sed 's/^/  /'
}
removed_silently() {
  if [ -s "$work/$1.programs/REMOVED.TXT" ]; then
    echo "FAIL: $1: ZANTU /U said: $(saved "$1" REMOVED.TXT)"
    return 1
  fi
}

# ZANTU resident whole over a running program of ours: KEYLOOP, started at the
# prompt, reads keys in a loop of its own; Ctrl+Space pops the tree up over
# it, Esc gives its screen back as it was, KEYLOOP reads the next key, and Esc
# ends it. Then ZANTU /U removes ZANTU, silently, with the free memory and the
# vectors ZANTU hooks as before ZANTU was installed.
session_overloop() {
  mkdir -p "$work/overloop/DOC" "$work/overloop/GAMES"
  fixture "$work/overloop/README.TXT" "hello"
  old_dates "$work/overloop"
  # given_back: KEYLOOP's screen after Esc is the one before the pop-up, byte for
  # byte, and KEYLOOP then read the A.
  given_back() {
    local d=$work/overloop captures
    mapfile -t captures <"$d.wanted"
    if ! cmp -s <("$session_dump" "$d.programs/CAPTURES.BIN" "${captures[1]}") \
      <("$session_dump" "$d.programs/CAPTURES.BIN" "${captures[3]}"); then
      echo "FAIL: overloop: after Esc, KEYLOOP's screen is not the one before the pop-up"
      return 1
    fi
    if ! grep -q "^key 1E61h$" "$d.dosbox"; then
      echo "FAIL: overloop: KEYLOOP did not read the key after the pop-up"
      return 1
    fi
  }
  if run_session overloop "$work/overloop" "$keys/overloop.keys" "" --prompt "$measure_removal"; then
    check same_screens overloop
    check given_back
    check removed_silently overloop
    check removed_cleanly overloop
  else
    failed=1
  fi
}

# busy_programs SWITCHES [MODEL_OPTIONS]: ZANTU, installed with SWITCHES, over
# programs of ours that keep DOS and the diskette BIOS busy: DOSLOOP writes and
# reads a file in a loop, DISKLOOP verifies the tracks of drive A:; the hot key
# pops the tree up between their calls (in the swap modes the image changes
# places with their memory), Esc lets them go on, and a key ends them with
# every round read back intact and no error; ZANTU /U then gives back what it
# took. The model runs the same keys with the same switches.
busy_programs() {
  local name=busy${1//[^A-Za-z]/}
  mkdir -p "$work/busy/DOC"
  old_dates "$work/busy"
  mkfs.fat -C -n BUSYDISK "$work/busy.img" 1440 >/dev/null
  if ! run_session "$name" "$work/busy" "$keys/busy.keys" "$1" --diskette "$work/busy.img" \
    --model-options "${2:-}" --prompt "$measure_removal"; then
    failed=1
    return
  fi
  check same_screens "$name"
  check removed_silently "$name"
  check removed_cleanly "$name"
  check stack_left "$name"
  show_arena "$name"
  if [ "$popups_seen" -ne 2 ] || ! grep -q "every one read back intact" "$work/$name.dosbox" ||
    ! grep -q "tracks verified, 0 errors" "$work/$name.dosbox"; then
    echo "FAIL: $name: ZANTU popped up $popups_seen times of 2 over DOSLOOP and DISKLOOP, which said:"
    grep -E "^(DOSLOOP|DISKLOOP): [0-9]" "$work/$name.dosbox"
    failed=1
  fi
}

# popups_over_memfill SWITCHES: MEMFILL fills the free memory with a pattern and
# waits for keys in the BIOS; ZANTU, installed with SWITCHES, pops up over it
# and goes again 100 times; after Esc MEMFILL finds no byte of the pattern
# changed, and ZANTU /U leaves no vector changed.
popups_over_memfill() {
  local name=memfill${1//[^A-Za-z]/} i
  mkdir -p "$work/$name/DOC"
  {
    printf 'capture\ntype memfill\nkey Enter\ncapture\n'
    for ((i = 0; i < 100; i++)); do printf 'popup\npopdown\n'; done
    printf 'key Esc\ncapture\n'
  } >"$work/$name.keys"
  if ! run_session "$name" "$work/$name" "$work/$name.keys" "$1" --dosbox-only --seconds 280 \
    --prompt "$measure_removal"; then
    failed=1
    return
  fi
  if [ "$popups_seen" -ne 100 ]; then
    echo "FAIL: $name: ZANTU was seen popped up $popups_seen times of 100"
    failed=1
  fi
  local result
  result=$(grep -o "MEMFILL: [0-9]* bytes checked, [0-9]* changed" "$work/$name.dosbox")
  echo "$name: $result after 100 pop-ups"
  if [[ $result != *" checked, 0 changed" ]]; then
    echo "FAIL: $name: MEMFILL's memory changed under 100 pop-ups: ${result:-no result}"
    failed=1
  fi
  check removed_cleanly "$name"
  check stack_left "$name"
  show_arena "$name"
}

# The pop-ups over DOSLOOP and DISKLOOP, and the 100 pop-ups over MEMFILL, with
# ZANTU resident whole.
session_busy() { busy_programs ""; }
session_memfill() { popups_over_memfill ""; }

# swapped NAME SWITCHES SWAP_FOLDER [EMS]: ZANTU.SWP must lie in SWAP_FOLDER (a
# DOS path; empty: nowhere) while ZANTU is installed; EMS "ems" when DOSBox's
# expanded memory holds the image, "none" when DOSBox has no expanded memory.
# Sets NAME_resident (bytes), NAME_swap (ZANTU.SWP's size) and NAME_ems (KB).
swapped() {
  local name=$1 switches=$2 folder=$3 ems=${4:-}
  local options="" settings="" commands
  [ "$ems" = ems ] && options="--ems 16384"
  [ "$ems" = none ] && settings=$'[dos]\nems=false'
  commands="d:\\apitest /F > d:\\FREE2.TXT
dir ${folder:-c:}\\zantu.swp > d:\\SWAP.TXT
mem > d:\\MEM2.TXT
d:\\zantu $switches > d:\\AGAIN.TXT
d:\\zantu /U > d:\\REMOVED.TXT
d:\\apitest /F > d:\\FREE3.TXT
mem > d:\\MEM3.TXT"
  run_session "$name" "$work/swapped" "$keys/resident.keys" "$switches" --model-options "$options" \
    --dosbox-settings "$settings" --prompt "$commands" || return 1
  local ok=0 before during after size="" found
  same_screens "$name" || ok=1
  before=$(free_paragraphs "$name" FREE1.TXT)
  during=$(free_paragraphs "$name" FREE2.TXT)
  after=$(free_paragraphs "$name" FREE3.TXT)
  if [ -z "$before" ] || [ -z "$during" ] || [ "$before" != "$after" ]; then
    echo "FAIL: $name: free paragraphs $before before ZANTU $switches, $during installed, $after after ZANTU /U"
    return 1
  fi
  if [ "$(saved "$name" AGAIN.TXT)" != "ZANTU is already installed. Ignored attempt to reinstall" ]; then
    echo "FAIL: $name: a second ZANTU $switches said: $(saved "$name" AGAIN.TXT)"
    ok=1
  fi
  found=$(find "$work/$name.dosbox.c" "$work/$name.programs" -iname ZANTU.SWP)
  if [ -n "$found" ]; then
    echo "FAIL: $name: ZANTU /U left the swap file behind: $found"
    ok=1
  fi
  size=$(saved "$name" SWAP.TXT |
    awk 'toupper($1) == "ZANTU" && toupper($2) == "SWP" { gsub(/[,.]/, "", $3); print $3 }')
  if [ -n "$folder" ] && [ -z "$size" ]; then
    echo "FAIL: $name: no ZANTU.SWP in $folder while ZANTU was installed: $(saved "$name" SWAP.TXT)"
    ok=1
  fi
  local ems_kb
  ems_kb=$(($(free_ems "$name" MEM3.TXT) - $(free_ems "$name" MEM2.TXT)))
  printf -v "${name}_resident" %d $(((16#$before - 16#$during) * 16 - 16))
  printf -v "${name}_swap" %s "$size"
  printf -v "${name}_ems" %d "$ems_kb"
  local resident=${name}_resident
  local where="in DOSBox"
  [ "$ems" = none ] && where="in DOSBox without expanded memory"
  echo "ZANTU $switches $where: ${!resident} bytes resident${size:+, ZANTU.SWP $size bytes}, $ems_kb KB of EMS"
  return "$ok"
}
# free_ems NAME FILE: the free expanded memory in KB that DOSBox's MEM wrote to
# FILE in NAME's session (0: none).
free_ems() {
  local kb
  kb=$(saved "$1" "$2" | sed -n 's/^ *\([0-9]*\) Kb free expanded memory.*/\1/p')
  echo "${kb:-0}"
}
# The swap modes at DOSBox's prompt: ZANTU.SWP (/D, in ZANTU's folder or the
# folder given), DOSBox's expanded memory (/E), and the stores that cannot be
# prepared (/E where DOSBox has none, /D in a folder that does not exist),
# where the whole program stays resident. The pop-up over the prompt shows the
# model's screens with the same switches; the memory that stays resident is
# measured; a second ZANTU is refused; ZANTU /U gives every paragraph back,
# deletes ZANTU.SWP and frees the EMS pages.
session_swap_modes() {
  mkdir -p "$work/swapped/DOC" "$work/swapped/GAMES" "$work/swapped/TMP"
  fixture "$work/swapped/README.TXT" "hello"
  old_dates "$work/swapped"
  check swapped swapped_disk /D 'd:'
  check swapped swapped_folder '/D(C:\TMP)' 'c:\tmp'
  check swapped swapped_ems /E "" ems
  check swapped swapped_no_ems /E "" none
  check swapped swapped_no_folder '/D(C:\NOSUCH)' ""
  # Both swap modes keep the same memory resident (the PSP and the kernel area:
  # at most 6,288 bytes), far less than the whole program, which /E
  # without expanded memory keeps; the EMS pages hold what
  # ZANTU.SWP holds before its last byte (written only to reserve the file).
  # The figures swapped sets by name.
  # shellcheck disable=SC2154
  if [ -n "${swapped_disk_swap:-}" ] && [ -n "${swapped_ems_resident:-}" ] && [ -n "${swapped_no_ems_resident:-}" ]; then
    pages=$(((swapped_disk_swap - 1 + 16383) / 16384))
    if [ "$swapped_disk_resident" != "$swapped_ems_resident" ] ||
      [ "$swapped_folder_resident" != "$swapped_disk_resident" ] || [ "$swapped_disk_resident" -gt 6288 ] ||
      [ "$swapped_no_ems_resident" -le 65536 ] || [ "${swapped_no_folder_resident:-0}" != "$swapped_no_ems_resident" ] || [ "$swapped_ems_ems" != $((pages * 16)) ] ||
      [ "$swapped_disk_ems" != 0 ]; then
      echo "FAIL: resident bytes /D $swapped_disk_resident, /D(C:\TMP) $swapped_folder_resident, /E $swapped_ems_resident, /E without EMS $swapped_no_ems_resident; EMS taken by /E $swapped_ems_ems KB for $pages pages"
      failed=1
    fi
  fi

}

# The 100 pop-ups over MEMFILL, and the pop-ups over DOSLOOP and DISKLOOP, in
# the swap modes: the image changes places with the programs' memory each time.
session_memfill_swap_disk() { popups_over_memfill /D; }
session_memfill_swap_ems() { popups_over_memfill /E; }
session_busy_swap_disk() { busy_programs /D; }
session_busy_swap_ems() { busy_programs /E "--ems 16384"; }

declare -F "session_$session" >/dev/null || { echo "FAIL: no DOSBox session $session"; exit 1; }
need_tools "dosbox xvfb xdotool dosfstools mtools" "the DOSBox tests of ZANTU.EXE" \
  dosbox Xvfb xdotool mkfs.fat fsck.fat mcopy mlabel mdir mattrib mmd
need_built "$programs" ZANTU.EXE TOLVAK.COM SCRCAP.COM APITEST.COM
make_work_folder
start_display "the DOSBox tests of ZANTU.EXE"
"session_$session"
finish_test "DOSBox: the session $session of ZANTU.EXE passed"
