// The built-in manual: its text with the usage header that each program
// writes for itself, the list of common switches, the system's version,
// and the paged viewer that shows any long help text.
#pragma once

#include "COMMON/msgs.h"

#include <cstddef>

namespace common {

extern const float KAV5_rev;         // the system's version, printed "%2.2f"
extern const char St_Sw[];           // the common switches, CR LF lines
extern char* const Hard_Hlp;         // the manual, CR LF lines, NUL-terminated
extern const std::size_t Hard_Hlp_size; // characters including the NUL
constexpr std::size_t HELP_WORK_AREA = 1086; // where the usage header goes

// Writes the usage header into the manual; only the first call acts.
void Edit_Help_Msg(const char* name, const char* own_switches, const char* description);

// The paged viewer and its callers.
MSGS Disp_Menu(const char* banner, const char* body, int X, int W, int Y, int H);
MSGS Help_Menu(const char* banner, const char* body, int X, int W, int Y, int H);
MSGS View_Manual(const char* banner);
MSGS Ext_Help(MSGS code);
void putcharxy(int x, int y, signed char c);

void reset_helptext(); // the manual as built, the usage header not yet written

} // namespace common
