# shellcheck shell=bash
# work, the work folder, and dosbox_command come from test_lib.sh.
# shellcheck disable=SC2154
# Runs one ZANTU session in DOSBox and the same on the PC model, and compares
# them; sourced by the DOSBox tests of ZANTU.EXE (zantu_dosbox_test.sh).
#
# A session is a folder (drive C: on both sides) and a key script, one step a
# line:
#   key NAME...   keys as the model's scripts name them (Esc Enter F1 Alt+X
#                 Alt-down ...)
#   type TEXT     text, key by key
#   capture       the screen at this point, after a rest of half a second:
#                 SCRCAP's hot key in DOSBox, the screen, attrs and cursor
#                 commands on the model
#   popup         Ctrl+Space, and in DOSBox on until a capture shows ZANTU's
#                 frame (counted in popups_seen)
#   popdown       Esc, and in DOSBox on until a capture no longer shows it
# DOSBox runs "SCRCAP", "TOLVAK", then "ZANTU SWITCHES" from drive D: (the
# programs), with C: current, as the model boots with TOLVAK installed and
# runs ZANTU with the same switches; a pause after ZANTU lets the last steps
# capture the prompt, and a Space after the steps ends it. The keys reach
# DOSBox as real key presses through xdotool, under an Xvfb server of the
# test's own (start_display).
#
# dosbox_sessions PROGRAMS ZANTU DUMP: the folder of the built DOS programs,
# the launcher of the PC model and the capture printer that every session
# after it uses; the sessions' files go to the scaffold's work folder.

# The folder of these scripts, for the DOSBox machine settings they share.
realmode_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

dosbox_sessions() {
  session_programs=$1
  session_zantu=$2
  session_dump=$3
}

# start_display WHAT: an Xvfb server of this test's own as DISPLAY, ended on
# exit; skips the test, saying that WHAT did not run, where Xvfb cannot start.
start_display() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  at_exit "kill $! 2>/dev/null"
  exec 3>&-
  for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || skip "Xvfb could not start here ($(tail -n 1 "$work/xvfb.log")); $1 did not run"
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

# The xdotool name of a key of the model's scripts.
xdotool_key() {
  local name=$1 modifiers=""
  while [[ $name == *+?* ]]; do
    case ${name%%+*} in
      Ctrl) modifiers+="ctrl+" ;;
      Alt) modifiers+="alt+" ;;
      Shift) modifiers+="shift+" ;;
    esac
    name=${name#*+}
  done
  case $name in
    Esc) name=Escape ;;
    Enter) name=Return ;;
    Backspace) name=BackSpace ;;
    Space) name=space ;;
    PgUp) name=Prior ;;
    PgDn) name=Next ;;
    Ins) name=Insert ;;
    Del) name=Delete ;;
    Alt) name=Alt_L ;;
    [A-Z]) name=${name,,} ;;
  esac
  echo "$modifiers$name"
}

# Presses the steps of a key script in DOSBox's window, each key once ZANTU has
# handled the one before and reads again (a capture SCRCAP takes then, which
# is not compared), as on the model, where a key comes when the program finds
# none waiting: keys typed ahead would be lost where ZANTU opens a box. Prints
# the numbers of the captures the script asks for.
press_steps() {
  local script=$1 step rest key
  captures=0
  while IFS= read -r line; do
    step=${line%% *}
    rest=${line#* }
    case $step in
      key)
        for key in $rest; do press "$key"; done
        ;;
      type)
        local i
        for ((i = 0; i < ${#rest}; i++)); do press_character "${rest:i:1}"; done
        ;;
      popup) press_until "$(xdotool_key Ctrl+Space)" 1 || break ;;
      popdown) press_until Escape 0 || break ;;
      capture)
        wait_for_scrcap
        sleep 0.6
        xdotool key Scroll_Lock 2>/dev/null
        wait_for_capture $((++captures)) 60
        echo "$captures"
        ;;
    esac
  done < <(grep -v -e '^#' -e '^$' "$script")
}

# press NAME: one key of the model's scripts; Alt-down and Alt-up hold Alt and let it go.
press() {
  case $1 in
    Alt-down) xdotool keydown Alt_L 2>/dev/null ;;
    Alt-up) xdotool keyup Alt_L 2>/dev/null ;;
    *) xdotool key "$(xdotool_key "$1")" 2>/dev/null ;;
  esac
  xdotool key Scroll_Lock 2>/dev/null
  wait_for_capture $((++captures))
  sleep 0.05
}

# The top left corner of ZANTU's frame (row 3, column 3) in capture N: 1 if it is there.
frame_in_capture() {
  local corner
  corner=$(od -An -tu1 -j $((($1 - 1) * 4256 + 256 + (2 * 80 + 2) * 2)) -N1 "$captures_file" 2>/dev/null)
  [ "${corner// /}" = 201 ] && echo 1 || echo 0
}

# press_until KEY SHOWN: presses KEY, then captures until ZANTU's frame is there
# (SHOWN 1) or gone (0), for at most ten seconds; false after that, and the
# steps after it are left out (a ZANTU that stopped answering would otherwise
# cost ten seconds a step).
press_until() {
  xdotool key "$1" 2>/dev/null
  local until=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$until" ]; do
    xdotool key Scroll_Lock 2>/dev/null
    wait_for_capture $((++captures))
    if [ "$(frame_in_capture "$captures")" = "$2" ]; then
      popups_seen=$((popups_seen + $2))
      return 0
    fi
  done
  echo "ZANTU's frame was still $([ "$2" = 1 ] && echo missing || echo there) ten seconds after $1; the steps after it were left out" >&2
  return 1
}

press_character() {
  xdotool type "$1" 2>/dev/null
  xdotool key Scroll_Lock 2>/dev/null
  wait_for_capture $((++captures))
  sleep 0.05
}

# wait_for_capture N [SECONDS]: waits until SCRCAP has written capture N (a
# running ZANTU takes it at its next key read); at most five seconds (a loaded
# machine), or SECONDS where a program must read (the captures the script asks
# for), after which a later one or the last run of SCRCAP takes it (after the
# session, at the prompt).
wait_for_capture() {
  local want=$(($1 * 4256)) size
  local until=$((SECONDS + ${2:-5}))
  while [ "$SECONDS" -lt "$until" ]; do
    size=$(stat -c %s "$captures_file" 2>/dev/null || echo 0)
    [ "$size" -ge "$want" ] && return 0
    sleep 0.02
  done
}

# Waits until SCRCAP has been installed (it creates its file then): a Scroll
# Lock pressed before that would be lost, and every capture after it late.
wait_for_scrcap() {
  local until=$((SECONDS + 60))
  while [ ! -e "$captures_file" ] && [ "$SECONDS" -lt "$until" ]; do sleep 0.05; done
}

# Types each line at DOSBox's prompt, after a rest for the command before; a
# line "key NAME" presses that key (as the model's scripts name it) instead.
type_at_prompt() {
  local line
  while IFS= read -r line; do
    sleep 1
    if [[ $line == "key "* ]]; then
      xdotool key "$(xdotool_key "${line#key }")" 2>/dev/null
      continue
    fi
    xdotool type "$line" 2>/dev/null
    xdotool key Return 2>/dev/null
  done <<<"$1"
}

# The model's script of the same steps. A capture comes after a rest of half a
# second on both sides (what shows after a rest, such as a note's preview, shows).
model_script() {
  sed -e '/^#/d' -e '/^$/d' -e 's/^capture$/wait 9\nscreen\nattrs\ncursor/' \
    -e 's/^popup$/key Ctrl+Space/' -e 's/^popdown$/key Esc/' "$1"
}

# run_session NAME FOLDER KEYS SWITCHES [OPTION...]: DOSBox's captures in
# $work/NAME.dosbox, the model's screens in $work/NAME.model, the folders after
# the session in $work/NAME.dosbox.c and $work/NAME.model.c. FOLDER may also be
# the image of a 1.44 MB FAT disk: then C: is a copy of it on each side, of the
# same size and free space (DOSBox mounts it with the geometry of a diskette,
# which it accepts as C:), left in $work/NAME.dosbox.c.img and
# $work/NAME.model.c.img, and its files are copied out to the folders. False
# when a side failed to run. The options:
#   --diskette IMAGE    drive A: holds a copy of this 1.44 MB diskette on each
#                       side, left in $work/NAME.dosbox.img and $work/NAME.model.img
#   --prompt LINES      the steps run at DOSBox's own prompt instead:
#                       "APITEST /F > D:\FREE1.TXT" and "APITEST /V > D:\VECTORS1.TXT"
#                       before ZANTU save the free memory and the vectors ZANTU
#                       hooks, D: is on the path, and the LINES are typed at the
#                       prompt after the steps
#   --label LABEL       a folder as C: has this volume label on both sides
#   --model-options O   options of the model before its script (such as --ems KB)
#   --dosbox-settings S lines of DOSBox's configuration (such as a [dos] section)
#   --dosbox-only       the model's side is left out
#   --seconds N         the bound of DOSBox's run (120)
# Sets popups_seen, the pop-ups DOSBox showed.
run_session() {
  local name=$1 folder=$2 keys=$3 switches=$4
  shift 4
  local diskette="" prompt_commands="" volume_label="" model_options="" dosbox_settings=""
  local dosbox_only="" dosbox_seconds=120
  while [ $# -gt 0 ]; do
    case $1 in
      --diskette) diskette=$2 ;;
      --prompt) prompt_commands=$2 ;;
      --label) volume_label=$2 ;;
      --model-options) model_options=$2 ;;
      --dosbox-settings) dosbox_settings=$2 ;;
      --dosbox-only) dosbox_only=1 && shift && continue ;;
      --seconds) dosbox_seconds=$2 ;;
      *) echo "FAIL: $name: run_session has no option $1" && return 1 ;;
    esac
    shift 2
  done
  local d=$work/$name
  rm -rf "$d.dosbox.c" "$d.model.c" "$d.programs"
  local mount_c="mount c \"$d.dosbox.c\" > nul" model_c=$d.model.c
  if [ -f "$folder" ]; then
    cp "$folder" "$d.dosbox.c.img"
    cp "$folder" "$d.model.c.img"
    mount_c="imgmount c \"$d.dosbox.c.img\" -t floppy > nul"
    model_c=$d.model.c.img
  else
    cp -a "$folder" "$d.dosbox.c"
    cp -a "$folder" "$d.model.c"
    if [ -n "$volume_label" ]; then
      mount_c="mount c \"$d.dosbox.c\" -label $volume_label > nul"
      echo "$volume_label" >"$d.model.c/.dos-volume-label"
    fi
  fi
  local mount_a="" floppy=()
  if [ -n "$diskette" ]; then
    cp "$diskette" "$d.dosbox.img"
    cp "$diskette" "$d.model.img"
    mount_a="imgmount a \"$d.dosbox.img\" -t floppy > nul"
    floppy=(--floppy "A=$d.model.img,1440")
  fi
  mkdir -p "$d.programs"
  cp "$session_programs/ZANTU.EXE" "$session_programs"/*.COM "$d.programs/"
  local before="" after="pause > nul
d:\\scrcap
exit"
  if [ -n "$prompt_commands" ]; then
    before="path d:\\;z:\\
d:\\apitest /F > d:\\FREE1.TXT
d:\\apitest /V > d:\\VECTORS1.TXT"
    after=""
  fi
  cp "$realmode_tests/dosbox_machine.conf" "$d.conf"
  cat >>"$d.conf" <<CONF
$dosbox_settings
[autoexec]
@echo off
$mount_c
mount d "$d.programs" > nul
$mount_a
c:
d:\\scrcap d:\\CAPTURES.BIN > nul
cls
d:\\tolvak
$before
d:\\zantu $switches
$after
CONF
  dosbox_command "$d.conf" "$dosbox_seconds" window
  "${dosbox_command[@]}" >"$d.log" 2>&1 &
  local dosbox=$!
  local window
  window=$(timeout 60 xdotool search --sync --class dosbox 2>/dev/null | head -n 1)
  if [ -z "$window" ]; then
    kill "$dosbox" 2>/dev/null
    echo "FAIL: $name: DOSBox's window did not appear"
    return 1
  fi
  # Without a window manager the keyboard follows the pointer.
  xdotool mousemove --window "$window" 10 10 2>/dev/null
  captures_file=$d.programs/CAPTURES.BIN
  popups_seen=0
  press_steps "$keys" >"$d.wanted"
  if [ -n "$prompt_commands" ]; then
    type_at_prompt "$prompt_commands
d:\\scrcap
exit"
  else
    xdotool key space 2>/dev/null  # the pause after the session
  fi
  wait "$dosbox"
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $name: DOSBox ended with $status (124: it did not end by itself); its log:"
    tail -n 5 "$d.log"
    return 1
  fi
  if grep -qE "Illegal (read|write)" "$d.log"; then
    echo "FAIL: $name: DOSBox reported an illegal memory access:"
    grep -E "Illegal (read|write)" "$d.log" | head -n 5
    return 1
  fi
  # shellcheck disable=SC2046
  "$session_dump" "$d.programs/CAPTURES.BIN" $(cat "$d.wanted") >"$d.dosbox" || return 1
  [ -z "$dosbox_only" ] || return 0
  # shellcheck disable=SC2086
  XDG_STATE_HOME=$d.state "$session_zantu" --drive C="$model_c" "${floppy[@]}" $model_options --script <(model_script "$keys") \
    $switches >"$d.model" 2>&1 || {
    echo "FAIL: $name: the model's run failed: $(tail -n 3 "$d.model")"
    return 1
  }
  if [ -f "$folder" ]; then
    local side
    for side in dosbox model; do
      mkdir "$d.$side.c"
      mcopy -s -m -i "$d.$side.c.img" "::*" "$d.$side.c/" 2>/dev/null
    done
  fi
}

# The dates and times of files written today, which differ by nature.
written_today() {
  sed "s/$(date +%m-%d-%Y)   [0-9][0-9]:[0-9][0-9]/(written today)/g" "$1"
}

# The free bytes of a host folder as C:, which differ by nature between DOSBox's
# mount and the model's; a FAT image as C: has the same on both sides.
folder_free_bytes() {
  if [ -f "$work/$1.dosbox.c.img" ]; then cat; else sed 's/[0-9,]* bytes free */(free) bytes free /'; fi
}

# The rounds of DOSLOOP and the tracks of DISKLOOP, which follow the speed of the machine.
loop_counts() {
  sed -E -e 's/^(DOSLOOP: )[0-9]+ rounds/\1N rounds/' -e 's/^(DISKLOOP: )[0-9]+ tracks/\1N tracks/'
}

# same_screens NAME: DOSBox's captures are the model's screens.
same_screens() {
  local d=$work/$1
  if ! diff -u <(written_today "$d.model" | folder_free_bytes "$1" | loop_counts) \
    <(written_today "$d.dosbox" | folder_free_bytes "$1" | loop_counts) >"$d.diff"; then
    echo "FAIL: $1: the screens in DOSBox differ from the model's (- model, + DOSBox):"
    head -n 60 "$d.diff"
    return 1
  fi
}

# same_files NAME: the folders after the session hold the same files, byte for byte.
same_files() {
  local d=$work/$1
  if ! diff -r -x .dos-volume-label "$d.model.c" "$d.dosbox.c" >"$d.files.diff" 2>&1; then
    echo "FAIL: $1: the files written in DOSBox differ from the model's:"
    head -n 20 "$d.files.diff"
    return 1
  fi
}
