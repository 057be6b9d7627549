// The system's processes as /proc shows them, read with the calls a signal
// handler may make: no allocation, only async-signal-safe system calls.
#pragma once

#include <sys/types.h>

namespace platform {

// "/proc/PID/" followed by `rest`, at `path` (room for 32 characters and
// `rest`).
void proc_path(char* path, long pid, const char* rest);

// What a process's stat file ("/proc/PID/stat") tells of it.
struct ProcessStat {
    pid_t pid = 0;
    char state = 0; // 'R' running, 'S' asleep, 'T' stopped, 'Z' ended, ...
    pid_t parent = 0;
    pid_t group = 0;              // its process group
    pid_t session = 0;            // its session
    unsigned long long start = 0; // when it started, in clock ticks after boot
};

// Process `pid` as its stat file shows it; false when there is none.
bool read_process_stat(long pid, ProcessStat& out);

// True for a process that has ended and waits for its parent to collect
// it, or is being collected.
inline bool has_ended(const ProcessStat& process) { return process.state == 'Z' || process.state == 'X'; }

// True when process `pid` has ended: no process of that number, or one that
// has ended and waits for its parent to collect it.
bool process_gone(long pid);

// Every process of the system in turn:
//     ProcessStat p;
//     for (ProcessScan scan; scan.next(p);) ...
// One that ends meanwhile may be missed, one that starts meanwhile may
// come too.
class ProcessScan {
public:
    ProcessScan();
    ~ProcessScan();
    ProcessScan(const ProcessScan&) = delete;
    ProcessScan& operator=(const ProcessScan&) = delete;

    // The next process; false once all have come.
    bool next(ProcessStat& out);

private:
    int folder_ = -1;               // /proc
    alignas(8) char entries_[4096]; // its entries, read a bufferful at a time
    long size_ = 0, at_ = 0;        // the bufferful's size, and where the next entry is
};

// A process held so that a signal sent through it reaches that process or
// none: the kernel's process descriptor (a pidfd), which no later process
// of the same id answers to; on a kernel without them, its id alone.
class HeldProcess {
public:
    // Holds the process a scan listed while its id still names it (the
    // same start time); holds none when it has gone, or another process
    // has its id.
    explicit HeldProcess(const ProcessStat& listed);
    ~HeldProcess();
    HeldProcess(HeldProcess&& other) noexcept;
    HeldProcess& operator=(HeldProcess&& other) noexcept;

    bool held() const { return pid_ > 0; }

    // Sends `sig`; true when it reached the process.
    bool signal(int sig) const;

    // True once the process has ended, collected or not.
    bool gone() const;

private:
    pid_t pid_ = 0;
    int fd_ = -1; // the process descriptor, -1 for none
};

} // namespace platform
