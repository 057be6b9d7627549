// A full disk for a test, made one of two ways: a small tmpfs mounted on a
// folder (root only), or a limit on the size of the files that a child
// process writes (with SIGXFSZ ignored, so that growing a file past it fails
// with EFBIG instead of killing the child).
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace full_disk {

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
