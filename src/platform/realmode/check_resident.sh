#!/usr/bin/env bash
# Checks a linked resident program (ELF image of a .COM whose start-up part is
# given back to DOS when it goes resident): no instruction of the resident part
# may name an address of the start-up part, by a call, a jump or a data
# reference. The entry jump at 100h runs only at start and is left out. Usage: check_resident.sh IMAGE.elf
set -euo pipefail
image=${1:?usage: check_resident.sh IMAGE.elf}
symbol() { nm "$image" | awk -v name="$1" '$3 == name { print $1 }'; }
start=$((16#$(symbol __transient_start)))
end=$((16#$(symbol __transient_end)))
bad=$(objdump -d -m i8086 -j .resident "$image" | awk -v lo="$start" -v hi="$end" '
  /^ *[0-9a-f]+:\t/ {
    if ($1 == "100:") next
    n = split($0, part, "\t"); text = part[n]
    while (match(text, /0x[0-9a-f]+|[^0-9a-fx<][0-9a-f]+ </)) {
      token = substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH)
      gsub(/[^0-9a-fx]/, "", token); sub(/^0x/, "", token)
      value = 0
      for (i = 1; i <= length(token); i++) value = value * 16 + index("0123456789abcdef", substr(token, i, 1)) - 1
      if (value >= lo && value < hi) { print; break }
    }
  }')
if [ -n "$bad" ]; then
  echo "$image: resident code refers to the start-up part ($(printf '%x-%x' "$start" "$end")):"
  echo "$bad"
  exit 1
fi
