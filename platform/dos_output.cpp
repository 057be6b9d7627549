// Output files written whole or not at all: an unnamed temporary file
// (O_TMPFILE) in the folder of the output, linked under a temporary name
// and renamed over the output only when every write and the close went
// through. A file system without unnamed files gets a named temporary file
// from the start. Temporary names and the sweep of what killed writers left
// behind are platform/temporaries.h's.
#include "platform/dos_output.h"

#include "platform/dos.h"
#include "platform/temporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace platform {

namespace {

// An unnamed file in the folder of `path`, or -1 when the file system or
// the missing /proc cannot give it a name later.
int create_unnamed(const std::string& path)
{
    const int fd = ::open(temporaries_folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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
    return make_at_temporary_name(path, temp, [&](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}

} // namespace

bool OutputFile::open(const std::string& name)
{
    discard();
    path_ = name.empty() ? std::string() : dos_output_path(name);
    sweep_ = true;
    if (path_.empty()) {
        errno = ENOENT;
        return false;
    }
    return start();
}

bool OutputFile::open_exact(const std::string& path)
{
    discard();
    path_ = path;
    sweep_ = false;
    return !path_.empty() && start();
}

bool OutputFile::start()
{
    keep_mode_ = 0;
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0) {
        // Only a file or a link is replaced: a folder, a device or a pipe
        // of that name stays what it is, and so does a link to one, as the
        // name stands for what it leads to when it is read.
        struct stat target = st;
        if (S_ISLNK(st.st_mode) && ::stat(path_.c_str(), &target) != 0)
            target.st_mode = S_IFREG; // a link to nothing: the file it names may yet be made
        if (!S_ISREG(target.st_mode)) {
            errno = S_ISDIR(target.st_mode) ? EISDIR : EEXIST;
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
        fd = create_temporary(path_, 0666, temp_);
    if (fd < 0)
        return false;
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
    if (sweep_)
        remove_dead_temporaries_of(path_);
    return true;
}

File OutputFile::commit_open()
{
    const int fd = file_ ? ::fcntl(::fileno(file_), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        discard();
        return File();
    }
    if (!commit()) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return File();
    }
    std::FILE* f = ::fdopen(fd, "wb"); // fdopen does not truncate: the file stays as committed
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return File(f);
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
