// Temporary names and the sweep of what dead writers left: one naming
// scheme and one reader of it for every writer of the system (the output
// helper, the graphics frames, the board's state file); a writer is dead
// when platform/processes.h finds it gone and no one holds its temporary's
// lock.
#include "platform/temporaries.h"

#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace platform {

namespace {

constexpr std::string_view kMark = ".kav5-temp.";
constexpr std::size_t kSuffixDigits = 6;
constexpr int kNameTries = 64;

// The largest pid_max a kernel allows, for a host whose own cannot be read.
constexpr long kPidMaxLimit = 4194304;
constexpr std::size_t kPidDigitsMax = 7; // of kPidMaxLimit

// What a temporary's name adds to its stem at most: the leading dot, the
// mark, the widest process id, a dot and the suffix. Counted at the widest
// id, so that every writer and every sweep make the same stem.
constexpr std::size_t kNameAdded = 1 + kMark.size() + kPidDigitsMax + 1 + kSuffixDigits;
constexpr std::size_t kHashDigits = 16;

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One more than the largest process id the kernel gives out.
long pid_max()
{
    static const long limit = [] {
        long value = 0;
        std::ifstream in("/proc/sys/kernel/pid_max");
        return in >> value && value > 1 && value <= kPidMaxLimit ? value : kPidMaxLimit;
    }();
    return limit;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// The process id that `digits` spells as a writer writes it (no sign, no
// leading zero), or 0 when it cannot be one.
long process_id(std::string_view digits)
{
    if (digits.empty() || digits.size() > kPidDigitsMax || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), is_digit))
        return 0;
    long pid = 0;
    for (char c : digits)
        pid = pid * 10 + (c - '0');
    return pid < pid_max() ? pid : 0;
}

// The longest name the file system of `folder` takes.
std::size_t longest_name(const std::string& folder)
{
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// 64-bit FNV-1a: a hash of a name that every program computes alike.
std::uint64_t name_hash(const std::string& name)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return hash;
}

// True while `fd` is the file at `name` in the folder `dir`.
bool still_named(int dir, const std::string& name, int fd)
{
    struct stat open_st, named_st;
    return ::fstat(fd, &open_st) == 0 && ::fstatat(dir, name.c_str(), &named_st, AT_SYMLINK_NOFOLLOW) == 0 &&
           open_st.st_ino == named_st.st_ino && open_st.st_dev == named_st.st_dev;
}

// The entry `name` of `dir`, the plain file `st` lists, opened with its
// writer's lock taken: -1 while a writer holds it (or the file system has
// no locks, or the name no longer is that file).
int open_let_go(int dir, const char* name, const struct stat& st)
{
    // Open for writing where it may be: a lock over NFS needs that.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dir, name, O_RDWR | kFlags);
    if (fd < 0)
        fd = ::openat(dir, name, O_RDONLY | kFlags);
    if (fd < 0)
        return -1;
    struct stat open_st;
    if (::fstat(fd, &open_st) != 0 || open_st.st_ino != st.st_ino || open_st.st_dev != st.st_dev ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(dir, name, fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string temporaries_folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporary_stem(const std::string& path)
{
    std::string base = base_of(path);
    const std::size_t longest = longest_name(temporaries_folder(path));
    if (base.size() + kNameAdded <= longest)
        return base;
    std::size_t keep = longest > kNameAdded + 1 + kHashDigits ? longest - kNameAdded - 1 - kHashDigits : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 character
    char hash[kHashDigits + 2];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(name_hash(base)));
    return base.substr(0, keep) + hash;
}

std::string temporary_name(const std::string& path)
{
    static unsigned counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^ (++counter * 0x9E3779B9ull);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%.*s%ld.%06llx", static_cast<int>(kMark.size()), kMark.data(),
                  static_cast<long>(::getpid()), mix & 0xFFFFFFull);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return folder + "." + temporary_stem(path) + suffix;
}

std::optional<TemporaryOwner> temporary_owner(std::string_view entry)
{
    // Read from the end, so that the output's own name may hold anything.
    if (entry.size() < 1 + kMark.size() + 1 + 1 + kSuffixDigits || entry[0] != '.')
        return std::nullopt;
    const std::string_view suffix = entry.substr(entry.size() - kSuffixDigits);
    if (!std::all_of(suffix.begin(), suffix.end(), is_hex_digit))
        return std::nullopt;
    std::string_view rest = entry.substr(1, entry.size() - 1 - kSuffixDigits);
    if (rest.back() != '.')
        return std::nullopt;
    rest.remove_suffix(1);
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const long writer = process_id(rest.substr(dot + 1));
    rest = rest.substr(0, dot + 1);
    if (writer == 0 || rest.size() <= kMark.size() || rest.substr(rest.size() - kMark.size()) != kMark)
        return std::nullopt;
    return TemporaryOwner{std::string(rest.substr(0, rest.size() - kMark.size())), writer};
}

bool make_at_temporary_name(const std::string& path, std::string& temp,
                            const std::function<bool(const std::string&)>& make)
{
    for (int i = 0; i < kNameTries; ++i) {
        temp = temporary_name(path);
        if (make(temp))
            return true;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    temp.clear();
    errno = error;
    return false;
}

bool hold_temporary(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

int create_temporary(const std::string& path, mode_t mode, std::string& temp)
{
    int fd = -1;
    make_at_temporary_name(path, temp, [&](const std::string& name) {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return false;
        // A sweep elsewhere, which cannot tell this process's id from a dead
        // one's, may have taken the file before its lock: another name then.
        if (hold_temporary(fd) && still_named(AT_FDCWD, name, fd))
            return true;
        ::close(fd);
        fd = -1;
        errno = EEXIST;
        return false;
    });
    return fd;
}

void remove_dead_temporaries(const std::string& folder,
                             const std::function<bool(std::string_view output)>& of_output)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const auto owner = temporary_owner(e->d_name);
        struct stat st;
        if (!owner || !of_output(owner->output) || !process_gone(owner->writer) ||
            ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // Removed while its lock is held here, so that no writer can be
        // holding it: a live writer's id may name no process here.
        const int held = open_let_go(fd, e->d_name, st);
        if (held < 0)
            continue;
        ::unlinkat(fd, e->d_name, 0);
        ::close(held);
    }
    ::closedir(dir);
}

void remove_dead_temporaries_of(const std::string& path)
{
    const std::string stem = temporary_stem(path);
    remove_dead_temporaries(temporaries_folder(path),
                            [&](std::string_view output) { return output == stem; });
}

} // namespace platform
