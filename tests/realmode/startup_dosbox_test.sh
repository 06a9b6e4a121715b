#!/usr/bin/env bash
# Start-up and removal of ZANTU.EXE and TOLVAK.COM in DOSBox, headless, as a batch
# file sees them: /? of both; each refusal's and failure's message and its exit code,
# read back through IF ERRORLEVEL (CODE.BAT); the line of the swap fallback (no such
# directory, a full diskette, no EMS); too old a DOS (VER SET); ZANTU /U after
# ZANTU /S /D with 155 KB free (APITEST /L155), which that installation needs, and
# with only 90 KB free (APITEST /L90), less than the whole program takes.
# Usage: startup_dosbox_test.sh DIR (the folder that holds ZANTU.EXE, TOLVAK.COM and
# APITEST.COM). Exit code 77: DOSBox, mkfs.fat or mtools is missing (skipped).
set -u
dir=${1:?usage: startup_dosbox_test.sh DIR}
for tool in dosbox mkfs.fat mcopy mdir; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (apt-get install -y dosbox dosfstools mtools)"
    exit 77
  fi
done
for program in ZANTU.EXE TOLVAK.COM APITEST.COM; do
  [ -f "$dir/$program" ] || { echo "FAIL: $dir/$program has not been built"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/c"
cp "$dir/ZANTU.EXE" "$dir/TOLVAK.COM" "$dir/APITEST.COM" "$work/c/"

# A 360 KB diskette with 20 KB free: too little for ZANTU.SWP.
mkfs.fat -C "$work/full.img" 360 >/dev/null
head -c $((340 * 1024)) /dev/zero >"$work/filler"
mcopy -i "$work/full.img" "$work/filler" ::FILLER.DAT

# CODE.BAT NAME appends "NAME exit N" to CODES.TXT, N the exit code of the program
# run before it, as IF ERRORLEVEL (N or more) tells it.
{
  echo '@echo off'
  for n in 9 8 7 6 5 4 3 2 1; do echo "if errorlevel $n goto e$n"; done
  echo 'echo %1 exit 0 >>CODES.TXT'
  echo 'goto end'
  for n in 1 2 3 4 5 6 7 8; do
    echo ":e$n"
    echo "echo %1 exit $n >>CODES.TXT"
    echo 'goto end'
  done
  echo ':e9'
  echo 'echo %1 exit 9 or more >>CODES.TXT'
  echo ':end'
} | sed 's/$/\r/' >"$work/c/CODE.BAT"

# Runs DOSBox with the commands of standard input after mounting C: and A:.
status=0
run_dosbox() {
  cp "$(dirname "$0")/dosbox_machine.conf" "$work/dosbox.conf"
  {
    printf '[dos]\nems=false\n[autoexec]\n'
    printf 'mount c "%s"\nimgmount a "%s" -t floppy\nc:\n' "$work/c" "$work/full.img"
    cat
    echo exit
  } >>"$work/dosbox.conf"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" \
    timeout 120 dosbox -conf "$work/dosbox.conf" -noconsole >>"$work/log.txt" 2>&1 || status=$?
}

run_dosbox <<'EOF'
zantu /? > ZHELP.TXT
call code zhelp
tolvak /? > THELP.TXT
call code thelp
zantu /u > ZNOTRES.TXT
call code znotres
tolvak /u > TNOTRES.TXT
call code tnotres
tolvak > TINST.TXT
call code tinst
tolvak > TAGAIN.TXT
call code tagain
zantu /d(c:\nosuch) > ZNODIR.TXT
call code znodir
zantu /s > ZAGAIN.TXT
call code zagain
tolvak /u > TBLOCKED.TXT
call code tblocked
zantu /u > ZREMOVE.TXT
call code zremove
zantu /e > ZNOEMS.TXT
call code znoems
zantu /u
zantu /d(a:\) > ZFULL.TXT
call code zfull
zantu /u
tolvak /u > TREMOVE.TXT
call code tremove
ver set 2 11
zantu > ZDOS2.TXT
call code zdos2
ver set 1 0
tolvak > TDOS1.TXT
ver set 5 0
apitest /l155
apitest /f > F155.TXT
zantu /h > ZNOMEM.TXT
call code znomem
zantu /s /d > ZSD.TXT
call code zsd
apitest /f > FSD.TXT
zantu /u > ZSDU.TXT
call code zsdu
apitest /f > FSDU.TXT
zantu /s /d
apitest /l90
apitest /f > F90.TXT
zantu /u > ZSMALLU.TXT
call code zsmallu
EOF
run_dosbox <<'EOF'
zantu /s /d
apitest /h
zantu /u > ZHOOKED.TXT
call code zhooked
EOF

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
if [ "$status" -ne 0 ]; then fail "dosbox exited with $status (124: timed out)"; fi
if grep -qE "Illegal (read|write)" "$work/log.txt"; then
  fail "DOSBox reported an illegal memory access:"
  grep -E "Illegal (read|write)" "$work/log.txt" | head -n 5
fi

# The file as DOS wrote it, CR LF turned into LF, blanks at line ends dropped.
dosfile() { tr -d '\r' <"$work/c/$1" 2>/dev/null | sed 's/ *$//'; }
expect() {
  local file=$1 want=$2 got
  got=$(dosfile "$file")
  if [ "$got" != "$want" ]; then
    fail "$file:"
    diff <(echo "$want") <(echo "$got") | sed 's/^/    /'
  fi
}

banner="ZANTU (version 1.0)
Pop-up file manager that gives every file its own note."
activate="Type <Ctrl-Space> to activate."
expect CODES.TXT "zhelp exit 0
thelp exit 0
znotres exit 3
tnotres exit 3
tinst exit 0
tagain exit 1
znodir exit 0
zagain exit 1
tblocked exit 2
zremove exit 0
znoems exit 0
zfull exit 0
tremove exit 0
zdos2 exit 7
znomem exit 4
zsd exit 0
zsdu exit 0
zsmallu exit 0
zhooked exit 2"
[ "$(dosfile ZHELP.TXT | head -n 1)" = \
  "ZANTU (version 1.0): a pop-up file manager that gives every file a note." ] ||
  fail "ZHELP.TXT: $(dosfile ZHELP.TXT | head -n 1)"
[ "$(dosfile ZHELP.TXT | wc -l)" -eq 15 ] || fail "ZHELP.TXT has $(dosfile ZHELP.TXT | wc -l) lines"
[ "$(dosfile THELP.TXT | head -n 1)" = \
  "TOLVAK (version 1.0): types one keystroke macro of up to 127 characters." ] ||
  fail "THELP.TXT: $(dosfile THELP.TXT | head -n 1)"
expect ZNOTRES.TXT "ZANTU is not resident."
expect TNOTRES.TXT "TOLVAK is not resident."
expect TAGAIN.TXT "TOLVAK is already installed."
expect ZNODIR.TXT "$banner
ZANTU stays resident whole: no such directory.
$activate"
expect ZAGAIN.TXT "ZANTU is already installed. Ignored attempt to reinstall"
expect TBLOCKED.TXT "TOLVAK cannot be removed: a program loaded after it uses the keyboard service."
expect ZREMOVE.TXT ""
expect ZNOEMS.TXT "$banner
ZANTU stays resident whole: no EMS.
$activate"
expect ZFULL.TXT "$banner
ZANTU stays resident whole: the drive is full.
$activate"
if mdir -i "$work/full.img" ::ZANTU.SWP >/dev/null 2>&1; then
  fail "ZANTU.SWP was left on the full diskette"
fi
expect TREMOVE.TXT ""
expect ZDOS2.TXT "ZANTU needs DOS 3.0 or later."
expect TDOS1.TXT "This program needs DOS 2.0 or later."
expect ZNOMEM.TXT "Not enough memory for ZANTU."
expect ZSD.TXT "$banner
$activate"
expect ZSDU.TXT ""
expect ZSMALLU.TXT ""
expect ZHOOKED.TXT "Deinstallation failed, reboot now!
First remove APITEST, loaded after ZANTU, then type ZANTU /U again."

free() { dosfile "$1" | sed -n 's/^free paragraphs //p'; }
little=$(free F155.TXT)
resident=$(free FSD.TXT)
after=$(free FSDU.TXT)
if [ -z "$little" ] || [ -z "$resident" ] || [ -z "$after" ]; then
  fail "the free memory was not measured"
else
  echo "free memory: $((16#$little * 16)) bytes before ZANTU /S /D, $((16#$resident * 16)) with it, $((16#$after * 16)) after ZANTU /U"
  if [ $((16#$little)) -lt 9919 ] || [ $((16#$little)) -gt 9921 ]; then
    fail "APITEST /L155 left $((16#$little)) paragraphs, not 9,920"
  fi
  [ "$after" = "$little" ] || fail "ZANTU /U did not give back all memory ($little before, $after after)"
fi
# With 90 KB free, less than the whole program takes, /U still ran (ZSMALLU.TXT).
small=$(free F90.TXT)
echo "free memory for ZANTU /U: $((16#${small:-0} * 16)) bytes"
[ $((16#${small:-0})) -le 5761 ] || fail "APITEST /L90 left $((16#${small:-0})) paragraphs"

if [ "$failed" -ne 0 ]; then
  echo "--- DOSBox log"
  tail -n 40 "$work/log.txt"
  exit 1
fi
echo "DOSBox: /?, the exit codes, the swap fallback, the DOS check and /U with little memory"
