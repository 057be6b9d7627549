// The debugger's information boxes: the environment box (Shift+F2) and the
// symbol table browser with its listing file (SYMBOLS).
#pragma once

#include "COMMON/msgs.h"

#include <string>

namespace debugger {

// The environment text, CR LF lines.
std::string Environment_Text();

// Shows the environment text in a 60x20 box; the viewer's result.
common::MSGS Show_Environment();

// The symbol browser; NO_ERR, or OPEN_ERR when the listing file cannot be
// created.
common::MSGS Show_Symbols();

// The listing file S writes.
inline constexpr const char* SYMBOL_LISTING = "KAV5SYMB.LST";

// One row of the browser for symbol row i in display mode 0, 1 or 2; a
// label's word is read from the target in modes 1 and 2.
std::string Symbol_Row(int i, int mode);

} // namespace debugger
