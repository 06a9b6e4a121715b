#!/usr/bin/env bash
# The DOSBox tests of ZANTU.EXE: sessions of "ZANTU /N" run in DOSBox with real
# key presses and on the PC model with the same keys; the screens captured at
# the same points and the files written must be the same (the format of a
# diskette, which DOSBox's BIOS cannot do, is checked on each side by itself);
# ZANTU resident pops up over the prompt and over programs of ours, and ZANTU /U
# gives back what it took.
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
popup
capture
popdown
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

# The lines a program wrote to a file in DOSBox's D:.
saved() { tr -d '\r' <"$work/$1.programs/$2"; }
# removed_cleanly NAME: after ZANTU /U the free memory and the vectors ZANTU
# hooks are as they were before ZANTU was installed; DOSBox's MEM then is shown.
removed_cleanly() {
  local before installed after
  before=$(saved "$1" FREE1.TXT | sed -n 's/^free paragraphs //p')
  installed=$(saved "$1" FREE2.TXT | sed -n 's/^free paragraphs //p')
  after=$(saved "$1" FREE3.TXT | sed -n 's/^free paragraphs //p')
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
measure_removal='d:\apitest /F > d:\FREE2.TXT
d:\zantu /u > d:\REMOVED.TXT
d:\apitest /F > d:\FREE3.TXT
d:\apitest /V > d:\VECTORS2.TXT
mem > d:\MEM.TXT'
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
mkdir -p "$work/overloop/DOC" "$work/overloop/GAMES"
fixture "$work/overloop/README.TXT" "hello"
old_dates "$work/overloop"
cat >"$work/overloop.keys" <<'KEYS'
capture
type keyloop
key Enter
capture
popup
capture
popdown
capture
key A
key Esc
capture
KEYS
# given_back: KEYLOOP's screen after Esc is the one before the pop-up, byte for
# byte, and KEYLOOP then read the A.
given_back() {
  local d=$work/overloop captures
  mapfile -t captures <"$d.wanted"
  if ! cmp -s <("$dump" "$d.programs/CAPTURES.BIN" "${captures[1]}") \
    <("$dump" "$d.programs/CAPTURES.BIN" "${captures[3]}"); then
    echo "FAIL: overloop: after Esc, KEYLOOP's screen is not the one before the pop-up"
    return 1
  fi
  if ! grep -q "^key 1E61h$" "$d.dosbox"; then
    echo "FAIL: overloop: KEYLOOP did not read the key after the pop-up"
    return 1
  fi
}
if prompt_commands=$measure_removal run_session overloop "$work/overloop" "$work/overloop.keys" ""; then
  check same_screens overloop
  check given_back
  check removed_silently overloop
  check removed_cleanly overloop
else
  failed=1
fi

# ZANTU resident whole over programs of ours that keep DOS and the diskette BIOS
# busy: DOSLOOP writes and reads a file in a loop, DISKLOOP verifies the tracks
# of drive A:; the hot key pops the tree up between their calls, Esc lets them
# go on, and a key ends them with every round read back intact and no error;
# ZANTU /U then gives back what it took.
mkdir -p "$work/busy/DOC"
old_dates "$work/busy"
mkfs.fat -C -n BUSYDISK "$work/busy.img" 1440 >/dev/null
cat >"$work/busy.keys" <<'KEYS'
capture
type dosloop
key Enter
popup
capture
popdown
key A
capture
type diskloop
key Enter
popup
capture
popdown
key A
capture
KEYS
if prompt_commands=$measure_removal run_session busy "$work/busy" "$work/busy.keys" "" "$work/busy.img"; then
  check same_screens busy
  check removed_silently busy
  check removed_cleanly busy
  if [ "$popups_seen" -ne 2 ] || ! grep -q "every one read back intact" "$work/busy.dosbox" ||
    ! grep -q "tracks verified, 0 errors" "$work/busy.dosbox"; then
    echo "FAIL: busy: ZANTU popped up $popups_seen times of 2 over DOSLOOP and DISKLOOP, which said:"
    grep -E "^(DOSLOOP|DISKLOOP): [0-9]" "$work/busy.dosbox"
    failed=1
  fi
else
  failed=1
fi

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
  if ! dosbox_only=1 dosbox_seconds=280 prompt_commands=$measure_removal \
    run_session "$name" "$work/$name" "$work/$name.keys" "$1"; then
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
}
popups_over_memfill ""

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "DOSBox: ZANTU /N shows the same screens and writes the same files as on the model; a format DOSBox cannot do is reported and leaves the diskette alone; ZANTU resident pops up over the prompt, KEYLOOP, DOSLOOP and DISKLOOP as on the model, refuses a second copy, leaves MEMFILL's memory alone over 100 pop-ups, and ZANTU /U gives back the memory and the vectors"
