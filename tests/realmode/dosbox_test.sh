#!/usr/bin/env bash
# Runs the real-mode TOLVAK.COM in DOSBox, headless: installs it, installs it a
# second time, runs the DOS test client APITEST.COM against the installed copy,
# removes it with /U twice, and measures the free memory before, during and
# after; then installs it again, lets Alt+0 type a stored command line at a DOS
# prompt (a second shell, which reads its line through INT 16h), and hooks INT
# 16h over it, which /U must leave in place, saying so, with exit code 2; and
# runs PROBE.EXE, the probe of the two-segment .EXE layout. Every program's
# output goes to a file on the mounted drive C:, which this script then compares.
# Usage: dosbox_test.sh DIR (the folder that holds TOLVAK.COM, APITEST.COM and
# PROBE.EXE). Exit code 77: DOSBox is not installed (the test is skipped).
set -u
dir=${1:?usage: dosbox_test.sh DIR}
# shellcheck source=tests/realmode/test_lib.sh
source "$(dirname "$0")/test_lib.sh"
need_tools dosbox "the DOSBox tests" dosbox
need_built "$dir" TOLVAK.COM APITEST.COM PROBE.EXE

make_work_folder
mkdir "$work/c"
cp "$dir/TOLVAK.COM" "$dir/APITEST.COM" "$dir/PROBE.EXE" "$work/c/"
cp "$(dirname "$0")/dosbox_machine.conf" "$work/dosbox.conf"
cat >>"$work/dosbox.conf" <<EOF
[autoexec]
mount c "$work/c"
c:
probe > PROBE.TXT
apitest /f > FREE1.TXT
tolvak > INSTALL.TXT
apitest /f > FREE2.TXT
tolvak > AGAIN.TXT
apitest > API.TXT
tolvak /u > REMOVE.TXT
if errorlevel 1 echo exit code 1 > REMCODE.TXT
tolvak /u > REMOVE2.TXT
apitest /f > FREE3.TXT
tolvak > INSTALL2.TXT
apitest /t
command
apitest /h > HOOK.TXT
tolvak /u > HOOKED.TXT
if errorlevel 2 echo exit code 2 > HOOKCODE.TXT
tolvak > STAYED.TXT
apitest /p > PRESENT.TXT
exit
EOF

dosbox_command "$work/dosbox.conf" 120 headless
"${dosbox_command[@]}" >"$work/log.txt" 2>&1
status=$?

if [ "$status" -ne 0 ]; then fail "dosbox exited with $status (124: timed out)"; fi
if grep -qE "Illegal (read|write)" "$work/log.txt"; then
  fail "DOSBox reported an illegal memory access:"
  grep -E "Illegal (read|write)" "$work/log.txt" | head -n 5
fi

# The file as DOS wrote it, CR LF turned into LF.
dosfile() { tr -d '\r' <"$work/c/$1" 2>/dev/null; }
expect() {
  local file=$1 want=$2 got
  got=$(dosfile "$file")
  if [ "$got" != "$want" ]; then
    fail "$file:"
    diff <(echo "$want") <(echo "$got") | sed 's/^/    /'
  fi
}

letters=ABCDEFGHIJKLMNOPQRSTUVWXYZ
first127=$(printf '%s' "$letters$letters$letters$letters$letters" | cut -c1-127)
expect PROBE.TXT "data segment at CS+2"
expect INSTALL.TXT "TOLVAK (version 1.0)"
expect AGAIN.TXT "TOLVAK is already installed."
expect REMOVE.TXT ""
expect REMCODE.TXT ""
expect REMOVE2.TXT "TOLVAK is not resident."
expect INSTALL2.TXT "TOLVAK (version 1.0)"
expect TYPED.TXT "typed by TOLVAK"
expect HOOK.TXT "hooked over"
expect HOOKED.TXT "TOLVAK cannot be removed: a program loaded after it uses the keyboard service."
expect HOOKCODE.TXT "exit code 2"
expect STAYED.TXT "TOLVAK is already installed."
expect PRESENT.TXT "presence ax=FFFF"
environment=$(dosfile API.TXT | sed -n 's/^environment block paragraphs //p')
expect API.TXT "presence ax=FFFF
other function ax=3900
ax 3901 passes on ax=3901
nothing waiting: none
alt+0 types: T | polls 004F 004F | OLVAK (version 1.0)
then the typed key: 2D78 <2D78> then none
store 200 ax=3900 plays $first127 then none
store 0 ax=3900 plays # then none
store 4 ax=3900 extended 0064 dir<000D> then none
installed copy found: yes
environment block paragraphs ${environment:-missing}
program block paragraphs 013E
chained handler keeps the flags: 08D5 0000"

# Free memory in paragraphs: what the installed copy holds, and all of it back after /U.
free() { dosfile "$1" | sed -n 's/^free paragraphs //p'; }
before=$(free FREE1.TXT)
during=$(free FREE2.TXT)
after=$(free FREE3.TXT)
if [ -z "$before" ] || [ -z "$during" ] || [ -z "$after" ]; then
  fail "the free memory was not measured"
else
  held=$((16#$before - 16#$during))
  echo "free conventional memory: $((16#$before * 16)) bytes before, $((16#$during * 16)) installed, $((16#$after * 16)) after /U"
  echo "TOLVAK holds $held paragraphs ($((held * 16)) bytes) with its environment"
  [ "$after" = "$before" ] || fail "/U did not give back all memory ($before before, $after after)"
  # The program block of 13Eh paragraphs, its environment, an arena header for each.
  [ "$held" -eq $((0x13E + 1 + 16#${environment:-0} + 1)) ] || fail "TOLVAK holds $held paragraphs"
fi

if [ "$failed" -ne 0 ]; then
  echo "--- DOSBox log"
  cat "$work/log.txt"
  exit 1
fi
echo "DOSBox: TOLVAK.COM installs, answers its interface, types its macro and removes itself"
