// The system's processes as /proc shows them (see processes.h).
#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// The number at `*text` (a minus sign allowed), `*text` moved past it and
// the blank after it.
long long next_number(const char** text)
{
    const char* p = *text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        n = n * 10 + (*p - '0');
    if (*p == ' ')
        ++p;
    *text = p;
    return negative ? -n : n;
}

// The fields of a stat line after the name: "S PPID PGRP SESSION TTY TPGID
// FLAGS MINFLT CMINFLT MAJFLT CMAJFLT UTIME STIME CUTIME CSTIME PRIORITY
// NICE THREADS ITREALVALUE STARTTIME ...".
constexpr int GROUP_FIELD = 1; // counted from PPID, 0
constexpr int SESSION_FIELD = 2;
constexpr int START_FIELD = 18;

bool parse_stat(const char* text, ProcessStat& out)
{
    // The name may hold blanks and parentheses, so the last ")" ends it.
    const char* p = std::strrchr(text, ')');
    if (!p || p[1] != ' ' || p[2] == '\0' || p[3] != ' ')
        return false;
    out.state = p[2];
    p += 4;
    for (int field = 0; field <= START_FIELD; ++field) {
        if (*p == '\0')
            return false;
        const long long n = next_number(&p);
        if (field == 0)
            out.parent = static_cast<pid_t>(n);
        else if (field == GROUP_FIELD)
            out.group = static_cast<pid_t>(n);
        else if (field == SESSION_FIELD)
            out.session = static_cast<pid_t>(n);
        else if (field == START_FIELD)
            out.start = static_cast<unsigned long long>(n);
    }
    return true;
}

// A descriptor of process `pid`; -1 with errno set when there is none.
int open_process(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool send_through(int fd, int sig)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
#else
    (void)fd;
    (void)sig;
    errno = ENOSYS;
    return false;
#endif
}

} // namespace

void proc_path(char* path, long pid, const char* rest)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0 && count < 24);
    std::memcpy(path, "/proc/", 6);
    path += 6;
    while (count > 0)
        *path++ = digits[--count];
    *path++ = '/';
    std::strcpy(path, rest);
}

bool read_process_stat(long pid, ProcessStat& out)
{
    if (pid <= 0)
        return false;
    char path[32];
    proc_path(path, pid, "stat");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    out = ProcessStat{};
    out.pid = static_cast<pid_t>(pid);
    return parse_stat(text, out);
}

bool process_gone(long pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH; // one of another user (EPERM) lives
    ProcessStat process;
    return read_process_stat(pid, process) && has_ended(process);
}

ProcessScan::ProcessScan() : folder_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ProcessScan::~ProcessScan()
{
    if (folder_ >= 0)
        ::close(folder_);
}

bool ProcessScan::next(ProcessStat& out)
{
    while (folder_ >= 0) {
        if (at_ >= size_) {
            size_ = ::getdents64(folder_, entries_, sizeof entries_);
            at_ = 0;
            if (size_ <= 0)
                return false;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(entries_ + at_);
        at_ += entry->d_reclen;
        long pid = 0;
        const char* c = entry->d_name;
        for (; *c >= '0' && *c <= '9'; ++c)
            pid = pid * 10 + (*c - '0');
        if (*c == '\0' && pid > 0 && read_process_stat(pid, out))
            return true;
    }
    return false;
}

HeldProcess::HeldProcess(const ProcessStat& listed)
{
    // Where the kernel gives no descriptor (too old, or none to spare), the
    // id alone, as long as it names the process listed.
    const int fd = open_process(listed.pid);
    if (fd < 0 && errno == ESRCH)
        return;
    ProcessStat now;
    if (!read_process_stat(listed.pid, now) || now.start != listed.start) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    pid_ = listed.pid;
    fd_ = fd;
}

HeldProcess::~HeldProcess()
{
    if (fd_ >= 0)
        ::close(fd_);
}

HeldProcess::HeldProcess(HeldProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), fd_(std::exchange(other.fd_, -1))
{
}

HeldProcess& HeldProcess::operator=(HeldProcess&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        pid_ = std::exchange(other.pid_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool HeldProcess::signal(int sig) const
{
    if (pid_ <= 0)
        return false;
    return fd_ >= 0 ? send_through(fd_, sig) : ::kill(pid_, sig) == 0;
}

bool HeldProcess::gone() const
{
    if (pid_ <= 0)
        return true;
    if (fd_ < 0)
        return process_gone(pid_);
    pollfd ended{fd_, POLLIN, 0}; // readable once the process has ended
    return ::poll(&ended, 1, 0) == 1;
}

} // namespace platform
