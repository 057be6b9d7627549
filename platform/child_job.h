// The child a program runs on its terminal and the program, as one job of
// the shell that started the program. The child runs in a process group of
// its own, and a shell it is puts its own jobs in groups of theirs; the
// program's shell knows only the program's group. So a stop of the program
// takes the child's groups with it, and nothing of the job runs while that
// shell has the terminal; `fg` brings them back together, the terminal
// given to the group that had it; and a program continued in the
// background never takes the terminal: it stops again, its child's groups
// with it, until its shell brings it to the foreground. Used while the
// program waits for its child (platform/dos_child.cpp).
#pragma once

#include <sys/types.h>
#include <termios.h>

namespace platform {

// Makes `group` the foreground of terminal `tty`, in `modes` when given.
// From a background group this would stop the caller (SIGTTOU), so the
// signal is held off meanwhile. Only calls that a signal handler may make.
void give_terminal(int tty, pid_t group, const termios* modes = nullptr);

// True when no process is left in `group`.
bool group_gone(pid_t group);

// True when `group` belongs to the job: the program's own, the child's
// (`child` is its process id and its group's), or the group of a process
// under the program in the program's session.
bool job_group(pid_t group, pid_t child);

// Stops the job: first the child's group, so that a shell it is does not
// see its own jobs stop, then the groups of the processes under the
// program in its session that still run, each waited for until it has
// stopped; the terminal's modes kept when the job held it. Then the
// program stops too, unless it has the foreground already, and never
// takes the terminal: it stops again until its shell continues it in the
// terminal's foreground, or a parent without job control continues it
// with the terminal still the job's. Then the terminal, in the modes
// kept, goes to the group that held it, or else to the child's; every
// group stopped here is continued, the child's last, so that a shell it
// is finds its jobs running again rather than stopped; and the group given
// the terminal is told to redraw (SIGWINCH).
void stop_job_with_program(pid_t child, int tty);

// After the program was continued, or may have been, by anyone. Found in
// the terminal's foreground (its shell's `fg` after a stop it never saw),
// it gives the child's group the terminal, continues it and tells it to
// redraw. Found in the background, the terminal held by another's group
// (not one of the job's, nor one that has ended), the job stops as above.
// Otherwise nothing changes.
void follow_continue(pid_t child, int tty);

} // namespace platform
