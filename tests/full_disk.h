// Stand-ins for a full disk in the tests of the writers and of the
// virtual board's state file: a file-size limit (in a forked child, or set
// in a child process; SIGXFSZ ignored, so that growing a file past it fails
// with EFBIG instead of killing the child), and a small tmpfs (root only).
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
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

enum class Way { Tmpfs, FileSizeLimit };

inline const char* name(Way way)
{
    return way == Way::Tmpfs ? "small tmpfs" : "file-size limit";
}

// The error text a full disk of this way gives.
inline std::string error_text(Way way)
{
    return std::strerror(way == Way::Tmpfs ? ENOSPC : EFBIG);
}

// Mounts a tmpfs of `bytes` on `folder`, which must exist. False with the
// reason when it cannot be mounted (not root, or no permission to mount).
inline bool mount_tmpfs(const std::filesystem::path& folder, std::size_t bytes, std::string& why)
{
    if (::geteuid() != 0) {
        why = "mounting a small tmpfs needs root";
        return false;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

inline void unmount(const std::filesystem::path& folder)
{
    ::umount2(folder.c_str(), MNT_DETACH);
}

// In a child process: no file may grow past `bytes`.
inline void limit_file_size(std::size_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace full_disk
