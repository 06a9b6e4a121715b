# shellcheck shell=bash
# What the start-up tests under DOSBox and under FreeDOS share: the batch file
# that reads exit codes back, the commands of the session on C:, and the checks
# of the files the session writes there. Sourced; the caller defines fail.
#
# startup_code_bat FILE: CODE.BAT NAME appends "NAME exit N" to CODES.TXT, N the
# exit code of the program run before it, as IF ERRORLEVEL (N or more) tells it.
startup_code_bat() {
  {
    echo '@echo off'
    local n
    for n in 9 8 7 6 5 4 3 2 1; do echo "if errorlevel $n goto e$n"; done
    echo 'echo %1 exit 0 >>CODES.TXT'
    echo 'goto end'
    for n in 1 2 3 4 5 6 7 8; do
      echo ":e$n"
      echo "echo %1 exit $n >>CODES.TXT"
      echo 'goto end'
    done
    echo ':e9'
    echo 'echo %1 exit 9 or more >>CODES.TXT'
    echo ':end'
  } | sed 's/$/\r/' >"$1"
}

# startup_commands DISKETTE: the session, with C: current and ZANTU.EXE,
# TOLVAK.COM and APITEST.COM on the path; DISKETTE is the drive of a diskette
# too full for ZANTU.SWP. The help, the refusals and the swap fallbacks, then
# ZANTU /S /D with little more free memory than it needs (APITEST /L, with
# startup_install_kb) and ZANTU /U with far less free than the whole program
# takes (startup_remove_kb).
startup_install_kb=165
startup_remove_kb=96
startup_commands() {
  cat <<EOF
zantu /? > ZHELP.TXT
call code zhelp
tolvak /? > THELP.TXT
call code thelp
zantu /u > ZNOTRES.TXT
call code znotres
tolvak /u > TNOTRES.TXT
call code tnotres
tolvak > TINST.TXT
call code tinst
tolvak > TAGAIN.TXT
call code tagain
zantu /d(c:\\nosuch) > ZNODIR.TXT
call code znodir
zantu /s > ZAGAIN.TXT
call code zagain
tolvak /u > TBLOCKED.TXT
call code tblocked
zantu /u > ZREMOVE.TXT
call code zremove
zantu /e > ZNOEMS.TXT
call code znoems
zantu /u
zantu /d($1:\\) > ZFULL.TXT
call code zfull
zantu /u
tolvak /u > TREMOVE.TXT
call code tremove
apitest /l$startup_install_kb
apitest /f > FINSTALL.TXT
zantu /h > ZNOMEM.TXT
call code znomem
zantu /s /d(c:\\) > ZSD.TXT
call code zsd
apitest /f > FSD.TXT
zantu /u > ZSDU.TXT
call code zsdu
apitest /f > FSDU.TXT
zantu /s /d(c:\\)
apitest /l$startup_remove_kb
apitest /f > FREMOVE.TXT
zantu /u > ZSMALLU.TXT
call code zsmallu
EOF
}

# startup_hooked_commands: ZANTU /U after a program loaded later hooked INT 16h
# over ZANTU's hook (APITEST /H), which stays: the last thing of a session.
startup_hooked_commands() {
  cat <<'EOF'
zantu /s /d(c:\)
apitest /h
zantu /u > ZHOOKED.TXT
call code zhooked
EOF
}

# startup_check DIR: the files the session wrote, copied to DIR.
startup_check() {
  local dir=$1
  startup_file() { tr -d '\r' <"$dir/$1" 2>/dev/null | sed 's/ *$//'; }
  startup_expect() {
    local got
    got=$(startup_file "$1")
    if [ "$got" != "$2" ]; then
      fail "$1:"
      diff <(echo "$2") <(echo "$got") | sed 's/^/    /'
    fi
  }
  local banner="ZANTU (version 1.0)
Pop-up file manager that gives every file its own note."
  local activate="Type <Ctrl-Space> to activate."
  startup_expect CODES.TXT "zhelp exit 0
thelp exit 0
znotres exit 3
tnotres exit 3
tinst exit 0
tagain exit 1
znodir exit 0
zagain exit 1
tblocked exit 2
zremove exit 0
znoems exit 0
zfull exit 0
tremove exit 0
znomem exit 4
zsd exit 0
zsdu exit 0
zsmallu exit 0
zhooked exit 2"
  [ "$(startup_file ZHELP.TXT | head -n 1)" = \
    "ZANTU (version 1.0): a pop-up file manager that gives every file a note." ] ||
    fail "ZHELP.TXT: $(startup_file ZHELP.TXT | head -n 1)"
  [ "$(startup_file ZHELP.TXT | wc -l)" -eq 15 ] ||
    fail "ZHELP.TXT has $(startup_file ZHELP.TXT | wc -l) lines"
  [ "$(startup_file THELP.TXT | head -n 1)" = \
    "TOLVAK (version 1.0): types one keystroke macro of up to 127 characters." ] ||
    fail "THELP.TXT: $(startup_file THELP.TXT | head -n 1)"
  startup_expect ZNOTRES.TXT "ZANTU is not resident."
  startup_expect TNOTRES.TXT "TOLVAK is not resident."
  startup_expect TAGAIN.TXT "TOLVAK is already installed."
  startup_expect ZNODIR.TXT "$banner
ZANTU stays resident whole: no such directory.
$activate"
  startup_expect ZAGAIN.TXT "ZANTU is already installed. Ignored attempt to reinstall"
  startup_expect TBLOCKED.TXT \
    "TOLVAK cannot be removed: a program loaded after it uses the keyboard service."
  startup_expect ZREMOVE.TXT ""
  startup_expect ZNOEMS.TXT "$banner
ZANTU stays resident whole: no EMS.
$activate"
  startup_expect ZFULL.TXT "$banner
ZANTU stays resident whole: the drive is full.
$activate"
  startup_expect TREMOVE.TXT ""
  startup_expect ZNOMEM.TXT "Not enough memory for ZANTU."
  startup_expect ZSD.TXT "$banner
$activate"
  startup_expect ZSDU.TXT ""
  startup_expect ZSMALLU.TXT ""
  startup_expect ZHOOKED.TXT "Deinstallation failed, reboot now!
First remove APITEST, loaded after ZANTU, then type ZANTU /U again."

  startup_free() { startup_file "$1" | sed -n 's/^free paragraphs //p'; }
  local little resident after small
  little=$(startup_free FINSTALL.TXT)
  resident=$(startup_free FSD.TXT)
  after=$(startup_free FSDU.TXT)
  small=$(startup_free FREMOVE.TXT)
  if [ -z "$little" ] || [ -z "$resident" ] || [ -z "$after" ] || [ -z "$small" ]; then
    fail "the free memory was not measured"
    return
  fi
  echo "free memory: $((16#$little * 16)) bytes before ZANTU /S /D, $((16#$resident * 16))" \
    "with it, $((16#$after * 16)) after ZANTU /U; $((16#$small * 16)) for the second ZANTU /U"
  local wanted=$((startup_install_kb * 64))
  if [ $((16#$little)) -lt $((wanted - 1)) ] || [ $((16#$little)) -gt $((wanted + 1)) ]; then
    fail "APITEST /L$startup_install_kb left $((16#$little)) paragraphs, not $wanted"
  fi
  [ "$after" = "$little" ] || fail "ZANTU /U did not give back all memory ($little before, $after after)"
  # With that little free, far less than the whole program takes, the second /U still ran.
  [ $((16#$small)) -le $((startup_remove_kb * 64 + 1)) ] ||
    fail "APITEST /L$startup_remove_kb left $((16#$small)) paragraphs"
}
