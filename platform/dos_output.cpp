// Output files written whole or not at all: an unnamed temporary file
// (O_TMPFILE) in the folder of the output, linked under a temporary name
// and renamed over the output only when every write and the close went
// through. A file system without unnamed files gets a named temporary file
// from the start. A temporary name holds its writer's process id, so that
// the next writer of the output removes what a killed one left behind.
#include "platform/dos_output.h"

#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

namespace platform {

namespace {

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kSuffixDigits = 6;
constexpr std::size_t kPidDigitsMax = 10;

// A name beside `path` that no file is likely to hold: the output's own
// name, hidden, then the writer's process id and six hex digits from the
// clock: ".NAME.PID.XXXXXX".
std::string temporary_name(const std::string& path)
{
    static unsigned counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^ (++counter * 0x9E3779B9ull);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%ld.%06llx", static_cast<long>(::getpid()), mix & 0xFFFFFFull);
    return folder + "." + base_of(path) + suffix;
}

// The writer's process id when `entry` is a temporary name of the output
// `base` exactly as temporary_name makes them, else 0.
pid_t temporary_writer(const std::string& entry, const std::string& base)
{
    const std::string prefix = "." + base + ".";
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::string rest = entry.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || dot > kPidDigitsMax || rest.size() != dot + 1 + kSuffixDigits)
        return 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto hex_digit = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
    if (!std::all_of(rest.begin(), rest.begin() + dot, digit) ||
        !std::all_of(rest.begin() + dot + 1, rest.end(), hex_digit))
        return 0;
    const long long pid = std::stoll(rest.substr(0, dot));
    return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

// The temporary files that dead writers of `path` left beside it (a kill
// between naming a temporary and renaming it).
void remove_dead_temporaries(const std::string& path)
{
    const std::string base = base_of(path);
    remove_dead_writers_files(folder_of(path),
                              [&](const std::string& entry) { return long{temporary_writer(entry, base)}; });
}

constexpr int kNameTries = 64;

// A new named file beside `path`, or -1.
int create_named(const std::string& path, std::string& temp)
{
    for (int i = 0; i < kNameTries; ++i) {
        temp = temporary_name(path);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// An unnamed file in the folder of `path`, or -1 when the file system or
// the missing /proc cannot give it a name later.
int create_unnamed(const std::string& path)
{
    const int fd = ::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::access(self.c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the unnamed file `fd` a temporary name beside `path`.
bool name_unnamed(int fd, const std::string& path, std::string& temp)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int i = 0; i < kNameTries; ++i) {
        temp = temporary_name(path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    temp.clear();
    return false;
}

} // namespace

bool process_gone(long pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH; // one of another user (EPERM) lives
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')'); // the name may hold blanks and brackets
    if (name_end == std::string::npos || name_end + 2 >= line.size())
        return false;
    const char state = line[name_end + 2];
    return state == 'Z' || state == 'X';
}

void remove_dead_writers_files(const std::string& folder,
                               const std::function<long(const std::string&)>& writer_of)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const long writer = writer_of(e->d_name);
        struct stat st;
        if (writer > 0 && process_gone(writer) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

bool OutputFile::open(const std::string& name)
{
    discard();
    path_ = name.empty() ? std::string() : dos_output_path(name);
    keep_mode_ = 0;
    if (path_.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0) {
        // Only a file or a link is replaced: a folder, a device or a pipe
        // of that name stays what it is.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
            return false;
        }
        // A file that may not be written is not replaced either.
        if (S_ISREG(st.st_mode)) {
            if (::access(path_.c_str(), W_OK) != 0)
                return false;
            keep_mode_ = st.st_mode & 0777;
        }
    }

    int fd = create_unnamed(path_);
    if (fd < 0)
        fd = create_named(path_, temp_);
    if (fd < 0) {
        temp_.clear();
        return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit()
{
    if (!file_)
        return false;
    std::FILE* f = std::exchange(file_, nullptr);
    const int fd = ::fileno(f);
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (ok && keep_mode_ != 0)
        ok = ::fchmod(fd, keep_mode_) == 0;
    if (ok && temp_.empty())
        ok = name_unnamed(fd, path_, temp_);
    // A failed close (a quota or a network file system) loses data too.
    ok = std::fclose(f) == 0 && ok;
    ok = ok && ::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) {
        const int error = errno; // for the caller's message
        if (!temp_.empty())
            ::unlink(temp_.c_str());
        temp_.clear();
        errno = error;
        return false;
    }
    temp_.clear();
    remove_dead_temporaries(path_);
    return true;
}

void OutputFile::discard()
{
    if (file_)
        std::fclose(std::exchange(file_, nullptr));
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace platform
