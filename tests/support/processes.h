// Processes to point at in tests of "is this process gone": one that has
// ended and been collected, one that lives as long as the object, one that
// has ended but waits for its parent.
#pragma once

#include <sys/types.h>

namespace test_processes {

// A process that has ended and been waited for: no process has its id
// (until the system gives it out again, long after).
pid_t ended_process();

// A child that lives as long as the object.
struct LiveProcess {
    pid_t pid = -1;

    LiveProcess();
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

private:
    int wake_ = -1; // closed, it lets the child end
};

// A child that has ended and stays uncollected (a zombie) as long as the
// object.
struct UncollectedProcess {
    pid_t pid = -1;

    UncollectedProcess();
    ~UncollectedProcess();
    UncollectedProcess(const UncollectedProcess&) = delete;
    UncollectedProcess& operator=(const UncollectedProcess&) = delete;
};

} // namespace test_processes
