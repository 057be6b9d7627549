// How the board applications start and start over: the link brought up
// with retries that a key ends, the target program halted, loaded and run,
// and the board reset after a write that failed.
#pragma once

#include "COMMON/msgs.h"

namespace kav5apps {

// Retries the link start-up (Init_Communication with `loops` attempts) until
// it works: true then. False when a key ended the retries (*status 0, the
// user's choice) or when no key can ever come to end them (*status 1). The
// link's notice (the virtual board standing in for a missing printer port)
// is said with the start-up's messages and kept for the program's screen,
// which may clear them (Show_Link_Notice).
bool Start_Link(int loops, int* status);

// Before a link start-up: says the link's notice with the start-up's
// messages and keeps it for Show_Link_Notice (Start_Link does this itself).
void Keep_Link_Notice();

// Writes the notice the link start-up kept on the screen's last row, the
// cursor and colours left as they were; nothing when there is none.
void Show_Link_Notice();

// Forgets the kept notice, for tests.
void reset_app_start();

// Halts the processor and loads the file; runs it when it loaded. The
// load's code.
common::MSGS Halt_Load_Run(const char* file);

// Halt_Load_Run, a failed load saying "<file> <text>\n": false then.
bool Start_Target(const char* file);

// Start_Link, then Start_Target: false when the program ends, with
// *status what it ends with (1 for a target that did not load).
bool Start_Program(int loops, const char* file, int* status);

// Says "<file> <text>\n" for a code on the console.
void Show_Load_Failure(const char* file, common::MSGS rc);

// Says "Communications are being reinitialized" and resets the board, before
// the program starts over.
void Restart_Board();

// Waits for a key, looking every millisecond: false when no key can ever
// come (the key script has ended).
bool Wait_For_Key();

} // namespace kav5apps
