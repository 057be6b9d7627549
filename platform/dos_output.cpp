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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace platform {

namespace {

// An unnamed file in the folder of `path`, its writer's lock held before it
// ever has a name, or -1 when the file system or the missing /proc cannot
// give it a name later.
int create_unnamed(const std::string& path)
{
    const int fd = ::open(temporaries_folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::access(self.c_str(), F_OK) != 0 || !hold_temporary(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What stands at an output's name in place of a file, as the reason it is
// not replaced; `st` is the entry, `target` what it leads to.
std::string not_a_file(const struct stat& st, const struct stat& target)
{
    const mode_t type = target.st_mode & S_IFMT;
    const char* what = type == S_IFCHR || type == S_IFBLK ? "a device"
                       : type == S_IFIFO                  ? "a pipe"
                       : type == S_IFSOCK                 ? "a socket"
                                                          : "no file";
    return std::string("the name is ") + (S_ISLNK(st.st_mode) ? "a link to " : "") + what + ", not a file";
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

// The stream of an output: writes and seeks on its descriptor, the first
// write that fails noted with its reason, which a later call of the writer
// would otherwise overwrite before commit() reports it.
struct OutputStream {
    static ssize_t write(void* cookie, const char* bytes, std::size_t size)
    {
        auto& out = *static_cast<OutputFile*>(cookie);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(out.fd_, bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (out.error_ == 0)
                    out.error_ = n < 0 ? errno : EIO;
                break; // a short count: the stream's error flag is set
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    static int seek(void* cookie, off64_t* offset, int whence)
    {
        const off64_t at = ::lseek64(static_cast<OutputFile*>(cookie)->fd_, *offset, whence);
        if (at < 0)
            return -1;
        *offset = at;
        return 0;
    }

    static int close(void* cookie)
    {
        return ::close(std::exchange(static_cast<OutputFile*>(cookie)->fd_, -1));
    }

    static std::FILE* open(OutputFile& out)
    {
        return ::fopencookie(&out, "wb", cookie_io_functions_t{nullptr, write, seek, close});
    }
};

bool OutputFile::failed()
{
    error_ = errno != 0 ? errno : EIO;
    errno = error_;
    return false;
}

std::string OutputFile::reason() const
{
    if (!refusal_.empty())
        return refusal_;
    return error_ != 0 ? std::strerror(error_) : "";
}

bool OutputFile::open(const std::string& name)
{
    discard();
    error_ = 0;
    refusal_.clear();
    path_ = name.empty() ? std::string() : dos_output_path(name);
    if (path_.empty()) {
        errno = ENOENT;
        return failed();
    }
    remove_dead_temporaries_of(path_);
    return start();
}

bool OutputFile::open_exact(const std::string& path)
{
    discard();
    error_ = 0;
    refusal_.clear();
    path_ = path;
    if (path_.empty()) {
        errno = ENOENT;
        return failed();
    }
    return start();
}

bool OutputFile::start()
{
    keep_mode_ = 0;
    struct stat st;
    const bool exists = ::lstat(path_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return failed(); // a name the file system refuses (too long, say), with its reason
    if (exists) {
        // Only a file or a link is replaced: a folder, a device or a pipe
        // of that name stays what it is, and so does a link to one, as the
        // name stands for what it leads to when it is read.
        struct stat target = st;
        if (S_ISLNK(st.st_mode) && ::stat(path_.c_str(), &target) != 0)
            target.st_mode = S_IFREG; // a link to nothing: the file it names may yet be made
        if (S_ISDIR(target.st_mode)) {
            errno = EISDIR;
            return failed();
        }
        if (!S_ISREG(target.st_mode)) {
            refusal_ = not_a_file(st, target);
            errno = EEXIST;
            return failed();
        }
        // A file that may not be written is not replaced either.
        if (S_ISREG(st.st_mode)) {
            if (::access(path_.c_str(), W_OK) != 0)
                return failed();
            keep_mode_ = st.st_mode & 0777;
        }
    }
    fd_ = create_unnamed(path_);
    if (fd_ < 0)
        fd_ = create_temporary(path_, 0666, temp_);
    if (fd_ < 0)
        return failed();
    file_ = OutputStream::open(*this);
    if (!file_) {
        failed();
        discard();
        return false;
    }
    return true;
}

bool OutputFile::finish()
{
    if (!file_)
        return hold_ >= 0;
    std::FILE* f = std::exchange(file_, nullptr);
    const int fd = fd_;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (ok && keep_mode_ != 0)
        ok = ::fchmod(fd, keep_mode_) == 0;
    if (ok && temp_.empty())
        ok = name_unnamed(fd, path_, temp_);
    // A second descriptor keeps the writer's lock past the close, so that
    // the named file is never without it until it is renamed or removed.
    if (ok)
        ok = (hold_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) >= 0;
    if (!ok && error_ == 0)
        error_ = errno;
    // A failed close (a quota or a network file system) loses data too.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        if (error_ == 0)
            failed();
        discard();
        errno = error_; // for the caller's message
        return false;
    }
    return true;
}

bool OutputFile::commit()
{
    if (!finish())
        return false;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        failed();
        discard();
        errno = error_;
        return false;
    }
    temp_.clear();
    ::close(std::exchange(hold_, -1));
    return true;
}

File OutputFile::commit_open()
{
    // The stream to go on with is made first: once the file is in place,
    // nothing may fail and leave it there without its writer.
    const int fd = file_ ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr; // fdopen does not truncate
    if (!f) {
        if (file_)
            failed();
        if (fd >= 0)
            ::close(fd);
        discard();
        return File();
    }
    if (!commit()) {
        std::fclose(f);
        errno = error_;
        return File();
    }
    ::flock(::fileno(f), LOCK_UN); // in place, the file is no temporary: nobody need see it held
    return File(f);
}

void OutputFile::discard()
{
    if (!temp_.empty())
        ::unlink(temp_.c_str()); // while its lock is still held
    temp_.clear();
    if (file_)
        std::fclose(std::exchange(file_, nullptr)); // closes fd_ too
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (hold_ >= 0)
        ::close(std::exchange(hold_, -1));
}

} // namespace platform
