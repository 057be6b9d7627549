// Board programs in processes of their own, for tests of what one program
// leaves the next on the shared virtual board: a forked child that opens the
// state file as a program does and ends with what its work answers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace test_board {

// Forks a child that starts from the modules' initial state, opens the
// shared board of `state_path` (a K51) and ends with the status `work`
// answers; 90 when the state file cannot be opened. The parent gets the
// child's id at once.
pid_t spawn_board_program(const std::string& state_path, const std::function<int()>& work);

// Waits for the child: its exit status, or 128 + the signal that ended it.
int exit_code(pid_t pid);

} // namespace test_board
