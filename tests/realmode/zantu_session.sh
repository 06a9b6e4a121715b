# Runs one ZANTU session in DOSBox and the same on the PC model, and compares
# them; sourced by the DOSBox tests of ZANTU.EXE (zantu_dosbox_test.sh).
#
# A session is a folder (drive C: on both sides) and a key script, one step a
# line:
#   key NAME...   keys as the model's scripts name them (Esc Enter F1 Alt+X ...)
#   type TEXT     text, key by key
#   capture       the screen at this point: SCRCAP's hot key in DOSBox, the
#                 screen, attrs and cursor commands on the model
# DOSBox runs "SCRCAP", "TOLVAK", then "ZANTU SWITCHES" from drive D: (the
# programs), with C: current, as the model boots with TOLVAK installed and
# runs ZANTU with the same switches; a pause after ZANTU lets the last steps
# capture the prompt, and a Space after the steps ends it; the keys reach DOSBox as real key presses
# through xdotool, under the Xvfb server that zantu_dosbox_test.sh started.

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

# Presses the steps of a key script in DOSBox's window.
press_steps() {
  local script=$1 step rest
  while IFS= read -r line; do
    step=${line%% *}
    rest=${line#* }
    case $step in
      key)
        for key in $rest; do
          xdotool key --delay 60 "$(xdotool_key "$key")" 2>/dev/null
          sleep 0.15
        done
        ;;
      type)
        xdotool type --delay 60 "$rest" 2>/dev/null
        sleep 0.15
        ;;
      capture)
        sleep 0.4
        xdotool key Scroll_Lock 2>/dev/null
        sleep 0.3
        ;;
    esac
  done < <(grep -v -e '^#' -e '^$' "$script")
}

# The model's script of the same steps.
model_script() {
  sed -e '/^#/d' -e '/^$/d' -e 's/^capture$/screen\nattrs\ncursor/' "$1"
}

# run_session NAME FOLDER KEYS SWITCHES: DOSBox's captures in $work/NAME.dosbox,
# the model's screens in $work/NAME.model, the folders after the session in
# $work/NAME.dosbox.c and $work/NAME.model.c. False when a side failed to run.
run_session() {
  local name=$1 folder=$2 keys=$3 switches=$4
  local d=$work/$name
  rm -rf "$d.dosbox.c" "$d.model.c" "$d.programs"
  cp -r "$folder" "$d.dosbox.c"
  cp -r "$folder" "$d.model.c"
  mkdir -p "$d.programs"
  cp "$programs/ZANTU.EXE" "$programs/TOLVAK.COM" "$programs/SCRCAP.COM" "$d.programs/"
  cat >"$d.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
@echo off
mount c "$d.dosbox.c" > nul
mount d "$d.programs" > nul
c:
d:\\scrcap > nul
cls
d:\\tolvak
d:\\zantu $switches
pause > nul
d:\\scrcap d:\\CAPTURES.BIN
exit
CONF
  HOME=$work SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$d.conf" -noconsole >"$d.log" 2>&1 &
  local dosbox=$!
  local window
  window=$(timeout 20 xdotool search --sync --class dosbox 2>/dev/null | head -n 1)
  if [ -z "$window" ]; then
    kill "$dosbox" 2>/dev/null
    echo "FAIL: $name: DOSBox's window did not appear"
    return 1
  fi
  # Without a window manager the keyboard follows the pointer.
  xdotool mousemove --window "$window" 10 10 2>/dev/null
  sleep 1.5
  press_steps "$keys"
  xdotool key space 2>/dev/null  # the pause after the session
  if ! wait "$dosbox"; then
    echo "FAIL: $name: DOSBox did not end by itself (log: $(tail -n 3 "$d.log"))"
    return 1
  fi
  if grep -qE "Illegal (read|write)" "$d.log"; then
    echo "FAIL: $name: DOSBox reported an illegal memory access:"
    grep -E "Illegal (read|write)" "$d.log" | head -n 5
    return 1
  fi
  "$dump" "$d.programs/CAPTURES.BIN" >"$d.dosbox" || return 1
  # shellcheck disable=SC2086
  XDG_STATE_HOME=$d.state "$zantu" --drive C="$d.model.c" --script <(model_script "$keys") \
    $switches >"$d.model" 2>&1 || {
    echo "FAIL: $name: the model's run failed: $(tail -n 3 "$d.model")"
    return 1
  }
}

# same_screens NAME: DOSBox's captures are the model's screens.
same_screens() {
  local d=$work/$1
  if ! diff -u "$d.model" "$d.dosbox" >"$d.diff"; then
    echo "FAIL: $1: the screens in DOSBox differ from the model's (- model, + DOSBox):"
    head -n 60 "$d.diff"
    return 1
  fi
}
