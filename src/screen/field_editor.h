// The one-line field editor for every typed value: names, filters, labels. It
// edits the text in place on the screen, refuses the characters DOS does not allow
// in names and protects the dot of a file name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"

namespace zantu {

// Width arguments that select a mode.
constexpr int16_t fieldName = -1;          // 8 columns, a name without extension
constexpr int16_t fieldNameExtension = 0;  // 12 columns, a name with its dot

// Characters no field accepts, and those fields narrower than 24 columns refuse too.
constexpr const char* refusedCharacters = "+-=\\|[];:,<>?()/";
constexpr const char* refusedInNarrowFields = " .*";

// Edits text in the field at (row, col). width selects the mode and is set to the
// field's real width (8 or 12 for the two name modes). Returns the key that ended
// the input: Enter, Esc, Backspace (first column of a name field), or Up/Down
// (fields wider than 12 and narrower than 40).
int16_t editField(common::Text& text, int16_t row, int16_t col, int16_t& width, uint16_t attr);

}  // namespace zantu
