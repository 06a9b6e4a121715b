#include "frontend/terminal_colours.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>

// Last: the curses and terminfo headers define many short macros.
#include <curses.h>
#include <term.h>

namespace frontend {

namespace {

bool empty(const char* text) {
  return text == nullptr || *text == '\0';
}

// The terminfo entry's number of colours (-1 when it has none), nullopt without an entry.
std::optional<int> terminfoColours(const char* term) {
  if (empty(term)) return std::nullopt;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return std::nullopt;
  int colours = tigetnum("colors");
  del_curterm(cur_term);
  return colours;
}

ColourMode chooseColourMode(const char* term, const char* colorTerm, const char* noColor,
                            std::optional<int> terminfoColours) {
  if (!empty(noColor)) return ColourMode::Monochrome;
  if (empty(term) || std::string_view(term) == "dumb") return ColourMode::Monochrome;
  if (terminfoColours && *terminfoColours < 8) return ColourMode::Monochrome;
  if (!empty(colorTerm) &&
      (std::string_view(colorTerm) == "truecolor" || std::string_view(colorTerm) == "24bit")) {
    return ColourMode::TrueColour;
  }
  return ColourMode::Ansi16;
}

}  // namespace

ColourMode terminalColourMode() {
  const char* term = std::getenv("TERM");
  return chooseColourMode(term, std::getenv("COLORTERM"), std::getenv("NO_COLOR"),
                          terminfoColours(term));
}

}  // namespace frontend
