// Output files written whole or not at all: an unnamed temporary file
// (O_TMPFILE) in the folder of the output, linked under a temporary name
// and renamed over the output only when every write and the close went
// through. A file system without unnamed files gets a named temporary file
// from the start.
#include "platform/dos_output.h"

#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

// A name beside `path` that no file is likely to hold: the output's own
// name, hidden, with a suffix from the process and the clock.
std::string temporary_name(const std::string& path)
{
    static unsigned counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long mix = (static_cast<unsigned long long>(::getpid()) << 32) ^
                                   static_cast<unsigned long long>(now.tv_nsec) ^ (++counter * 0x9E3779B9ull);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, ".%06llx", mix & 0xFFFFFFull);
    return folder + "." + base + suffix;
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

bool OutputFile::open(const std::string& name)
{
    discard();
    path_ = name.empty() ? std::string() : dos_output_path(name);
    other_case_.clear();
    keep_mode_ = 0;
    if (path_.empty())
        return false;
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0) {
        // Only a file or a link is replaced: a folder, a device or a pipe
        // of that name stays what it is.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return false;
        // A file that may not be written is not replaced either.
        if (S_ISREG(st.st_mode)) {
            if (::access(path_.c_str(), W_OK) != 0)
                return false;
            keep_mode_ = st.st_mode & 0777;
        }
    }
    if (const auto found = dos_find(name);
        found && *found != path_ && ::lstat(found->c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        other_case_ = *found;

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
        if (!temp_.empty())
            ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    if (!other_case_.empty())
        ::unlink(other_case_.c_str());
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
