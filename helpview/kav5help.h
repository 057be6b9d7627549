// KAV5HELP, the manual viewer: a menu of help topics shown in the paged
// viewer without a board. Its own topics are the two volumes of application
// notes; the others are the debugger's help texts and the built-in manual.
#pragma once

#include "COMMON/msgs.h"

namespace kav5help {

// The volumes, CR LF lines, NUL-terminated.
const char* Help_Vol1_Text();
const char* Help_Vol2_Text();

// Each shows its volume full width from the top left corner, 39 rows in
// the 43/50-line mode and 25 otherwise, under the banner "ADD_ONS".
common::MSGS Help_Vol1();
common::MSGS Help_Vol2();

// The menu text shown between the topics.
extern const char Menu_Text[];

// The program: applies the switches, shows the menu until the user quits
// and answers the exit status: 0 after "Quit [Y/N]" and Y, 1 when a help
// text could not be saved.
int run(int argc, char** argv);

} // namespace kav5help
