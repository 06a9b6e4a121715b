// The terminal front end end to end: the built launcher runs in a tmux pane, keys come
// from send-keys, the screen from capture-pane, the terminal's modes from tmux's formats.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_zantu.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(15);

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
  ::pclose(pipe);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A line of capture-pane -e: for each character, whether it is shown in reverse video.
std::vector<bool> reverseByCell(const std::string& line) {
  static const std::regex sgr("^\x1b\\[([0-9;]*)m");
  std::vector<bool> cells;
  bool reverse = false;
  for (size_t at = 0; at < line.size();) {
    std::smatch match;
    std::string rest = line.substr(at);
    if (std::regex_search(rest, match, sgr)) {
      std::istringstream codes(match[1].str());
      for (std::string code; std::getline(codes, code, ';');) {
        if (code == "7") reverse = true;
        if (code == "0" || code == "27" || code.empty()) reverse = false;
      }
      at += static_cast<size_t>(match.length(0));
      continue;
    }
    if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) cells.push_back(reverse);
    ++at;
  }
  return cells;
}

// Whether a capture sets any colour (foreground, background, 256 or 24-bit).
bool setsColours(const std::string& capture) {
  static const std::regex colour("\x1b\\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])[;m]");
  return std::regex_search(capture, colour);
}

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    home_ = testsupport::makeTempFolder("zantu-terminal-");
    std::filesystem::create_directories(home_ / "state");
    std::filesystem::create_directories(home_ / "c");
    std::ofstream(home_ / "c" / "readme.txt") << "hello\r\n";
    socket_ = "zantu-e2e-" + std::to_string(::getpid()) + "-" + home_.filename().string();
  }

  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server");
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

  std::string tmux(const std::string& arguments) {
    return shell("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
  }

  // The command line that starts the launcher after a line of the shell's own.
  // environment: more VARIABLE=value words.
  std::string launchCommand(const std::string& environment) {
    return "cd " + quote((home_ / "c").string()) +
           " && echo SHELL-BEFORE-ZANTU && HOME=" + quote(home_.string()) +
           " XDG_STATE_HOME=" + quote((home_ / "state").string()) + " " + environment + " " +
           quote(ZANTU_BINARY) + " 2>" + quote((home_ / "stderr.txt").string());
  }

  // Starts the launcher in a 100 × 30 pane; the pane stays open after it ends and shows its
  // exit code.
  void start(const std::string& environment = "") {
    tmux("new-session -d -x 100 -y 30 " +
         quote(launchCommand(environment) + "; echo ZANTU-EXIT=$?; sleep 600"));
  }

  // Starts it from a shell with job control that leaves the terminal's settings alone: when
  // the launcher stops, the shell says so and reads a line; then it brings the launcher back
  // to the foreground.
  void startUnderJobControl() {
    tmux("new-session -d -x 100 -y 30 " +
         quote("sh -c " + quote("set -m; " + launchCommand("") +
                                "; echo ZANTU-STOPPED; read line; fg; echo ZANTU-EXIT=$?; "
                                "sleep 600")));
  }

  std::string screen() { return tmux("capture-pane -p"); }
  // The screen with its attributes as escape sequences.
  std::string screenWithAttributes() { return tmux("capture-pane -p -e"); }

  // Bytes as the terminal would send them (mouse reports, for example).
  void sendBytes(const std::string& bytes) {
    std::string hex;
    char digits[4];
    for (unsigned char byte : bytes) {
      std::snprintf(digits, sizeof digits, " %02x", byte);
      hex += digits;
    }
    tmux("send-keys -H" + hex);
  }

  // The launcher: the only child of the pane's shell.
  pid_t launcherPid() {
    std::string shellPid = format("pane_pid");
    std::string children =
        testsupport::readWholeFile("/proc/" + shellPid + "/task/" + shellPid + "/children");
    return static_cast<pid_t>(std::atoi(children.c_str()));
  }

  // The line discipline's settings of the pane's terminal, as stty shows them.
  std::string terminalSettings() { return shell("stty -a -F " + quote(format("pane_tty"))); }
  static bool cooked(const std::string& settings) {
    return settings.find(" icanon") != std::string::npos &&
           settings.find(" echo ") != std::string::npos;
  }
  std::string format(const std::string& name) {
    std::string value = tmux("display-message -p " + quote("#{" + name + "}"));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }

  // Polls the pane until check holds or the deadline passes.
  bool waitFor(const std::function<bool(const std::string&)>& check) {
    Clock::time_point end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
      if (check(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check(screen());
  }
  bool waitForText(const std::string& text) {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  // Waits for the DOS prompt of the launcher just started.
  bool atPrompt() {
    bool prompt = waitFor([](const std::string& s) {
      return s.find("C:\\>") != std::string::npos || s.find("ZANTU-EXIT=") != std::string::npos;
    });
    std::string shown = screen();
    if (shown.find("C:\\>") == std::string::npos) {
      std::string err = testsupport::readWholeFile(home_ / "stderr.txt");
      if (shown.find("ZANTU-EXIT=") != std::string::npos &&
          err.find("not available") != std::string::npos) {
        return false;
      }
      ADD_FAILURE() << "no DOS prompt in the terminal (" << (prompt ? "ended" : "timed out")
                    << "); stderr: " << err << "\n"
                    << shown;
      return false;
    }
    return true;
  }
  bool startAtPrompt(const std::string& environment = "") {
    start(environment);
    return atPrompt();
  }

  // The terminal as the shell left it: main screen with its text, modes off, cursor shown,
  // line editing and echo on.
  void expectRestored(const std::string& exitLine) {
    ASSERT_TRUE(waitForText(exitLine)) << screen();
    expectGivenBack();
  }
  void expectGivenBack() {
    std::string shown = screen();
    EXPECT_NE(shown.find("SHELL-BEFORE-ZANTU"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("C:\\>"), std::string::npos) << "the PC's screen stayed\n" << shown;
    EXPECT_EQ(format("alternate_on"), "0");
    EXPECT_EQ(format("cursor_flag"), "1");
    EXPECT_EQ(format("mouse_sgr_flag"), "0");
    EXPECT_EQ(format("mouse_any_flag"), "0");
    EXPECT_EQ(format("mouse_standard_flag"), "0");
    EXPECT_EQ(format("keypad_cursor_flag"), "0");
    std::string settings = terminalSettings();
    EXPECT_TRUE(cooked(settings)) << settings;
  }

  std::filesystem::path home_;
  std::string socket_;
};

#define START_AT_PROMPT()                                                              \
  do {                                                                                 \
    if (!startAtPrompt()) {                                                            \
      if (HasFailure()) return;                                                        \
      GTEST_SKIP() << "zantu does not run the terminal front end yet (no DOS prompt)"; \
    }                                                                                  \
  } while (false)

TEST_F(TerminalEndToEnd, TypedCommandsRunAtThePrompt) {
  START_AT_PROMPT();
  EXPECT_EQ(format("alternate_on"), "1");
  EXPECT_EQ(format("mouse_sgr_flag"), "1");

  tmux("send-keys -l " + quote("dir"));
  tmux("send-keys Enter");
  ASSERT_TRUE(waitForText("README   TXT")) << screen();

  // Ctrl+C goes to DOS, not to the host: the machine keeps running.
  tmux("send-keys C-c");
  tmux("send-keys -l " + quote("type readme.txt"));
  ASSERT_TRUE(waitForText("C:\\>type readme.txt")) << screen();
  tmux("send-keys Enter");
  ASSERT_TRUE(waitForText("hello")) << screen();
  EXPECT_EQ(screen().find("ZANTU-EXIT="), std::string::npos);
}

TEST_F(TerminalEndToEnd, ExitRestoresTheTerminal) {
  START_AT_PROMPT();
  tmux("send-keys -l exit");
  tmux("send-keys Enter");
  expectRestored("ZANTU-EXIT=0");
}

TEST_F(TerminalEndToEnd, HostKeyLeavesAndRestores) {
  START_AT_PROMPT();
  tmux("send-keys C-]");
  expectRestored("ZANTU-EXIT=130");
}

TEST_F(TerminalEndToEnd, TerminationSignalRestores) {
  START_AT_PROMPT();
  pid_t launcher = launcherPid();
  ASSERT_GT(launcher, 0) << "no child of the pane's shell";
  ASSERT_EQ(::kill(launcher, SIGTERM), 0);
  expectRestored("ZANTU-EXIT=143");
}

// A stop from job control gives the terminal back as on exit; going on in the foreground
// takes it again in raw mode and draws the whole PC screen anew.
TEST_F(TerminalEndToEnd, StopAndContinue) {
  startUnderJobControl();
  ASSERT_TRUE(atPrompt());
  pid_t launcher = launcherPid();
  ASSERT_GT(launcher, 0) << "no child of the pane's shell";
  ASSERT_EQ(::kill(launcher, SIGTSTP), 0);
  ASSERT_TRUE(waitForText("ZANTU-STOPPED")) << screen();
  expectGivenBack();

  tmux("send-keys -l go");  // a line for the shell's read: the terminal edits lines again
  tmux("send-keys Enter");
  ASSERT_TRUE(waitForText("C:\\>")) << screen();
  EXPECT_EQ(format("alternate_on"), "1");
  EXPECT_EQ(format("mouse_sgr_flag"), "1");
  std::string settings = terminalSettings();
  EXPECT_NE(settings.find("-icanon"), std::string::npos) << settings;
  EXPECT_NE(screen().find("Type <Ctrl-Space> to activate."), std::string::npos) << screen();
  tmux("send-keys -l exit");
  tmux("send-keys Enter");
  expectRestored("ZANTU-EXIT=0");
}

// A program that waits by asking the mouse driver (here ZANTU for the button's release after
// a click) still gets the terminal's input: the release, then Esc and the host key.
TEST_F(TerminalEndToEnd, MouseClickInThePopUpLeavesTheKeysWorking) {
  START_AT_PROMPT();
  tmux("send-keys C-Space");
  ASSERT_TRUE(waitForText(" ZANTU ")) << screen();
  // The left button pressed on the tree (Enter) and released at once: the program still
  // sees the click.
  sendBytes("\x1b[<0;20;6M\x1b[<0;20;6m");
  ASSERT_TRUE(waitForText("C:\\*.*")) << screen();
  tmux("send-keys Escape");
  ASSERT_TRUE(waitFor([](const std::string& s) { return s.find("*.*") == std::string::npos; }))
      << screen();
  tmux("send-keys C-]");
  expectRestored("ZANTU-EXIT=130");
}

// The pop-up's tree bar on terminals without colours (or where they are refused) stands out
// as on a monochrome monitor: plain on the frame's reverse video; colour terminals get the
// PC's colours, in 24 bits with the PC's palette where the terminal says it has them.
TEST_F(TerminalEndToEnd, ColoursFollowTheTerminal) {
  struct Case {
    const char* environment;
    bool monochrome;
    const char* colourCode;  // in the capture where colours are shown
  } const cases[] = {
      {"TERM=dumb NO_COLOR= COLORTERM=", true, nullptr},
      {"TERM=vt100 NO_COLOR= COLORTERM=", true, nullptr},
      {"TERM=xterm-256color NO_COLOR=1 COLORTERM=truecolor", true, nullptr},
      {"TERM=xterm-256color NO_COLOR= COLORTERM=", false, "\x1b[44m"},
      {"TERM=xterm-256color NO_COLOR= COLORTERM=truecolor", false, "\x1b[48;2;0;0;170m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    tmux("kill-server");
    socket_ += "x";  // a new server: the old one may still be going away
    if (!startAtPrompt(c.environment)) return;
    tmux("send-keys C-Space");
    ASSERT_TRUE(waitForText("\u2551   C:\\")) << screen();
    std::vector<std::string> plain = lines(screen());
    std::string capture = screenWithAttributes();
    std::vector<std::string> shown = lines(capture);
    size_t row = 0;
    while (row < plain.size() && plain[row].find("\u2551   C:\\") == std::string::npos) ++row;
    ASSERT_LT(row, shown.size());
    std::vector<bool> reverse = reverseByCell(shown[row]);
    ASSERT_GE(reverse.size(), 10u) << shown[row];
    if (c.monochrome) {
      EXPECT_FALSE(setsColours(capture)) << capture;
      EXPECT_TRUE(reverse[2]) << "the frame's border";
      EXPECT_FALSE(reverse[6] || reverse[7] || reverse[8]) << "the bar on C:\\";
      EXPECT_TRUE(reverse[20]) << "the frame's inside";
    } else {
      EXPECT_NE(capture.find(c.colourCode), std::string::npos) << capture;
      EXPECT_EQ(std::count(reverse.begin(), reverse.end(), true), 0);
    }
  }
}

TEST_F(TerminalEndToEnd, SmallTerminalShowsAMessageUntilItGrows) {
  START_AT_PROMPT();
  tmux("resize-window -x 60 -y 20");
  ASSERT_TRUE(waitForText("at least 80 x 25")) << screen();
  tmux("resize-window -x 100 -y 30");
  ASSERT_TRUE(waitForText("C:\\>")) << screen();
  EXPECT_EQ(screen().find("at least 80 x 25"), std::string::npos);
}

// A taller text mode needs as many rows of the terminal; then all of them are shown.
TEST_F(TerminalEndToEnd, FiftyLineModeIsShownWhole) {
  START_AT_PROMPT();
  tmux("send-keys -l " + quote("mode con lines=50"));
  tmux("send-keys Enter");
  ASSERT_TRUE(waitForText("at least 80 x 50")) << screen();
  tmux("resize-window -x 100 -y 52");
  for (int i = 0; i < 6; ++i) {
    tmux("send-keys -l " + quote("ver"));
    tmux("send-keys Enter");
  }
  tmux("send-keys -l " + quote("mode"));
  tmux("send-keys Enter");
  // What the rows past the 25th show is in view.
  ASSERT_TRUE(waitFor([](const std::string& shown) {
    std::vector<std::string> rows;
    std::istringstream lines(shown);
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    return rows.size() > 30 && rows[30].starts_with("Lines=50");
  })) << screen();
}

}  // namespace
