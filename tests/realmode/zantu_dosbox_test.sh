#!/usr/bin/env bash
# The DOSBox tests of ZANTU.EXE: sessions of "ZANTU /N" run in DOSBox with real
# key presses and on the PC model with the same keys; the screens captured at
# the same points must be the same. Skipped (exit code 77), with a message,
# where DOSBox, Xvfb or xdotool is missing.
# Usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP
set -u
programs=${1:?usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP}
zantu=${2:?usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP}
dump=${3:?usage: zantu_dosbox_test.sh REALMODE_DIR ZANTU CAPTURE_DUMP}
for tool in dosbox Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (apt-get install -y dosbox xvfb xdotool); the DOSBox tests of ZANTU.EXE did not run"
    exit 77
  fi
done
for program in ZANTU.EXE TOLVAK.COM SCRCAP.COM; do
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

# The tree over the DOS prompt, and Esc gives the prompt back.
mkdir -p "$work/tree/DOC/LETTERS" "$work/tree/GAMES"
echo "hello" >"$work/tree/README.TXT"
cat >"$work/tree.keys" <<'KEYS'
capture
key Esc
capture
KEYS
if run_session tree "$work/tree" "$work/tree.keys" /N; then
  check same_screens tree
else
  failed=1
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "DOSBox: ZANTU /N shows the same screens as on the model"
