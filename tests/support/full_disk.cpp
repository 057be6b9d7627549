// A full disk for the tests: a file-size limit or a small tmpfs.
#include "support/full_disk.h"

#include "support/temp_folder.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace full_disk {

const char* name(Way way)
{
    return way == Way::Tmpfs ? "small tmpfs" : "file-size limit";
}

std::string error_text(Way way)
{
    // A full tmpfs fails writes with ENOSPC; a file-size limit fails them with EFBIG.
    return std::strerror(way == Way::Tmpfs ? ENOSPC : EFBIG);
}

void limit_file_size(rlim_t bytes, bool kill_at_limit)
{
    // With SIGXFSZ at its default, a write past the limit kills the process; with the signal
    // ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, kill_at_limit ? SIG_DFL : SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

int run_limited(rlim_t bytes, const std::function<int()>& body, bool kill_at_limit)
{
    // Output still buffered at the fork would otherwise be written by both parent and child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A child killed by SIGXFSZ leaves no core file.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        limit_file_size(bytes, kill_at_limit);
        const int result = body();
        std::fflush(nullptr);
        ::_exit(result & 0xFF);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal ends up as 128 plus its number, so a SIGXFSZ kill differs from any normal result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string text_of_limited(rlim_t bytes, const std::function<std::string()>& body)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "";
    // The child sends the body's text through the pipe and answers 1 if the write falls short.
    const int status = run_limited(bytes, [&] {
        ::close(ends[0]);
        const std::string text = body();
        const bool sent = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return sent ? 0 : 1;
    });
    ::close(ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    if (status != 0)
        text += " (the child ended with status " + std::to_string(status) + ")";
    return text;
}

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes)
{
    mount(folder, bytes);
}

SmallDisk::SmallDisk(std::size_t bytes)
{
    // A folder made here is marked as owned so the destructor removes it; if the mount fails it is
    // removed at once, and `path` stays empty.
    const std::filesystem::path folder = test_files::make_temp_folder("kav5_full_");
    if (folder.empty()) {
        why = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    own_folder_ = true;
    if (!mount(folder, bytes))
        ::rmdir(folder.c_str());
}

SmallDisk::~SmallDisk()
{
    // `path` is set only by a successful mount, so a failed one leaves nothing to undo.
    if (path.empty())
        return;
    ::umount2(path.c_str(), MNT_DETACH);
    if (own_folder_)
        ::rmdir(path.c_str());
}

bool SmallDisk::mount(const std::filesystem::path& folder, std::size_t bytes)
{
    if (::geteuid() != 0) {
        why = "mounting a small tmpfs needs root";
        return false;
    }
    // The tmpfs holds at most `bytes` and only its owner may enter it; mounting it needs root, and
    // a failure is reported through `why` instead of thrown.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return false;
    }
    path = folder;
    return true;
}

} // namespace full_disk
