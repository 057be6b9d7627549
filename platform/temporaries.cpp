// Temporary names and the sweep of what dead writers left: one naming
// scheme and one reader of it for every writer of the system (the output
// helper, the graphics frames, the board's state file); a writer is dead
// when platform/processes.h finds it gone.
#include "platform/temporaries.h"

#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace platform {

namespace {

constexpr std::string_view kMark = ".kav5-temp.";
constexpr std::size_t kSuffixDigits = 6;
constexpr int kNameTries = 64;

// The largest pid_max a kernel allows, for a host whose own cannot be read.
constexpr long kPidMaxLimit = 4194304;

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
    constexpr std::size_t kMaxDigits = 7; // of kPidMaxLimit
    if (digits.empty() || digits.size() > kMaxDigits || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), is_digit))
        return 0;
    long pid = 0;
    for (char c : digits)
        pid = pid * 10 + (c - '0');
    return pid < pid_max() ? pid : 0;
}

} // namespace

std::string temporaries_folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
    return folder + "." + base_of(path) + suffix;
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

int create_temporary(const std::string& path, mode_t mode, std::string& temp)
{
    int fd = -1;
    make_at_temporary_name(path, temp, [&](const std::string& name) {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd >= 0;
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
        if (owner && of_output(owner->output) && process_gone(owner->writer) &&
            ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

void remove_dead_temporaries_of(const std::string& path)
{
    const std::string base = base_of(path);
    remove_dead_temporaries(temporaries_folder(path),
                            [&](std::string_view output) { return output == base; });
}

} // namespace platform
