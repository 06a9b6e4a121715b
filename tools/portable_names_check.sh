#!/usr/bin/env bash
# Refuses tracked file names that a DOS or Windows checkout cannot hold: the characters
# < > : " | ? * \ and control characters, a name ending in a dot or a blank, and the
# device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9) with or without an extension.
# With a second argument, checks the names listed in that file instead (one a line).
set -u
root=${1:?usage: portable_names_check.sh REPO [NAMES-FILE]}
if [ $# -ge 2 ]; then
  names=$(cat "$2")
elif ! names=$(git -C "$root" ls-files 2>/dev/null); then
  echo "SKIPPED: $root is not a git checkout; no tracked names to check"
  exit 77
fi
bad=$(printf '%s\n' "$names" | awk -F/ '
  {
    for (i = 1; i <= NF; i++) {
      part = $i
      base = toupper(part); sub(/\..*/, "", base)
      if (part ~ /[<>:"|?*\\]/ || part ~ /[[:cntrl:]]/ || part ~ /[. ]$/ ||
          base ~ /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/) { print; next }
    }
  }')
if [ -n "$bad" ]; then
  echo "These tracked names cannot be checked out on DOS or Windows:"
  while IFS= read -r name; do echo "  $name"; done <<<"$bad"
  exit 1
fi
echo "every tracked name can be checked out on DOS and Windows"
