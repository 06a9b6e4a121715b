#!/usr/bin/env bash
# The include check must pass a file whose includes its folder's row allows, and fail
# an upward include, an include of the PC model and a folder without a row.
set -u
root=${1:?usage: include_check_selftest.sh REPO}
check="$root/tools/include_check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs"
cp "$root/docs/ARCHITECTURE.md" "$work/docs/"
# fixture FOLDER INCLUDE: a tree whose one source in src/FOLDER/ includes INCLUDE.
fixture() {
  rm -rf "$work/src"
  mkdir -p "$work/src/$1"
  printf '#include "%s"\n#include <stdint.h>\n' "$2" >"$work/src/$1/sample.cpp"
}
expect() {
  local want=$1 label=$2
  if "$check" "$work" >"$work/log" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "selftest: $label: expected $want, got $got"
    cat "$work/log"
    exit 1
  fi
  echo "selftest: $label: $got as expected"
}
fixture notes files/listing.h
expect pass "notes/ includes files/"
fixture tree sample.h
expect pass "a header of the same folder"
fixture residency resident/startup.h
expect fail "residency/ includes resident/"
fixture companion screen/screen.h
expect fail "companion/ includes screen/"
fixture dos machine/core/machine.h
expect fail "dos/ includes the PC model"
fixture newfolder common/text.h
expect fail "a folder without a row"
