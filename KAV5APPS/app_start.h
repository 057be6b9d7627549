// How the board applications start and start over: the link brought up
// with retries that a key ends, the target program halted, loaded and run,
// and the board reset after a write that failed.
#pragma once

#include "COMMON/msgs.h"

namespace kav5apps {

// Retries the link start-up (Init_Communication with `loops` attempts) until
// it works: true then. False when a key ended the retries (*status 0, the
// user's choice) or when no key can ever come to end them (*status 1).
bool Start_Link(int loops, int* status);

// Writes the link's notice that the start-up said with its messages (the
// virtual board standing in for a missing printer port) on the screen's
// last row, for a program whose screen clears those messages; the cursor
// and colours left as they were; nothing when there is none. For a screen
// that leaves that row free.
void Show_Link_Notice();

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
