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
for tool in dosbox Xvfb xdotool mkfs.fat fsck.fat mcopy mlabel mdir mattrib mmd; do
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
# saved NAME FILE: a file NAME's session wrote on DOSBox's drive D:, without the CRs.
saved() { tr -d '\r' <"$work/$1.programs/$2" 2>/dev/null; }
# free_paragraphs NAME FILE: the free memory APITEST /F wrote to FILE.
free_paragraphs() { saved "$1" "$2" | sed -n 's/^free paragraphs //p'; }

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

# The tree menu's other items: Drive with a drive that is not there, then the
# diskette in A: and back to C:, reScan tree, and chdir and eXit, which leaves
# the chosen directory current at the prompt after the session.
mkdir -p "$work/treemenu/DOC/LETTERS" "$work/treemenu/GAMES"
old_dates "$work/treemenu"
mkfs.fat -C -n TREEDISK "$work/treemenu.img" 1440 >/dev/null
mmd -i "$work/treemenu.img" ::WORK ::WORK/OLD
cat >"$work/treemenu.keys" <<'KEYS'
capture
key Alt D
capture
type Q
capture
key Esc
type A
capture
key Alt S
capture
key Alt D
type C
key Down Alt S
capture
key Down Alt X
KEYS
current_directory() {
  local text
  text=$(saved treemenu CWD.TXT)
  if [ "$text" != 'C:\DOC' ]; then
    echo "FAIL: treemenu: \"chdir and eXit\" left \"$text\" current, not C:\\DOC"
    return 1
  fi
}
if prompt_commands='cd > d:\CWD.TXT' run_session treemenu "$work/treemenu" "$work/treemenu.keys" /N "$work/treemenu.img"; then
  check same_screens treemenu
  check same_files treemenu
  check current_directory
else
  failed=1
fi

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

# The file commands over noted files: the attribute dialog's marks (left with
# Esc: DOSBox's DOS never changes attributes), a rename whose note follows the
# file, a move of two tagged noted files whose notes go to the target's notes
# data file, and the notes data file menu: a pack, an import of all the notes
# of another directory's data file, a new data file, the selection of a data
# file and a close; then a delete of two tagged files with individual
# confirmations, one confirmed and one kept.
for name in LETTER MEMO PLAN; do fixture "$work/commands/DOC/$name.TXT" "the $name"; done
mkdir -p "$work/commands/GAMES"
old_dates "$work/commands"
cat >"$work/commands.keys" <<'KEYS'
capture
key Down Enter Ins
type letter note
key Esc Down Ins
type memo note
key Esc Alt A Down Space Down Space
capture
key Esc Up Alt N Del Del Del Del Del Del
type NOTE
key Enter
capture
key Esc Down Space Down Space Alt M
capture
key Down Enter
capture
key Esc Alt F
capture
key P
capture
key G
capture
key Alt F I Down Enter
capture
key Enter
capture
key A
capture
key Alt F N
type NEW
key Enter
capture
key Esc Down Enter
capture
key Alt F S
capture
key Esc Alt F C
capture
key Down Space Down Space Alt D
capture
key Enter
capture
key Enter Esc
capture
key Esc Esc Esc
KEYS
if run_session commands "$work/commands" "$work/commands.keys" /N; then
  check same_screens commands
  check same_files commands
else
  failed=1
fi

# DESCRIPT.ION written by hand in each form, imported with the data file menu's
# import Descriptions: code page 437 with the FFh joiner, UTF-8 with a byte order
# mark and the U+00A0 joiner, "\n" with the 04h C2h mark, and continuation lines
# with a quoted name; in the last directory A.TXT has a note already, which the
# import asks about (Enter overwrites it), and Export descriptions then writes the
# notes back into its DESCRIPT.ION beside the line of another program's file. The
# note editor (Ins, left with Esc) shows each imported note on its lines.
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
cat >"$work/descript.keys" <<'KEYS'
capture
key Down Enter Alt F
capture
key D
capture
key Esc Ins
capture
key Esc Esc Down Enter Alt F D
capture
key Esc Ins
capture
key Esc Esc Down Enter Alt F D
capture
key Esc Ins
capture
key Esc Esc Down Enter Alt F D
capture
key Enter
capture
key Esc Ins
capture
key Esc Alt F E
capture
key Esc Esc Esc
KEYS
session descript /N

# A copy to a diskette that fills up: the target is chosen in the tree of A:
# (the tree menu's Drive while a copy's target is chosen), ZANTU says the disk
# is full and asks for a new target, Esc ends the copy, and the diskette keeps
# its file and no piece of the copy (fsck.fat finds it sound on each side).
mkdir -p "$work/full/DOC"
head -c 307200 /dev/zero | tr '\0' 'z' >"$work/full/DOC/BIG.DAT"
old_dates "$work/full"
mkfs.fat -C -n FULLDISK "$work/full.img" 1440 >/dev/null
head -c 1228800 /dev/zero | tr '\0' 'f' >"$work/FILL.DAT"
mcopy -i "$work/full.img" "$work/FILL.DAT" ::FILL.DAT
cat >"$work/full.keys" <<'KEYS'
capture
key Down Enter Alt C
capture
key Alt D
type A
capture
key Enter
capture
key Esc
capture
key Esc Esc Esc
KEYS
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
if run_session full "$work/full" "$work/full.keys" /N "$work/full.img"; then
  check same_screens full
  check same_files full
  check diskette_kept
else
  failed=1
fi

# Drive and directory information on a FAT disk of 1.44 MB as C:, which has
# the same free space on both sides; a list of extensions typed on the filter
# line, date order and hidden files chosen in the sort dialog and the filter
# saved, and the information again over the filtered list. (DOSBox's FAT disks give the
# volume label to nobody and name a file without extension "F.", which an
# extension list takes for one with an empty extension: the label and such a
# file are shown on a host folder below.)
mkdir -p "$work/info.files/DOC" "$work/info.files/GAMES"
for file in A.BAS:1994-06-01 B.EXE:1990-03-02 C.B:1992-11-20 D.EX:1991-01-15 E.COM:1993-05-05 G.TXT:1995-02-02 H.BAS:1993-09-09; do
  fixture "$work/info.files/DOC/${file%%:*}" "file ${file%%:*} of the information session"
  touch -d "${file#*:} 12:00" "$work/info.files/DOC/${file%%:*}"
done
touch -d "1994-06-01 12:00" "$work/info.files/DOC" "$work/info.files/GAMES"
mkfs.fat -C "$work/info" 1440 >/dev/null
mcopy -s -m -i "$work/info" "$work/info.files/DOC" "$work/info.files/GAMES" ::
mattrib -i "$work/info" +h ::DOC/H.BAS
cat >"$work/info.keys" <<'KEYS'
capture
key Down Enter Ins
type noted
key Esc Alt I
capture
key Esc Tab
type BAS.EXE
key Enter
capture
key D L Enter
capture
key Alt I
capture
key Esc Esc Esc
KEYS
same_filters() {
  local d=$work/info
  if ! cmp "$d.state/zantu/FILTERS.ZTC" "$d.programs/FILTERS.ZTC"; then
    echo "FAIL: info: FILTERS.ZTC in DOSBox differs from the model's"
    return 1
  fi
}
if run_session info "$work/info" "$work/info.keys" /N; then
  check same_screens info
  check same_files info
  check same_filters
else
  failed=1
fi


# The macro menu with TOLVAK installed first, on a host folder with a volume
# label: the label in the drive information; an extension list that drops a
# file without extension; "Set macro" on a batch file; Alt+0 in the note
# editor with Alt held down until the capture, where TOLVAK types the whole
# path as the note while Alt is still held; then Alt+0 at the prompt after
# the session types the path again, and Enter starts the batch file in C:\.
fixture "$work/macro/DOC/ALPHA.TXT" "alpha"
fixture "$work/macro/DOC/LAUNCH.BAT" 'cd > d:\LAUNCHED.TXT'
fixture "$work/macro/DOC/README" "no extension"
old_dates "$work/macro"
cat >"$work/macro.keys" <<'KEYS'
capture
key Down Enter Alt I
capture
key Esc Tab
type TXT.BAT
key Enter Enter
capture
key Down Enter
capture
key Down Enter
capture
key Ins Alt-down 0
capture
key Alt-up
key Esc Esc Esc
KEYS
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
if volume_label=ZANTUDISK1 prompt_commands='key Alt+0
 ' run_session macro "$work/macro" "$work/macro.keys" /N; then
  check same_screens macro
  check same_files macro
  check typed_note macro
  check launched macro "C:\\"
else
  failed=1
fi

# "chdir and Launch" on the batch file ends ZANTU with its directory current
# and its name typed at the prompt, where Enter starts it.
cp -a "$work/macro" "$work/launch"
cat >"$work/launch.keys" <<'KEYS'
capture
key Down Enter Down Enter Down Down Enter
KEYS
if prompt_commands=' ' run_session launch "$work/launch" "$work/launch.keys" /N; then
  check same_screens launch
  check same_files launch
  check launched launch 'C:\DOC'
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
if prompt_commands='d:\apitest /F > d:\FREE2.TXT
d:\zantu > d:\AGAIN.TXT' run_session resident "$work/resident" "$work/resident.keys" ""; then
  check same_screens resident
  check refused_again
else
  failed=1
fi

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

# busy_programs SWITCHES [MODEL_OPTIONS]: ZANTU, installed with SWITCHES, over
# programs of ours that keep DOS and the diskette BIOS busy: DOSLOOP writes and
# reads a file in a loop, DISKLOOP verifies the tracks of drive A:; the hot key
# pops the tree up between their calls (in the swap modes the image changes
# places with their memory), Esc lets them go on, and a key ends them with
# every round read back intact and no error; ZANTU /U then gives back what it
# took. The model runs the same keys with the same switches.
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
busy_programs() {
  local name=busy${1//[^A-Za-z]/}
  cp "$work/busy.keys" "$work/$name.keys"
  if ! model_options=${2:-} prompt_commands=$measure_removal \
    run_session "$name" "$work/busy" "$work/$name.keys" "$1" "$work/busy.img"; then
    failed=1
    return
  fi
  check same_screens "$name"
  check removed_silently "$name"
  check removed_cleanly "$name"
  check stack_left "$name"
  if [ "$popups_seen" -ne 2 ] || ! grep -q "every one read back intact" "$work/$name.dosbox" ||
    ! grep -q "tracks verified, 0 errors" "$work/$name.dosbox"; then
    echo "FAIL: $name: ZANTU popped up $popups_seen times of 2 over DOSLOOP and DISKLOOP, which said:"
    grep -E "^(DOSLOOP|DISKLOOP): [0-9]" "$work/$name.dosbox"
    failed=1
  fi
}
busy_programs ""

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
  check stack_left "$name"
}
popups_over_memfill ""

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
check swapped swapped_disk /D 'd:'
check swapped swapped_folder '/D(C:\TMP)' 'c:\tmp'
check swapped swapped_ems /E "" ems
check swapped swapped_no_ems /E "" none
check swapped swapped_no_folder '/D(C:\NOSUCH)' ""
# Both swap modes keep the same memory resident (the PSP, the kernel area and
# the kernel's code: at most 10,240 bytes), far less than the whole program, which /E
# without expanded memory keeps; the EMS pages hold what
# ZANTU.SWP holds before its last byte (written only to reserve the file).
if [ -n "${swapped_disk_swap:-}" ] && [ -n "${swapped_ems_resident:-}" ] && [ -n "${swapped_no_ems_resident:-}" ]; then
  pages=$(((swapped_disk_swap - 1 + 16383) / 16384))
  if [ "$swapped_disk_resident" != "$swapped_ems_resident" ] ||
    [ "$swapped_folder_resident" != "$swapped_disk_resident" ] || [ "$swapped_disk_resident" -gt 10240 ] ||
    [ "$swapped_no_ems_resident" -le 65536 ] || [ "${swapped_no_folder_resident:-0}" != "$swapped_no_ems_resident" ] || [ "$swapped_ems_ems" != $((pages * 16)) ] ||
    [ "$swapped_disk_ems" != 0 ]; then
    echo "FAIL: resident bytes /D $swapped_disk_resident, /D(C:\TMP) $swapped_folder_resident, /E $swapped_ems_resident, /E without EMS $swapped_no_ems_resident; EMS taken by /E $swapped_ems_ems KB for $pages pages"
    failed=1
  fi
fi


# The 100 pop-ups over MEMFILL, and the pop-ups over DOSLOOP and DISKLOOP, in
# the swap modes: the image changes places with the programs' memory each time.
popups_over_memfill /D
popups_over_memfill /E
busy_programs /D
busy_programs /E "--ems 16384"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "DOSBox: ZANTU /N shows the same screens and writes the same files as on the model; a format DOSBox cannot do is reported and leaves the diskette alone; ZANTU resident pops up over the prompt, KEYLOOP, DOSLOOP and DISKLOOP as on the model, refuses a second copy, leaves MEMFILL's memory alone over 100 pop-ups in each swap mode, and ZANTU /U gives back the memory and the vectors; in the swap modes it keeps only its kernel resident and gives everything back"
