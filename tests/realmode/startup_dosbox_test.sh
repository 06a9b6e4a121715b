#!/usr/bin/env bash
# Start-up and removal of ZANTU.EXE and TOLVAK.COM in DOSBox, headless, as a batch
# file sees them (startup_checks.sh): /? of both; each refusal's and failure's
# message and its exit code, read back through IF ERRORLEVEL; the line of the
# swap fallback (no such directory, a full diskette, no EMS); ZANTU /U after
# ZANTU /S /D with 155 KB free, which that installation needs, and with only
# 90 KB free, less than the whole program takes; and, in DOSBox alone, too old a
# DOS (VER SET 2.11 and 1.0).
# Usage: startup_dosbox_test.sh DIR (the folder that holds ZANTU.EXE, TOLVAK.COM and
# APITEST.COM). Exit code 77: DOSBox, mkfs.fat or mtools is missing (skipped).
set -u
dir=${1:?usage: startup_dosbox_test.sh DIR}
# shellcheck source=tests/realmode/test_lib.sh
source "$(dirname "$0")/test_lib.sh"
need_tools "dosbox dosfstools mtools" "the DOSBox start-up tests" dosbox mkfs.fat mcopy mdir
need_built "$dir" ZANTU.EXE TOLVAK.COM APITEST.COM
# shellcheck source=tests/realmode/startup_checks.sh
source "$(dirname "$0")/startup_checks.sh"

make_work_folder
mkdir "$work/c"
cp "$dir/ZANTU.EXE" "$dir/TOLVAK.COM" "$dir/APITEST.COM" "$work/c/"
startup_code_bat "$work/c/CODE.BAT"
# A 360 KB diskette with 20 KB free: too little for ZANTU.SWP.
mkfs.fat -C "$work/full.img" 360 >/dev/null
head -c $((340 * 1024)) /dev/zero >"$work/filler"
mcopy -i "$work/full.img" "$work/filler" ::FILLER.DAT

# Runs DOSBox with the commands of standard input, C: and A: mounted.
run_dosbox() {
  cp "$(dirname "$0")/dosbox_machine.conf" "$work/dosbox.conf"
  {
    printf '[dos]\nems=false\n[autoexec]\n'
    printf 'mount c "%s"\nimgmount a "%s" -t floppy\nc:\n' "$work/c" "$work/full.img"
    cat
    echo exit
  } >>"$work/dosbox.conf"
  dosbox_command "$work/dosbox.conf" 120 headless
  "${dosbox_command[@]}" >>"$work/log.txt" 2>&1 ||
    fail "dosbox exited with $? (124: timed out)"
}

{
  startup_commands a
  printf 'ver set 2 11\nzantu > ZDOS2.TXT\n'
  printf 'if errorlevel 7 if not errorlevel 8 echo exit 7 > ZDOS2C.TXT\n'
  printf 'ver set 1 0\ntolvak > TDOS1.TXT\nver set 5 0\n'
} | run_dosbox
startup_hooked_commands | run_dosbox

if grep -qE "Illegal (read|write)" "$work/log.txt"; then
  fail "DOSBox reported an illegal memory access:"
  grep -E "Illegal (read|write)" "$work/log.txt" | head -n 5
fi
startup_check "$work/c"
if mdir -i "$work/full.img" ::ZANTU.SWP >/dev/null 2>&1; then
  fail "ZANTU.SWP was left on the full diskette"
fi
[ "$(tr -d '\r' <"$work/c/ZDOS2.TXT")" = "ZANTU needs DOS 3.0 or later." ] ||
  fail "ZANTU under DOS 2.11 said: $(cat "$work/c/ZDOS2.TXT")"
[ "$(tr -d '\r ' <"$work/c/ZDOS2C.TXT" 2>/dev/null)" = "exit7" ] ||
  fail "ZANTU under DOS 2.11 did not end with exit code 7"
[ "$(tr -d '\r' <"$work/c/TDOS1.TXT")" = "This program needs DOS 2.0 or later." ] ||
  fail "TOLVAK under DOS 1.0 said: $(cat "$work/c/TDOS1.TXT")"

if [ "$failed" -ne 0 ]; then
  echo "--- DOSBox log"
  grep -v "^SHELL:" "$work/log.txt" | tail -n 40
  exit 1
fi
echo "DOSBox: /?, the exit codes, the swap fallback, the DOS check and /U with little memory"
