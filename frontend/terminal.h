// The interactive front end: the machine's 80×25 text screen in the user's terminal,
// driven by the terminal's keyboard and mouse.
//
// The terminal is put in raw mode and switched to its alternate screen; the kitty keyboard
// protocol is asked for (so that Alt pressed alone reaches DOS as the Alt key), SGR mouse
// reports are switched on. Everything is switched back on every way out: the end of the
// programs, the host key, an exception, SIGINT, SIGTERM, SIGHUP; and on SIGTSTP, until
// SIGCONT takes the terminal again and draws the whole screen.
//
// The terminal is read whenever the program waits for a key, and every few milliseconds
// while it runs or waits by polling (the mouse, ports, the clock), so that the mouse, the
// host key and resizes always get through. Colours follow the terminal's capabilities.
//
// Keys: Ctrl+C and Ctrl+Break go to DOS as keys. The host key Ctrl+] ends the session.
// On terminals without the kitty protocol F10 pressed alone is an Alt tap (it opens menus
// that Alt opens), and Alt+letter reaches DOS as Alt down, the letter, Alt up.
#pragma once

#include <functional>

#include "machine/core/pc.h"

namespace frontend {

// Exit codes of runTerminal besides boot's own result (which the launcher keeps itself).
inline constexpr int kTerminalEnded = 0;         // the programs ended (EXIT, end of a session)
inline constexpr int kTerminalHostKey = 130;     // the user left with the host key or a signal
inline constexpr int kTerminalNotATerminal = 1;  // stdin or stdout is not a terminal

// The host key that ends the session at once: Ctrl+] (byte 1Dh).
inline constexpr char kHostKeyByte = 0x1D;

// Runs boot (which runs the programs and returns when the machine's work ends) with the
// terminal as screen, keyboard, mouse, speaker and clock. Returns one of the codes above;
// a machine::Fault or other exception thrown by boot is passed on after the terminal has
// been restored.
int runTerminal(machine::Pc& pc, std::function<void()> boot);

}  // namespace frontend
