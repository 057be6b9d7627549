// Board programs in processes of their own.
#include "support/board_process.h"

#include "COMMON/reset.h"
#include "platform/console_testing.h"
#include "platform/multiplex.h"
#include "vboard/port_backend.h"
#include "vboard/residency.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace test_board {

pid_t spawn_board_program(const std::string& state_path, const std::function<int()>& work)
{
    // The parent returns the fork result at once. The child resets the module state it copied from
    // the parent, so its work starts as a newly started program would.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    common::reset_common();
    platform::reset_multiplex();
    platform::console_use_headless();
    vboard::StateFile state;
    std::string error;
    if (!vboard::open_state_file(state, vboard::BoardKind::K51, state_path, error))
        ::_exit(90);
    vboard::use_resident_board(state);
    ::_exit(work());
}

int exit_code(pid_t pid)
{
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace test_board
