// The processes started under a program, however deep and in whatever
// process group or session their shell put them: the program is their
// subreaper, so that an orphaned job comes to it rather than to init. It
// reaps those that end. As it ends, those that still hold its terminal are
// hung up and killed when they stay; ended by a signal it also ends its
// running child so, and hangs up every orphan, as a closing terminal hangs
// up its jobs. What let the terminal go and shrugs off a hang-up runs on.
#pragma once

#include "platform/processes.h"

#include <vector>

namespace platform {

// Makes the program the subreaper of whatever its children start, reaps
// the adopted processes as they end from then on, and has the program's
// normal end hang up those that still hold its terminal (standard output
// or error on it): they are waited for, a while, and killed when they
// stay. Those that let the terminal go (nohup, output sent elsewhere) run
// on. Once for the process; called before its first child starts.
void adopt_descendants();

// The child the caller starts and waits for itself (0: none): the reaping
// leaves it to the caller.
void descendants_own_child(int pid);

// Reaps the adopted processes that have ended.
void reap_adopted();

// Every process under the program, however deep, as one scan of the
// system's processes lists them (one that starts or ends meanwhile may be
// missed).
std::vector<ProcessStat> processes_under_program();

// Ends the processes started under the program, as the program ends by a
// signal: the process group `group` (the running child's, 0 for none) and
// each adopted orphan are hung up (SIGHUP, which a shell passes on to its
// jobs, and SIGCONT for a stopped one), and the group is also sent
// `signal` (0: none), so that what shrugs off a hang-up can end in its own
// way when the program is ended otherwise. The group and the orphans that
// hold the program's terminal are waited for two seconds and killed when
// they stay; orphans that let the terminal go (nohup, a daemon, output
// sent elsewhere) run on, as they would when the terminal closed. The
// program's children that have ended are reaped once all is done, so that
// none of the ids signalled meanwhile (the group's among them, its leader
// being the program's child) is given to another process before. Only
// calls a signal handler may make.
void end_descendants(int group, int signal);

} // namespace platform
