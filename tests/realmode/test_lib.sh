# shellcheck shell=bash
# The scaffold of the real-mode tests' scripts, sourced by them: skips (exit
# code 77), failures, the end of a test, the check of the tools and programs a
# test needs, its work folder, and the one way DOSBox is started.

PATH=$PATH:/usr/sbin:/sbin  # mkfs.fat and fsck.fat

# skip MESSAGE...: the test did not run here.
skip() {
  echo "SKIPPED: $*"
  exit 77
}

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
check() { "$@" || failed=1; }
# finish_test MESSAGE...: ends the test, with exit code 1 when a check failed.
finish_test() {
  [ "$failed" -eq 0 ] || exit 1
  echo "$*"
}

# need_tools PACKAGES WHAT TOOL...: skips the test, saying that WHAT did not
# run, when a TOOL is not on the path; PACKAGES are what apt-get installs.
need_tools() {
  local packages=$1 what=$2 tool
  shift 2
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      skip "$tool is not installed (apt-get install -y $packages); $what did not run"
  done
}

# need_built DIR FILE...: fails the test at once when a FILE has not been built into DIR.
need_built() {
  local dir=$1 file
  shift
  for file in "$@"; do
    [ -f "$dir/$file" ] || { echo "FAIL: $dir/$file has not been built"; exit 1; }
  done
}

# make_work_folder: sets work to a new folder, removed on exit unless KEEP_WORK
# is set; the commands given to at_exit run before.
exit_commands=()
at_exit() { exit_commands+=("$1"); }
leave_work_folder() {
  local command
  for command in "${exit_commands[@]}"; do eval "$command"; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
make_work_folder() {
  work=$(mktemp -d)
  [ -z "${KEEP_WORK:-}" ] || echo "work folder: $work"
  trap leave_work_folder EXIT
}

# dosbox_command CONF SECONDS DISPLAY: sets dosbox_command to the command that
# runs DOSBox on CONF for at most SECONDS (exit code 124 after that), with its
# home in the work folder and no sound; DISPLAY "headless" gives it no window,
# "window" opens one on $DISPLAY, for key presses.
dosbox_command() {
  local video=()
  [ "$3" = headless ] && video=(SDL_VIDEODRIVER=dummy)
  # shellcheck disable=SC2034  # read by the caller
  dosbox_command=(env HOME="$work" SDL_AUDIODRIVER=dummy "${video[@]}" timeout "$2" dosbox -conf "$1" -noconsole)
}
