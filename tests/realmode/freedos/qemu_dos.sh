#!/usr/bin/env bash
# Boots a copy of a FreeDOS boot diskette in QEMU (SeaBIOS, headless) with our
# programs on it, runs its AUTOEXEC.BAT, presses the steps of a key script as
# real key presses through QEMU's monitor, reads the text screen from video
# memory, and quits. Every input is an argument:
#
#   qemu_dos.sh --boot IMAGE --programs DIR --dump CAPTURE_DUMP --out DIR
#               --autoexec FILE [--keys FILE] [--prompt FILE] [--hard-disk IMAGE]
#               [--floppy-b IMAGE|empty,DRIVE_KB[,readonly]] [--seconds N]
#
#   --boot       the FreeDOS boot diskette (copied to OUT/A.IMG, never changed)
#   --programs   the folder of ZANTU.EXE and the .COM programs, all copied to A:\
#   --autoexec   AUTOEXEC.BAT for the copy (LF or CR LF line ends); it must run
#                "A:\SCRCAP NUL" before the programs that read the keys
#   --keys       the key script, one step a line (as the model's session scripts):
#                  key NAME...  keys as the model's scripts name them
#                  type TEXT    text, key by key
#                  capture      the screen, after a rest of half a second
#                  popup        Ctrl+Space, then on until ZANTU's frame shows
#                  popdown      Esc, then on until it is gone
#   --prompt     lines typed at the DOS prompt after the keys, each once the
#                prompt is back (a line "key NAME" presses that key instead)
#   --hard-disk  a partitioned FAT16 disk image as C: (used in place)
#   --floppy-b   drive B: of DRIVE_KB (1440 or 1200) with the image (used in
#                place; any capacity the drive reads), or empty: no diskette;
#                readonly: write-protected
#   --seconds    the bound on the whole run (default 120)
#
# The first step comes once the AUTOEXEC has reached the DOS prompt or ZANTU's
# frame. Each key is pressed once the program has handled the one before and waits
# again, as on the model, where a key comes when the program finds none: keys
# typed ahead would be lost where ZANTU opens a box. SCRCAP, installed as
# "SCRCAP NUL", tells when: its state counts the program's reads of the
# keyboard that found no key.
# Writes OUT/screens (the captures as the model's scripts print screens, attrs
# and cursor), OUT/captures.bin (SCRCAP's record form), OUT/A.IMG and
# OUT/qemu.log (QEMU's own messages). Exit code 0 once QEMU has quit, with a
# message on standard error for each step that went wrong; 1 when the run
# could not go on; 2 for a bad command line.
set -u
usage="usage: qemu_dos.sh --boot IMAGE --programs DIR --dump CAPTURE_DUMP --out DIR --autoexec FILE [--keys FILE] [--prompt FILE] [--hard-disk IMAGE] [--floppy-b IMAGE|empty,DRIVE_KB[,readonly]] [--seconds N]"
boot="" programs="" dump="" out="" autoexec="" keys=/dev/null prompt=/dev/null hard_disk="" floppy_b="" seconds=120
while [ $# -gt 0 ]; do
  case $1 in
    --boot) boot=$2 ;;
    --programs) programs=$2 ;;
    --dump) dump=$2 ;;
    --out) out=$2 ;;
    --autoexec) autoexec=$2 ;;
    --keys) keys=$2 ;;
    --prompt) prompt=$2 ;;
    --hard-disk) hard_disk=$2 ;;
    --floppy-b) floppy_b=$2 ;;
    --seconds) seconds=$2 ;;
    *)
      echo "$usage" >&2
      exit 2
      ;;
  esac
  shift 2 || { echo "$usage" >&2; exit 2; }
done
if [ -z "$boot" ] || [ -z "$programs" ] || [ -z "$dump" ] || [ -z "$out" ] || [ -z "$autoexec" ]; then
  echo "$usage" >&2
  exit 2
fi

# SCRCAP's state: the signature, three far pointers, then the count of
# captures asked for, the reads in a row that found no key and the tick of the first.
scrcap_signature="SCRCAP screen capture"
pending_offset=$((${#scrcap_signature} + 1 + 3 * 4))
idle_reads=20  # the reads in a row that find no key, after which SCRCAP takes a capture
frame_corner=201  # the top left corner of ZANTU's frame, at row 3, column 3

mkdir -p "$out"
rm -rf "$out/memory" "$out/screens" "$out/captures.bin"
mkdir "$out/memory"
a_image=$out/A.IMG
cp "$boot" "$a_image"
chmod u+w "$a_image"
sed 's/\r*$/\r/' "$autoexec" >"$out/AUTOEXEC.BAT"
mcopy -o -i "$a_image" "$out/AUTOEXEC.BAT" "$programs/ZANTU.EXE" "$programs"/*.COM ::/ || {
  echo "qemu_dos: the programs do not fit on the copy of $boot" >&2
  exit 1
}

drives=(-drive "if=floppy,index=0,format=raw,file=$a_image")
[ -z "$hard_disk" ] || drives+=(-drive "if=ide,index=0,format=raw,file=$hard_disk")
if [ -n "$floppy_b" ]; then
  IFS=, read -r b_image b_kb b_protect <<<"$floppy_b"
  case $b_kb in
    1440) drive_type=144 ;;
    1200) drive_type=120 ;;
    *) echo "qemu_dos: no diskette drive of $b_kb KB (1440 or 1200)" >&2; exit 2 ;;
  esac
  if [ "$b_image" = empty ]; then
    drives+=(-device "floppy,unit=1,drive-type=$drive_type")
  else
    drives+=(-drive "if=none,id=diskette_b,format=raw,file=$b_image${b_protect:+,readonly=on}"
      -device "floppy,unit=1,drive=diskette_b,drive-type=$drive_type")
  fi
fi

monitor=$out/monitor
rm -f "$monitor"
mkfifo "$monitor"
timeout "$seconds" qemu-system-i386 -m 16 -display none -vga std -boot a -serial none -parallel none \
  -global i8042.kbd-throttle=on "${drives[@]}" -monitor stdio <"$monitor" >/dev/null 2>"$out/qemu.log" &
qemu=$!
exec {to_monitor}>"$monitor"
# Quits QEMU, which writes the disks out, on every way out.
# shellcheck disable=SC2317
quit_qemu() {
  { echo quit >&"$to_monitor"; } 2>/dev/null
  exec {to_monitor}>&-
  wait "$qemu" 2>/dev/null
}
trap quit_qemu EXIT
failed() {
  echo "qemu_dos: $*" >&2
  exit 1
}

# memory ADDRESS LENGTH: sets memory_file to a new file that holds LENGTH
# bytes of the PC's memory from ADDRESS on, once QEMU has written it (at once,
# when it closes the file); the one before is removed. The name holds the
# shell's process, as a command substitution counts in a copy of the counter.
saved=0
memory_file=""
memory() {
  [ -z "$memory_file" ] || rm -f "$memory_file"
  memory_file=$out/memory/$BASHPID.$((++saved)).bin
  rm -f "$memory_file"
  local until=$((SECONDS + 10))
  echo "pmemsave $1 $2 \"$memory_file\"" >&"$to_monitor"
  until [ "$(stat -c %s "$memory_file" 2>/dev/null || echo 0)" -ge "$2" ]; do
    kill -0 "$qemu" 2>/dev/null || failed "QEMU ended early; its log: $(tail -c 300 "$out/qemu.log")"
    [ "$SECONDS" -lt "$until" ] || failed "QEMU did not save its memory"
    sleep 0.01
  done
}
# bytes_at ADDRESS LENGTH FORMAT: the bytes as od -t FORMAT prints them.
bytes_at() {
  memory "$1" "$2"
  od -An -t"$3" -v "$memory_file" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
  rm -f "$memory_file"
}

# Finds SCRCAP's state in conventional memory: the copy of the signature at
# the state's offset (from SCRCAP's symbols) in a program's segment, which
# starts with the PSP's INT 20h; other copies lie in SCRCAP's constants and in
# disk buffers.
pending_at=""
find_scrcap() {
  local state until=$((SECONDS + 60)) found at
  state=$(nm "$programs/scrcap.elf" | awk '$3 ~ /5stateE$/ { print $1 }')
  [ -n "$state" ] || failed "no state in $programs/scrcap.elf"
  state=$((16#$state))
  while [ "$SECONDS" -lt "$until" ]; do
    memory 0 655360
    while IFS=: read -r found _; do
      at=$((found - state))
      if [ $((at % 16)) = 0 ] && [ "$(od -An -tx1 -j "$at" -N2 "$memory_file")" = " cd 20" ]; then
        pending_at=$((found + pending_offset))
        return 0
      fi
    done < <(grep -obUa "$scrcap_signature" "$memory_file")
    sleep 0.1
  done
  failed "SCRCAP was not installed within a minute; the screen: $(screen_text)"
}

# delivered UNTIL: presses Scroll Lock and waits until the BIOS has toggled it
# (QEMU hands the keys over in order, so every key sent before has come);
# false when that has not happened by SECONDS = UNTIL.
delivered() {
  local lock
  lock=$(scroll_lock)
  echo "sendkey scroll_lock 20" >&"$to_monitor"
  while [ "$(scroll_lock)" = "$lock" ]; do
    [ "$SECONDS" -lt "$1" ] || return 1
    sleep 0.01
  done
}

# Waits until the running program has handled every key so far and asks for
# the next one, or the DOS prompt has taken them (the shell reads its line
# inside DOS, where SCRCAP cannot look); false after SECONDS.
settled() {
  local until=$((SECONDS + $1))
  delivered "$until" || return 1
  reads_seen=$(bytes_at $((pending_at + 2)) 2 u2)
  while [ "$SECONDS" -lt "$until" ]; do
    waiting_for_key && return 0
    at_prompt && return 0
    sleep 0.02
  done
  return 1
}

# The running program has taken every key typed and asked for one in vain
# since, again and again and into the next timer tick: SCRCAP's test before a
# capture, without the one that DOS is free for its writes (a pop-up over the
# prompt comes while the shell waits inside DOS). And it still asks, as fast
# as a program that waits does: its count of reads that found no key has grown
# by idle_reads since the last look (reads_seen), while a program at work,
# which looks for Esc now and then, asks a few times a tick.
waiting_for_key() {
  local state bios
  read -r -a state <<<"$(bytes_at "$pending_at" 6 u2)"
  read -r -a bios <<<"$(bytes_at 0x41a $((0x46e - 0x41a)) u2)"
  local empty_reads=${state[1]} first_empty_tick=${state[2]} head=${bios[0]} tail=${bios[1]}
  local tick=${bios[$(((0x46c - 0x41a) / 2))]} since=${state[1]}
  [ "$empty_reads" -lt "$reads_seen" ] || since=$((empty_reads - reads_seen))  # else counted anew
  reads_seen=$empty_reads
  [ "$head" = "$tail" ] && [ "$empty_reads" -ge "$idle_reads" ] && [ "$tick" != "$first_empty_tick" ] &&
    [ "$since" -ge "$idle_reads" ]
}

# The BIOS's Scroll Lock state: 16 when on.
scroll_lock() { echo $(($(bytes_at 0x417 1 u1) & 16)); }

# The text of the cursor's row up to the cursor.
before_cursor() {
  local column row
  read -r column row <<<"$(bytes_at 0x450 2 u1)"
  memory $((0xb8000 + row * 160)) 160
  od -An -c -w2 -v -N $((column * 2)) "$memory_file" | awk '{ printf "%s", $1 }'
}

# The keys typed are taken (the BIOS keyboard buffer is empty) and the cursor
# is on a line of the DOS prompt ("C:\>" and what was typed after it).
at_prompt() {
  local head tail
  read -r head tail <<<"$(bytes_at 0x41a 4 u2)"
  [ "$head" = "$tail" ] && [[ $(before_cursor) =~ ^[A-Z]:\\[^\>]*\> ]]
}

# taken UNTIL: every key sent has come and the program has taken it from the
# BIOS keyboard buffer; false when that has not happened by SECONDS = UNTIL.
keys_ahead=8  # of the 15 keys the BIOS keyboard buffer holds, with room for Scroll Lock
taken() {
  local head tail
  delivered "$1" || return 1
  while read -r head tail <<<"$(bytes_at 0x41a 4 u2)" && [ "$head" != "$tail" ]; do
    [ "$SECONDS" -lt "$1" ] || return 1
    sleep 0.02
  done
}

# The DOS prompt waits for a new line: the cursor stands right after "X:\...>".
prompt_waiting() {
  [[ $(before_cursor) =~ ^[A-Z]:\\[^\>]*\>$ ]]
}

# The QEMU key of a key of the model's scripts.
qemu_key() {
  local name=$1 modifiers=""
  while [[ $name == *+?* ]]; do
    case ${name%%+*} in
      Ctrl) modifiers+="ctrl-" ;;
      Alt) modifiers+="alt-" ;;
      Shift) modifiers+="shift-" ;;
    esac
    name=${name#*+}
  done
  case $name in
    Esc) name=esc ;;
    Enter) name=ret ;;
    Backspace) name=backspace ;;
    Space) name=spc ;;
    Tab) name=tab ;;
    PgUp) name=pgup ;;
    PgDn) name=pgdn ;;
    Ins) name=insert ;;
    Del) name=delete ;;
    Alt) name=alt ;;
    *) name=${name,,} ;;
  esac
  echo "$modifiers$name"
}

# The QEMU key that types a character.
qemu_character() {
  local c=$1
  case $c in
    [a-z0-9]) echo "$c" ;;
    [A-Z]) echo "shift-${c,,}" ;;
    ' ') echo spc ;;
    .) echo dot ;;
    ,) echo comma ;;
    /) echo slash ;;
    \\) echo backslash ;;
    -) echo minus ;;
    =) echo equal ;;
    ';') echo semicolon ;;
    :) echo shift-semicolon ;;
    _) echo shift-minus ;;
    '>') echo shift-dot ;;
    '<') echo shift-comma ;;
    '(') echo shift-9 ;;
    ')') echo shift-0 ;;
    '*') echo shift-8 ;;
    '?') echo shift-slash ;;
    '!') echo shift-1 ;;
    *) failed "no key types \"$c\"" ;;
  esac
}

# press KEY: false when the program has not asked for a key again within a
# minute (a format takes half of that).
press() {
  echo "sendkey $1 20" >&"$to_monitor"
  settled 60 || { echo "qemu_dos: no key read within a minute after $1" >&2; return 1; }
}

# screen_record FILE: appends the screen as SCRCAP records it to FILE: the
# BIOS data area, then the text page.
screen_record() {
  memory 0x400 256
  cat "$memory_file" >>"$1"
  memory 0xb8000 4000
  cat "$memory_file" >>"$1"
}

# The text on the screen now, its lines without trailing blanks joined by "|".
screen_text() {
  rm -f "$out/now.bin"
  screen_record "$out/now.bin"
  "$dump" "$out/now.bin" | sed -n '/^--- screen$/,/^---$/p' | sed '1d;$d;/^$/d' | paste -sd'|'
}

frame_shown() {
  [ "$(bytes_at $((0xb8000 + (2 * 80 + 2) * 2)) 1 u1)" = "$frame_corner" ]
}

# press_until KEY SHOWN: presses KEY, then waits until ZANTU's frame shows
# (SHOWN 1) or is gone (0); false after ten seconds.
press_until() {
  echo "sendkey $1 20" >&"$to_monitor"
  local until=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$until" ]; do
    if frame_shown; then [ "$2" = 1 ] && return 0; else [ "$2" = 0 ] && return 0; fi
    sleep 0.05
  done
  echo "qemu_dos: ZANTU's frame was still $([ "$2" = 1 ] && echo missing || echo there) ten seconds after $1" >&2
  return 1
}

captures=0
capture() {
  sleep 0.6
  settled 20 || echo "qemu_dos: capture $((captures + 1)) taken while the program was busy" >&2
  screen_record "$out/captures.bin"
  captures=$((captures + 1))
}

# The key script starts once the AUTOEXEC has come to where its keys belong:
# the DOS prompt waits (a resident ZANTU's hooks are in) or ZANTU's frame
# shows. Before that, settled cannot tell: the programs the AUTOEXEC runs call
# DOS, which looks at the keyboard for Ctrl+C on its calls, and SCRCAP counts
# those looks as a program that waits for a key; ZANTU /D makes a long run of
# them while it writes ZANTU.SWP.
wait_for_start() {
  local until=$((SECONDS + 60))
  until prompt_waiting || frame_shown; do
    [ "$SECONDS" -lt "$until" ] ||
      failed "neither the DOS prompt nor ZANTU's frame came within a minute; the screen: $(screen_text)"
    sleep 0.1
  done
}

play_keys() {
  local line step rest key i
  if grep -q -v -e '^#' -e '^$' "$keys"; then wait_for_start; fi
  while IFS= read -r line; do
    step=${line%% *}
    rest=${line#* }
    case $step in
      key) for key in $rest; do press "$(qemu_key "$key")" || return 1; done ;;
      type) for ((i = 0; i < ${#rest}; i++)); do press "$(qemu_character "${rest:i:1}")" || return 1; done ;;
      capture) capture ;;
      popup) press_until ctrl-spc 1 || return 1 ;;
      popdown) press_until esc 0 || return 1 ;;
      *) failed "bad step in $keys: $line" ;;
    esac
  done < <(grep -v -e '^#' -e '^$' "$keys")
}

wait_for_prompt() {
  local until=$((SECONDS + 30))
  until prompt_waiting; do
    [ "$SECONDS" -lt "$until" ] || failed "the DOS prompt did not come back within 30 s; the screen: $(screen_text)"
    sleep 0.1
  done
}

type_at_prompt() {
  local line i
  while IFS= read -r line; do
    wait_for_prompt
    if [[ $line == "key "* ]]; then
      echo "sendkey $(qemu_key "${line#key }") 20" >&"$to_monitor"
      continue
    fi
    # The shell reads them as they come, but the machine may still be busy after
    # the prompt has shown (ZANTU swapping out): no more keys go ahead than the
    # BIOS keyboard buffer holds. The next line waits for its prompt.
    for ((i = 0; i < ${#line}; i++)); do
      if [ "$i" -gt 0 ] && [ $((i % keys_ahead)) = 0 ]; then
        taken $((SECONDS + 30)) || failed "the keys of \"$line\" were not taken within 30 s"
      fi
      echo "sendkey $(qemu_character "${line:i:1}") 20" >&"$to_monitor"
    done
    echo "sendkey ret 20" >&"$to_monitor"
    delivered $((SECONDS + 30)) || failed "the keys of \"$line\" did not come within 30 s"
  done < <(grep -v -e '^#' -e '^$' "$prompt")
  wait_for_prompt
}

find_scrcap
play_keys || echo "qemu_dos: the steps after it were left out" >&2
type_at_prompt
"$dump" "$out/captures.bin" >"$out/screens" 2>/dev/null || : >"$out/screens"
rm -rf "$out/memory"
exit 0
