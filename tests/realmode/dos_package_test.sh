#!/usr/bin/env bash
# Checks the README of the DOS package: CR LF line ends, at most 79 columns, and
# only characters a DOS screen shows (code page 437, no tabs, no control codes, no
# UTF-8). With REALMODE_DIR also the package: the folder ZANTU/ and the zip hold
# exactly ZANTU.EXE, TOLVAK.COM and README.TXT, byte for byte the built ones.
#
# Usage: dos_package_test.sh README.TXT [REALMODE_DIR [ZIP]]
# (ZIP: the zip the build made; without it that check is skipped.)
set -uo pipefail
readme=${1:?usage: dos_package_test.sh README.TXT [REALMODE_DIR [ZIP]]}
programs=${2:-}
zip=${3:-}

# Prints what makes the file unfit for TYPE on a DOS screen; nothing when it is fit.
text_faults() {
  LC_ALL=C awk '
    BEGIN { RS = "\n"; bad = 0 }
    {
      line = $0
      if (substr(line, length(line), 1) != "\r") { print "line " NR ": no CR before LF"; next }
      line = substr(line, 1, length(line) - 1)
      if (line ~ /\r/) print "line " NR ": a CR inside the line"
      if (length(line) > 79) print "line " NR ": " length(line) " columns"
      if (line ~ /[\001-\037\177\377]/) print "line " NR ": a tab or a control character"
      # A lead byte of UTF-8 followed by a continuation byte: text saved as UTF-8.
      if (line ~ /[\302-\364][\200-\277]/) print "line " NR ": a byte pair that reads as UTF-8"
    }
    END { if (NR == 0) print "empty" }' "$1"
  [ -z "$(tail -c 1 "$1")" ] || echo "the last line has no CR LF"
}

# The checks must see each fault in a small file that has it.
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
printf 'fine\r\nLF alone\n' >"$fixtures/lf"
printf '%080d\r\n' 0 >"$fixtures/long"
printf 'caf\303\251\r\n' >"$fixtures/utf8"
printf 'a\tb\r\n' >"$fixtures/tab"
printf 'end\r\nno line end' >"$fixtures/unended"
for fixture in lf long utf8 tab unended; do
  if [ -z "$(text_faults "$fixtures/$fixture")" ]; then
    echo "FAIL: the check misses the fault of the fixture $fixture"
    exit 1
  fi
done

status=0
faults=$(text_faults "$readme")
if [ -n "$faults" ]; then
  echo "FAIL: $readme:"
  echo "$faults"
  status=1
fi
[ -z "$programs" ] && exit $status

package=$programs/ZANTU
files="README.TXT TOLVAK.COM ZANTU.EXE"
for file in $files; do
  if [ "$file" = README.TXT ]; then built=$readme; else built=$programs/$file; fi
  if ! cmp -s "$built" "$package/$file"; then
    echo "FAIL: $package/$file is not the built $file"
    status=1
  fi
done

# Skips the rest with a reason (exit code 77), unless a check above failed.
skip() {
  echo "SKIP: $1"
  [ $status -eq 0 ] && exit 77
  exit $status
}
[ -n "$zip" ] || skip "the build made no ZANTU.ZIP (zip is not installed)"
command -v unzip >/dev/null || skip "unzip is not installed"
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
if [ "$listed" != "$files " ]; then
  echo "FAIL: $zip holds: $listed"
  status=1
fi
for file in $files; do
  if ! unzip -p "$zip" "$file" | cmp -s - "$package/$file"; then
    echo "FAIL: $file in $zip is not $package/$file"
    status=1
  fi
done
[ $status -eq 0 ] && echo "the DOS package is complete"
exit $status
