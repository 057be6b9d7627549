// Inside the file commands: the handlers each source file gives to the
// dispatcher in filecmd.cpp, and the helpers they share.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace debugger::filecmd {

common::MSGS save_dump();                        // SAVE (save_dump.cpp)
common::MSGS dos_command();                      // DOS (outside_programs.cpp)
common::MSGS edit_command();                     // EDIT
common::MSGS kav5a_command();                    // KAV5A
common::MSGS mem_to_file(int code);              // MEM2HEX, MEM2COFF (filecmd.cpp)


// Halts the target and gives its context the defaults a fresh program
// starts from, then lets it run and halts it again: NO_ERR, or the code of
// the first transfer after the halts that failed.
common::MSGS load_prestep();

// Why a program could not be started, for the system's reason `error` (an
// errno value): SYS_ERR where memory was short, else EXT_MSG_ERR with a
// text that names the program and the reason ("Can not start /usr/bin/ed:
// No such file or directory").
common::MSGS not_started(int error, const std::string& program);

// Shows text in white on red and reads the key it waits for.
void show_error_and_key(const char* text);

// True when name is the kernel's list file (the last path part, letter
// case ignored), or empty: no program of the user's is loaded.
bool no_program(const std::string& name);

// The words of Last_Cmd after the command word, split at blanks.
std::vector<std::string> typed_words();

} // namespace debugger::filecmd
