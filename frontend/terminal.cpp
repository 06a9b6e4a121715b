#include "frontend/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <string>

#include "frontend/cell_renderer.h"
#include "frontend/key_parser.h"
#include "frontend/terminal_colours.h"
#include "machine/devices/mouse.h"
#include "machine/devices/screen_reader.h"

namespace frontend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 25, kColumns = 80;
// How long the idle handler waits for the terminal when the program has nothing to do.
constexpr int kPollMilliseconds = 5;
// While the program runs (or waits by polling), the terminal is read at most this often.
constexpr auto kBusyLookInterval = std::chrono::milliseconds(2);
// ESC followed by nothing for this long is the Esc key (else an Alt prefix or a sequence).
constexpr auto kEscapeTimeout = std::chrono::milliseconds(25);
// The screen is compared and drawn at most this often.
constexpr auto kDrawInterval = std::chrono::milliseconds(15);
// A button is down for the program at least this long (a quick click by hand, two timer
// ticks), so that a program that polls the buttons sees a click whose press and release
// came together.
constexpr auto kShortestClick = std::chrono::milliseconds(120);
// Modifier breaks held back for a key the program does not read are sent after this long.
constexpr auto kReleaseTimeout = std::chrono::milliseconds(500);
// Real time the clock catches up with at once at most (after the program ran long).
constexpr uint64_t kMaxCatchUpMicroseconds = 5'000'000;
// Keys waiting for the program at most; more (a huge paste) are dropped with a bell.
constexpr size_t kMaxPendingStrokes = 4096;

// Switch on: alternate screen (saves the cursor), SGR mouse with buttons and motion.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[H\x1b[2J\x1b[?1000h\x1b[?1003h\x1b[?1006h";
// The kitty keyboard protocol query followed by a primary device attributes query: a
// terminal without the protocol answers only the second.
constexpr char kKittyQuery[] = "\x1b[?u\x1b[c";
// Kitty flags asked for: disambiguate (1), report event types (2), report all keys (8).
constexpr char kKittyPush[] = "\x1b[>11u";
constexpr char kKittyPop[] = "\x1b[<u";
// Switch off: mouse modes, colours, cursor shape and visibility, alternate screen (which
// brings back the shell's screen and cursor).
constexpr char kLeaveSequence[] =
    "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";

// What the signal handlers need to restore the terminal: set up before raw mode is entered.
struct SavedTerminal {
  termios attributes{};
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t kittyPushed = 0;
};
SavedTerminal gSaved;
volatile sig_atomic_t gResized = 0;
// Set when the process goes on after a stop: the terminal is taken again and redrawn.
volatile sig_atomic_t gContinued = 0;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kOtherSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction gOldActions[std::size(kEndSignals) + std::size(kOtherSignals)];

void writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return;  // the terminal is gone: nothing more to show
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// Async-signal-safe: only write and tcsetattr.
void restoreTerminal() {
  if (!gSaved.active) return;
  gSaved.active = 0;
  if (gSaved.kittyPushed) writeAll(kKittyPop, sizeof kKittyPop - 1);
  gSaved.kittyPushed = 0;
  writeAll(kLeaveSequence, sizeof kLeaveSequence - 1);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved.attributes);
}

void onEndSignal(int number) {
  restoreTerminal();
  ::signal(number, SIG_DFL);
  ::raise(number);
}

void onResize(int) {
  gResized = 1;
}

// A stop from job control (Ctrl+Z is a key for DOS, so it comes from outside): the terminal
// is given back as on exit, then the process stops; it goes on here after SIGCONT.
void onStop(int number) {
  int savedErrno = errno;
  restoreTerminal();
  struct sigaction stopNow {};
  struct sigaction ours {};
  stopNow.sa_handler = SIG_DFL;
  sigemptyset(&stopNow.sa_mask);
  ::sigaction(number, &stopNow, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(number);
  ::sigaction(number, &ours, nullptr);
  gContinued = 1;
  errno = savedErrno;
}

void onContinue(int) {
  gContinued = 1;
}

void installSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onEndSignal;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    ::sigaction(kEndSignals[i], &action, &gOldActions[i]);
  }
  void (*const handlers[])(int) = {onResize, onStop, onContinue};
  for (size_t i = 0; i < std::size(kOtherSignals); ++i) {
    action.sa_handler = handlers[i];
    ::sigaction(kOtherSignals[i], &action, &gOldActions[std::size(kEndSignals) + i]);
  }
}

void restoreSignals() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    ::sigaction(kEndSignals[i], &gOldActions[i], nullptr);
  }
  for (size_t i = 0; i < std::size(kOtherSignals); ++i) {
    ::sigaction(kOtherSignals[i], &gOldActions[std::size(kEndSignals) + i], nullptr);
  }
}

// The user pressed the host key: unwinds out of the running programs.
struct HostKeyPressed {};

class TerminalSession {
 public:
  explicit TerminalSession(machine::Pc& pc) : pc_(pc) {
    if (pc_.mouse) pointer_.emplace(*pc_.mouse);
  }

  void enter() {
    gSaved.attributes = termios{};
    if (::tcgetattr(STDIN_FILENO, &gSaved.attributes) != 0) {
      throw machine::Fault(std::string("the terminal's settings cannot be read: ") +
                           std::strerror(errno));
    }
    installSignals();
    raw_ = gSaved.attributes;
    // Every byte as it comes: no echo, no line editing, Ctrl+C/Ctrl+Z/Ctrl+\ and Ctrl+S/Q as
    // keys, CR not turned into LF; output untouched (the renderer positions everything).
    raw_.c_iflag &= static_cast<tcflag_t>(~(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON));
    raw_.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw_.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
    raw_.c_cflag |= CS8;
    raw_.c_cc[VMIN] = 0;
    raw_.c_cc[VTIME] = 0;
    gSaved.active = 1;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_) != 0) {
      int error = errno;
      gSaved.active = 0;
      restoreSignals();
      throw machine::Fault(std::string("the terminal cannot be put in raw mode: ") +
                           std::strerror(error));
    }
    writeAll(kEnterSequence, sizeof kEnterSequence - 1);
    writeAll(kKittyQuery, sizeof kKittyQuery - 1);
    render_.colours = terminalColourMode();
    startReal_ = Clock::now();
    offset_ = static_cast<int64_t>(pc_.machine.now());
    querySize();
    // Here the clock is real time alone: calls cost nothing of their own, and a program
    // that polls in a loop still sees the ticks come at their real rate.
    pc_.machine.setCallCost(0);
    pc_.machine.setIdleHandler([this] { look(true); });
    pc_.machine.setPollHandler([this] {
      if (Clock::now() - lastLook_ >= kBusyLookInterval) look(false);
    });
    pc_.machine.setBeepListener([this](const machine::Beep&) { out_ += '\a'; });
  }

  void leave() {
    pc_.machine.setIdleHandler(nullptr);
    pc_.machine.setPollHandler(nullptr);
    pc_.machine.setBeepListener(nullptr);
    pc_.machine.setCallCost(machine::Machine::kCallMicroseconds);
    flushOutput();
    restoreTerminal();
    restoreSignals();
  }

 private:
  // Reads the terminal and shows the screen. idle: the program waits for a key and finds
  // none, so the next key may go to it and the wait may sleep; else it is running or polls
  // the mouse, the ports or the clock: the input is read (the host key, the mouse and
  // resizes take effect at once) and keys wait for the program to ask.
  void look(bool idle) {
    Clock::time_point now = Clock::now();
    lastLook_ = now;
    if (gContinued) takeTerminalAgain();
    followRealTime(now);
    if (idle) feedMachine(now);
    bool waiting = pc_.machine.scanCodesPending() || !strokes_.empty() || !releases_.empty();
    readInput(idle && !waiting ? kPollMilliseconds : 0);
    now = Clock::now();
    if (!parserRest_.empty() && now - restSince_ >= kEscapeTimeout) {
      handle(parseTerminalInput(parserRest_, true));
    }
    if (idle) feedMachine(now);
    releaseShortClicks(now);
    if (gResized || now - lastDraw_ >= kDrawInterval) draw(now);
    flushOutput();
  }

  // After a stop: raw mode, the alternate screen, the mouse and the keyboard protocol as
  // before, and the whole screen drawn anew.
  void takeTerminalAgain() {
    gContinued = 0;
    gSaved.active = 1;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw_);
    out_ += kEnterSequence;
    if (kitty_) {
      out_ += kKittyPush;
      gSaved.kittyPushed = 1;
    }
    gResized = 1;  // the size may have changed meanwhile; the next draw draws everything
  }

  // The machine's clock follows real time from where it is: time the PC spends at once (a
  // diskette operation, a beep) moves it on and real time goes on from there, so the clock
  // neither goes back nor stands still, and a busy loop on the tick count ends.
  void followRealTime(Clock::time_point now) {
    auto real = std::chrono::duration_cast<std::chrono::microseconds>(now - startReal_).count();
    int64_t target = static_cast<int64_t>(real) + offset_;
    auto current = static_cast<int64_t>(pc_.machine.now());
    if (target <= current) {
      offset_ += current - target;
      return;
    }
    auto behind = static_cast<uint64_t>(target - current);
    uint64_t step = std::min(behind, kMaxCatchUpMicroseconds);
    pc_.machine.spend(step);
    offset_ -= static_cast<int64_t>(behind - step);  // a long stall is skipped, not replayed
  }

  // One key at a time, as a user types: the next key goes when the program has read the
  // last one and looked again (a program that empties the buffer before it waits does not
  // throw it away); modifier breaks go at the look after the key.
  void feedMachine(Clock::time_point now) {
    bool busy = pc_.machine.scanCodesPending() || !pc_.keyboard->bufferEmpty();
    if (!releases_.empty()) {
      if (busy && now - releasesSince_ < kReleaseTimeout) return;
      if (pc_.machine.scanCodesPending()) return;
      for (uint8_t code : releases_) pc_.machine.pushScanCode(code);
      releases_.clear();
      looked_ = false;
      return;
    }
    if (busy || strokes_.empty()) {
      looked_ = false;
      return;
    }
    if (!looked_) {
      looked_ = true;
      return;
    }
    looked_ = false;
    KeyStrokes stroke = std::move(strokes_.front());
    strokes_.pop_front();
    for (uint8_t code : stroke.codes) pc_.machine.pushScanCode(code);
    releases_ = std::move(stroke.releases);
    releasesSince_ = now;
  }

  void readInput(int timeoutMilliseconds) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&in, 1, timeoutMilliseconds);
    if (ready <= 0) return;  // nothing, or a signal (a resize) woke us
    if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      if (!(in.revents & POLLIN)) throw machine::Fault("the terminal was closed");
    }
    char buffer[4096];
    ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count == 0) throw machine::Fault("the terminal was closed");
    if (count < 0) return;
    parserRest_.append(buffer, static_cast<size_t>(count));
    restSince_ = Clock::now();
    handle(parseTerminalInput(parserRest_, false));
  }

  void handle(ParsedInput parsed) {
    parserRest_ = std::move(parsed.rest);
    for (const TerminalEvent& event : parsed.events) {
      switch (event.kind) {
        case TerminalEvent::Kind::HostKey:
          throw HostKeyPressed{};
        case TerminalEvent::Kind::KittyFlags:
          if (!kittyKnown_) {
            out_ += kKittyPush;
            gSaved.kittyPushed = 1;
            kitty_ = true;
          }
          kittyKnown_ = true;
          break;
        case TerminalEvent::Kind::DeviceAttributes:
          kittyKnown_ = true;
          break;
        case TerminalEvent::Kind::Mouse:
          mouse(event);
          break;
        default: {
          std::optional<KeyStrokes> strokes = keyStrokesFor(event, held_, !kitty_);
          if (!strokes) break;
          if (strokes_.size() >= kMaxPendingStrokes) {
            out_ += '\a';
            break;
          }
          strokes_.push_back(std::move(*strokes));
          break;
        }
      }
    }
  }

  // Mouse reports through the host pointer (the driver's pointer follows it cell for cell
  // while shown, else moves by as much). A button released before it was down for
  // kShortestClick stays down for the program until then.
  void mouse(const TerminalEvent& event) {
    if (!pointer_) return;
    if (event.button == TerminalEvent::kWheelUp || event.button == TerminalEvent::kWheelDown) {
      if (event.press) pointer_->wheel(event.button == TerminalEvent::kWheelUp ? -1 : 1);
      return;
    }
    pointer_->moveToCell(event.column, event.row);
    if (event.motion || event.button > TerminalEvent::kRight) return;
    machine::HostPointer::Button button =
        event.button == TerminalEvent::kLeft    ? machine::HostPointer::kLeft
        : event.button == TerminalEvent::kRight ? machine::HostPointer::kRight
                                                : machine::HostPointer::kMiddle;
    Clock::time_point now = Clock::now();
    if (event.press) {
      pressedAt_[button] = now;
      heldForClick_[button] = false;
      pointer_->setButton(button, true);
    } else if (now - pressedAt_[button] < kShortestClick) {
      heldForClick_[button] = true;
    } else {
      pointer_->setButton(button, false);
    }
  }

  // Releases held back for a short click go once the button was down long enough.
  void releaseShortClicks(Clock::time_point now) {
    if (!pointer_) return;
    for (machine::HostPointer::Button button :
         {machine::HostPointer::kLeft, machine::HostPointer::kRight,
          machine::HostPointer::kMiddle}) {
      if (heldForClick_[button] && now - pressedAt_[button] >= kShortestClick) {
        heldForClick_[button] = false;
        pointer_->setButton(button, false);
      }
    }
  }

  void querySize() {
    winsize size{};
    gResized = 0;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns_ = size.ws_col;
      rows_ = size.ws_row;
    } else {
      columns_ = kColumns;
      rows_ = kRows;
    }
  }

  void showMessage(const std::string& message) {
    if (message == shownMessage_) return;
    shownMessage_ = message;
    shown_.reset();
    out_ += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    // Broken into lines that fit the terminal.
    size_t width = static_cast<size_t>(std::max(columns_, 10));
    size_t position = 0;
    int line = 1;
    while (position < message.size() && line <= rows_) {
      size_t length = std::min(width, message.size() - position);
      if (position + length < message.size()) {
        size_t blank = message.rfind(' ', position + length);
        if (blank != std::string::npos && blank > position) length = blank - position;
      }
      out_ += "\x1b[" + std::to_string(line) + ";1H" + message.substr(position, length);
      position += length;
      while (position < message.size() && message[position] == ' ') ++position;
      ++line;
    }
  }

  void draw(Clock::time_point now) {
    lastDraw_ = now;
    if (gResized) {
      querySize();
      shown_.reset();
      shownMessage_.clear();
    }
    machine::ScreenView view =
        machine::readScreen(pc_.machine.memory(), pc_.video->herculesGraphics());
    // At least 80 × 25 always, and the rows of a taller text mode (43 or 50 lines).
    int needRows = std::max(kRows, view.rows);
    if (columns_ < kColumns || rows_ < needRows) {
      showMessage("The PC's screen needs a terminal of at least 80 x " + std::to_string(needRows) +
                  "; this one is " + std::to_string(columns_) + " x " + std::to_string(rows_) +
                  ". Enlarge it to go on (Ctrl+] leaves).");
      return;
    }
    if (!view.textMode) {
      showMessage("The PC is in a graphics mode; this terminal shows its text modes only.");
      return;
    }
    if (shown_ && (shown_->rows != view.rows || shown_->columns != view.columns)) shown_.reset();
    if (!shown_) {
      out_ += "\x1b[0m\x1b[H\x1b[2J";  // the rest of a larger terminal stays blank
      shownMessage_.clear();
    }
    out_ += renderScreen(shown_ ? &*shown_ : nullptr, view, render_);
    shown_ = std::move(view);
  }

  void flushOutput() {
    if (out_.empty()) return;
    writeAll(out_.data(), out_.size());
    out_.clear();
  }

  machine::Pc& pc_;
  termios raw_{};
  RenderOptions render_;
  std::string out_;
  std::string parserRest_;
  Clock::time_point restSince_{}, startReal_{}, lastDraw_{}, releasesSince_{}, lastLook_{};
  int64_t offset_ = 0;  // virtual minus real time, in microseconds
  std::deque<KeyStrokes> strokes_;
  std::vector<uint8_t> releases_;
  bool looked_ = false;
  HeldModifiers held_;
  bool kitty_ = false, kittyKnown_ = false;
  std::optional<machine::HostPointer> pointer_;  // with the PC's mouse
  std::array<bool, 3> heldForClick_{};           // released in the terminal, down for the program
  std::array<Clock::time_point, 3> pressedAt_{};
  int columns_ = kColumns, rows_ = kRows;
  std::optional<machine::ScreenView> shown_;
  std::string shownMessage_;
};

}  // namespace

int runTerminal(machine::Pc& pc, std::function<void()> boot) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::cerr << "zantu: the screen needs a terminal (standard input and output); use "
                 "--script FILE to run without one\n";
    return kTerminalNotATerminal;
  }
  TerminalSession session(pc);
  session.enter();
  try {
    boot();
  } catch (const HostKeyPressed&) {
    session.leave();
    return kTerminalHostKey;
  } catch (...) {
    session.leave();
    throw;
  }
  session.leave();
  return kTerminalEnded;
}

}  // namespace frontend
