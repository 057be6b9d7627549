// Stand-ins for a full disk in the tests of the writers: a file-size limit
// in a forked child (no privileges needed), and a small tmpfs (root only).
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace full_disk {

// Runs `body` in a forked child whose files cannot grow past `bytes`. A
// write beyond the limit fails (EFBIG), as on a full disk; with
// `kill_at_limit` it kills the child instead (SIGXFSZ), as a program killed
// halfway through a file. Answers what `body` returned (0-255), or 128 +
// the signal that ended the child.
inline int run_limited(rlim_t bytes, const std::function<int()>& body, bool kill_at_limit = false)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, kill_at_limit ? SIG_DFL : SIG_IGN);
        const int result = body();
        std::fflush(nullptr);
        ::_exit(result & 0xFF);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A tmpfs of `kib` KiB mounted on a fresh folder, unmounted and removed
// with the object. `path` is empty, and `why` says why, when it cannot be
// mounted (only root may mount).
struct SmallDisk {
    std::filesystem::path path;
    std::string why;

    explicit SmallDisk(int kib = 64)
    {
        if (::geteuid() != 0) {
            why = "mounting a small tmpfs needs root";
            return;
        }
        char tmpl[] = "/tmp/kav5_full_XXXXXX";
        if (!::mkdtemp(tmpl)) {
            why = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (::mount("tmpfs", tmpl, "tmpfs", 0, options.c_str()) != 0) {
            why = std::string("mount tmpfs: ") + std::strerror(errno);
            ::rmdir(tmpl);
            return;
        }
        path = tmpl;
    }

    ~SmallDisk()
    {
        if (path.empty())
            return;
        ::umount2(path.c_str(), MNT_DETACH);
        ::rmdir(path.c_str());
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
};

} // namespace full_disk
