#!/usr/bin/env bash
# Runs every fuzz target of a build folder for SECONDS each, from its seed corpus in
# fuzz/corpus/NAME/ (read only; what a run finds goes to BUILD/fuzz-corpus/NAME/),
# as many at once as there are cores. Crashes are kept as BUILD/fuzz-crashes/NAME-*
# and each failed target's log is shown. Ends with "N passed, N failed".
#
#   fuzz/run.sh BUILD [SECONDS] [NAME...]
set -u
build=${1:?usage: fuzz/run.sh BUILD [SECONDS] [NAME...]}
seconds=${2:-25}
shift $(($# < 2 ? $# : 2))
root=$(cd "$(dirname "$0")/.." && pwd)
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  shopt -s nullglob
  for target in "$build"/fuzz_*; do names+=("${target##*/fuzz_}"); done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz targets in $build: configure it with CXX=clang++ and -DZANTU_FUZZ=ON"
  exit 1
fi
mkdir -p "$build/fuzz-crashes" "$build/fuzz-logs"

run_one() {
  local name=$1
  mkdir -p "$build/fuzz-corpus/$name"
  if "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$name-" \
      "$build/fuzz-corpus/$name" "$root/fuzz/corpus/$name" >"$build/fuzz-logs/$name.log" 2>&1; then
    echo "fuzz_$name: passed ($(grep -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/fuzz-logs/$name.log" | grep -o '[0-9]*$') runs in ${seconds} s)"
  else
    echo "fuzz_$name: FAILED"
    tail -n 60 "$build/fuzz-logs/$name.log"
    return 1
  fi
}
export -f run_one
export build seconds root

jobs=$(nproc)
results=$(printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {} || echo "@failed {}"')
echo "$results" | grep -v '^@failed'
failed=$(echo "$results" | grep -c '^@failed')
echo "$((${#names[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
