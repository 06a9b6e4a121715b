#!/usr/bin/env bash
# The DOSBox tests of ZANTU.EXE: sessions of "ZANTU /N" run in DOSBox with real
# key presses and on the PC model with the same keys; the screens captured at
# the same points and the files written must be the same (the format of a
# diskette, which DOSBox's BIOS cannot do, is checked on each side by itself).
# Skipped (exit code 77), with a message, where DOSBox, Xvfb, xdotool,
# dosfstools or mtools is missing.
# Usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP
set -u
programs=${1:?usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP}
zantu=${2:?usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP}
dump=${3:?usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP}
PATH=$PATH:/usr/sbin:/sbin  # mkfs.fat and fsck.fat
for tool in dosbox Xvfb xdotool mkfs.fat fsck.fat mcopy mlabel mdir; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (apt-get install -y dosbox xvfb xdotool dosfstools mtools); the DOSBox tests of ZANTU.EXE did not run"
    exit 77
  fi
done
for program in ZANTU.EXE TOLVAK.COM SCRCAP.COM APITEST.COM; do
  [ -f "$programs/$program" ] || { echo "FAIL: $programs/$program has not been built"; exit 1; }
done

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
[ -z "${KEEP_WORK:-}" ] || echo "work folder: $work"
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "SKIPPED: Xvfb could not start here ($(tail -n 1 "$work/xvfb.log")); the DOSBox tests of ZANTU.EXE did not run"
  exit 77
fi
export DISPLAY=":$(cat "$work/display")"
# shellcheck source=tests/realmode/zantu_session.sh
source "$here/zantu_session.sh"

failed=0
check() { "$@" || failed=1; }

# session NAME SWITCHES: runs the session of folder $work/NAME and keys
# $work/NAME.keys and compares its screens and files. Each key script starts
# with a capture, which waits until ZANTU reads its first key.
session() {
  if run_session "$1" "$work/$1" "$work/$1.keys" "$2"; then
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
mkdir -p "$work/tree/DOC/LETTERS" "$work/tree/GAMES"
fixture "$work/tree/README.TXT" "hello"
old_dates "$work/tree"
cat >"$work/tree.keys" <<'KEYS'
capture
key Esc
capture
KEYS
session tree /N

# Three notes written in the file list, then two noted files copied to another
# directory: their notes follow them into its notes data file.
for name in ALPHA BETA DELTA GAMMA; do fixture "$work/notes/DOC/$name.TXT" "file $name"; done
mkdir -p "$work/notes/GAMES"
old_dates "$work/notes"
cat >"$work/notes.keys" <<'KEYS'
capture
key Down Enter
key Ins
type first note
key Esc
key Down Ins
type second note
key Esc
key Down Ins
type third note
key Esc
# the list with its noted files, and the note of the one under the cursor
capture
key Home Space Down Space
key Alt C
capture
key Down Enter
capture
key Esc Esc
capture
key Esc
capture
KEYS
session notes /N

# The tree menu makes, renames and removes directories, and refuses to remove
# one that holds a file.
mkdir -p "$work/dirs/GAMES"
fixture "$work/dirs/DOC/LETTER.TXT" "dear"
old_dates "$work/dirs"
cat >"$work/dirs.keys" <<'KEYS'
capture
key Alt M
type NEWDIR
key Enter
capture
key Home Down Alt N Del Del Del
type PAPERS
capture
key Enter
capture
key Home Down Alt R
capture
key Enter
capture
key End Alt R Enter
capture
key Esc Esc
capture
KEYS
session dirs /N

# The viewer over a text of 100 KB: its start, paged down, its end and back.
mkdir -p "$work/viewer/DOC"
awk 'BEGIN { for (i = 1; i <= 1800; i++) printf "line %05d of the long text, with some words to fill it\r\n", i }' \
  >"$work/viewer/DOC/LONG.TXT"
old_dates "$work/viewer"
cat >"$work/viewer.keys" <<'KEYS'
capture
key Down Enter Alt V
capture
key PgDn PgDn
capture
key End
capture
key PgUp Up
capture
key Home
capture
key Esc
capture
key Esc Esc
KEYS
session viewer /N

# A format with a label of the diskette in A:, which holds a file. DOSBox's
# BIOS has neither format track (INT 13h function 05h) nor set media type
# (18h): there ZANTU says that the format was unsuccessful, and leaves the
# diskette as it was. On the model, whose BIOS has both, the same keys with a
# label after them format the diskette: it passes fsck.fat, has the label and
# no file.
mkdir -p "$work/format"
old_dates "$work/format"
mkfs.fat -C -n OLDDISK "$work/format.img" 1440 >/dev/null
fixture "$work/OLD.TXT" "old"
mcopy -i "$work/format.img" "$work/OLD.TXT" ::OLD.TXT
cat >"$work/format.keys" <<'KEYS'
capture
key Alt F
type A
key Enter
capture
key Esc Esc
KEYS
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
  if ! XDG_STATE_HOME=$d.state "$zantu" --drive C="$d.model.c" --floppy "A=$d.formatted.img,1440" \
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
if run_session format "$work/format" "$work/format.keys" /N "$work/format.img"; then
  check formatted
else
  failed=1
fi

# ZANTU installed resident whole at DOSBox's own prompt: Ctrl+Space pops up the
# tree over the prompt, Esc gives the prompt back, and a second ZANTU is refused.
mkdir -p "$work/resident/DOC" "$work/resident/GAMES"
fixture "$work/resident/README.TXT" "hello"
old_dates "$work/resident"
cat >"$work/resident.keys" <<'KEYS'
capture
key Ctrl+Space
capture
key Esc
capture
KEYS
dosbox_file() { tr -d '\r' <"$work/resident.programs/$1"; }
refused_again() {
  local again before during
  again=$(dosbox_file AGAIN.TXT)
  if [ "$again" != "ZANTU is already installed. Ignored attempt to reinstall" ]; then
    echo "FAIL: resident: a second ZANTU said: $again"
    return 1
  fi
  before=$(dosbox_file FREE1.TXT | sed -n 's/^free paragraphs //p')
  during=$(dosbox_file FREE2.TXT | sed -n 's/^free paragraphs //p')
  if [ -z "$before" ] || [ -z "$during" ]; then
    echo "FAIL: resident: the free memory was not measured"
    return 1
  fi
  echo "ZANTU resident whole: free conventional memory $((16#$before * 16)) bytes before, $((16#$during * 16)) installed"
}
if prompt_commands='d:\apitest /F > d:\FREE2.TXT
d:\zantu > d:\AGAIN.TXT' run_session resident "$work/resident" "$work/resident.keys" ""; then
  check same_screens resident
  check refused_again
else
  failed=1
fi

# The swap modes at DOSBox's prompt: ZANTU.SWP (/D, in ZANTU's folder or the
# folder given), DOSBox's expanded memory (/E), and the stores that cannot be
# prepared (/E where DOSBox has none, /D in a folder that does not exist),
# where the whole program stays resident. The pop-up over the prompt shows the
# model's screens with the same switches; the memory that stays resident is
# measured; a second ZANTU is refused; ZANTU /U gives every paragraph back,
# deletes ZANTU.SWP and frees the EMS pages.
mkdir -p "$work/swapped/DOC" "$work/swapped/GAMES" "$work/swapped/TMP"
fixture "$work/swapped/README.TXT" "hello"
old_dates "$work/swapped"
# swapped_file NAME FILE: a file NAME's session wrote on drive D:.
swapped_file() { tr -d '\r' <"$work/$1.programs/$2"; }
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
  cp "$work/resident.keys" "$work/$name.keys"
  model_options=$options dosbox_settings=$settings prompt_commands=$commands \
    run_session "$name" "$work/swapped" "$work/$name.keys" "$switches" || return 1
  local ok=0 before during after size="" found
  same_screens "$name" || ok=1
  before=$(swapped_file "$name" FREE1.TXT | sed -n 's/^free paragraphs //p')
  during=$(swapped_file "$name" FREE2.TXT | sed -n 's/^free paragraphs //p')
  after=$(swapped_file "$name" FREE3.TXT | sed -n 's/^free paragraphs //p')
  if [ -z "$before" ] || [ -z "$during" ] || [ "$before" != "$after" ]; then
    echo "FAIL: $name: free paragraphs $before before ZANTU $switches, $during installed, $after after ZANTU /U"
    return 1
  fi
  if [ "$(swapped_file "$name" AGAIN.TXT)" != "ZANTU is already installed. Ignored attempt to reinstall" ]; then
    echo "FAIL: $name: a second ZANTU $switches said: $(swapped_file "$name" AGAIN.TXT)"
    ok=1
  fi
  found=$(find "$work/$name.dosbox.c" "$work/$name.programs" -iname ZANTU.SWP)
  if [ -n "$found" ]; then
    echo "FAIL: $name: ZANTU /U left the swap file behind: $found"
    ok=1
  fi
  size=$(swapped_file "$name" SWAP.TXT |
    awk 'toupper($1) == "ZANTU" && toupper($2) == "SWP" { gsub(/[,.]/, "", $3); print $3 }')
  if [ -n "$folder" ] && [ -z "$size" ]; then
    echo "FAIL: $name: no ZANTU.SWP in $folder while ZANTU was installed: $(swapped_file "$name" SWAP.TXT)"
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
  kb=$(swapped_file "$1" "$2" | sed -n 's/^ *\([0-9]*\) Kb free expanded memory.*/\1/p')
  echo "${kb:-0}"
}
check swapped swapped_disk /D 'd:'
check swapped swapped_folder '/D(C:\TMP)' 'c:\tmp'
check swapped swapped_ems /E "" ems
check swapped swapped_no_ems /E "" none
check swapped swapped_no_folder '/D(C:\NOSUCH)' ""
# Both swap modes keep the same memory resident (the PSP, the kernel area and
# the kernel's code: under 11 KB), far less than the whole program, which /E
# without expanded memory keeps; the EMS pages hold what
# ZANTU.SWP holds before its last byte (written only to reserve the file).
if [ -n "${swapped_disk_swap:-}" ] && [ -n "${swapped_ems_resident:-}" ] && [ -n "${swapped_no_ems_resident:-}" ]; then
  pages=$(((swapped_disk_swap - 1 + 16383) / 16384))
  if [ "$swapped_disk_resident" != "$swapped_ems_resident" ] ||
    [ "$swapped_folder_resident" != "$swapped_disk_resident" ] || [ "$swapped_disk_resident" -gt 11264 ] ||
    [ "$swapped_no_ems_resident" -le 65536 ] || [ "${swapped_no_folder_resident:-0}" != "$swapped_no_ems_resident" ] || [ "$swapped_ems_ems" != $((pages * 16)) ] ||
    [ "$swapped_disk_ems" != 0 ]; then
    echo "FAIL: resident bytes /D $swapped_disk_resident, /D(C:\TMP) $swapped_folder_resident, /E $swapped_ems_resident, /E without EMS $swapped_no_ems_resident; EMS taken by /E $swapped_ems_ems KB for $pages pages"
    failed=1
  fi
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "DOSBox: ZANTU /N shows the same screens and writes the same files as on the model; a format DOSBox cannot do is reported and leaves the diskette alone; ZANTU resident pops up over the prompt as on the model and refuses a second copy; in the swap modes it keeps only its kernel resident and gives everything back"
