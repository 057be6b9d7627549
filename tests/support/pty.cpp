// A pseudo-terminal that a test holds for a program it starts.
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace test_pty {

bool Pty::open(int cols, int rows)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return false;
    slave_name = ::ptsname(master);
    const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ::ioctl(master, TIOCSWINSZ, &size);
    slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return slave >= 0;
}

void Pty::start_reading()
{
    reader_ = std::thread([this] {
        char buf[4096];
        while (!done_) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> g(lock_);
                seen_.append(buf, static_cast<std::size_t>(n));
            }
        }
    });
}

Pty::~Pty()
{
    done_ = true;
    if (reader_.joinable())
        reader_.join();
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
}

bool Pty::shows(const std::string& text)
{
    std::lock_guard<std::mutex> g(lock_);
    return seen_.find(text) != std::string::npos;
}

std::string Pty::seen_so_far()
{
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
}

void Pty::type(const std::string& keys) const
{
    // A key's control sequence comes whole, as a terminal sends it: typed a
    // byte at a time, a slow moment would split it into Esc and text.
    if (keys.size() > 1 && keys[0] == '\x1b') {
        ssize_t n = ::write(master, keys.data(), keys.size());
        (void)n;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    for (char c : keys) {
        ssize_t n = ::write(master, &c, 1);
        (void)n;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace test_pty
