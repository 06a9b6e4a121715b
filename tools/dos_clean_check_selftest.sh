#!/usr/bin/env bash
# The DOS-clean check must reject a file that uses std::string and one with a mutable global,
# and accept a clean one.
set -u
usage="usage: dos_clean_check_selftest.sh REPO FLAGS_FILE"
root=${1:?$usage}
flags_file=${2:?$usage}
check="$root/tools/dos_clean_check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture() {
  rm -rf "$work/src"; mkdir -p "$work/src/platform" "$work/src/sample" "$work/machine/loops"
  cp "$root/src/platform/platform.h" "$work/src/platform/"
  printf '%s\n' "$1" > "$work/src/sample/sample.cpp"
}
expect() {
  local want=$1 label=$2
  if "$check" "$work" "$flags_file" >"$work/log" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then echo "selftest: $label: expected $want, got $got"; cat "$work/log"; exit 1; fi
  echo "selftest: $label: $got as expected"
}
fixture '#include <string>
int length() { std::string s("abc"); return static_cast<int>(s.size()); }'
expect fail "std::string"
fixture '#include <stdint.h>
uint16_t counter;
void bump() { ++counter; }'
expect fail "mutable global"
fixture '#include <stdint.h>
static const char text[] = "fixed";
char first() { return text[0]; }'
expect pass "clean file"
