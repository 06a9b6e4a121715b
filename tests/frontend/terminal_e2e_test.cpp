// The terminal front end end to end: the built launcher runs in a tmux pane, keys come
// from send-keys, the screen from capture-pane, the terminal's modes from tmux's formats.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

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

  // Starts the launcher in a 100 × 30 pane after a line of the shell's own; the pane stays
  // open after it ends and shows its exit code.
  void start() {
    std::string binary = ZANTU_BINARY;
    std::string command = "cd " + quote((home_ / "c").string()) +
                          " && echo SHELL-BEFORE-ZANTU && HOME=" + quote(home_.string()) +
                          " XDG_STATE_HOME=" + quote((home_ / "state").string()) + " " +
                          quote(binary) + " 2>" + quote((home_ / "stderr.txt").string()) +
                          "; echo ZANTU-EXIT=$?; sleep 600";
    tmux("new-session -d -x 100 -y 30 " + quote(command));
  }

  std::string screen() { return tmux("capture-pane -p"); }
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

  // Starts the launcher and waits for the DOS prompt; skips while the launcher does not run
  // the terminal front end yet.
  bool startAtPrompt() {
    start();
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

  // The terminal as the shell left it: main screen with its text, modes off, cursor shown.
  void expectRestored(const std::string& exitLine) {
    ASSERT_TRUE(waitForText(exitLine)) << screen();
    std::string shown = screen();
    EXPECT_NE(shown.find("SHELL-BEFORE-ZANTU"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("C:\\>"), std::string::npos) << "the PC's screen stayed\n" << shown;
    EXPECT_EQ(format("alternate_on"), "0");
    EXPECT_EQ(format("cursor_flag"), "1");
    EXPECT_EQ(format("mouse_sgr_flag"), "0");
    EXPECT_EQ(format("mouse_any_flag"), "0");
    EXPECT_EQ(format("mouse_standard_flag"), "0");
    EXPECT_EQ(format("keypad_cursor_flag"), "0");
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
  // The launcher is the only child of the pane's shell.
  std::string shellPid = format("pane_pid");
  std::string children =
      testsupport::readWholeFile("/proc/" + shellPid + "/task/" + shellPid + "/children");
  pid_t launcher = static_cast<pid_t>(std::atoi(children.c_str()));
  ASSERT_GT(launcher, 0) << "no child of the pane's shell " << shellPid;
  ASSERT_EQ(::kill(launcher, SIGTERM), 0);
  expectRestored("ZANTU-EXIT=143");
}

TEST_F(TerminalEndToEnd, SmallTerminalShowsAMessageUntilItGrows) {
  START_AT_PROMPT();
  tmux("resize-window -x 60 -y 20");
  ASSERT_TRUE(waitForText("at least 80 x 25")) << screen();
  tmux("resize-window -x 100 -y 30");
  ASSERT_TRUE(waitForText("C:\\>")) << screen();
  EXPECT_EQ(screen().find("at least 80 x 25"), std::string::npos);
}

}  // namespace
