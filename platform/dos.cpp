// DOS services over POSIX: case-blind name matching per path component.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Opens a path for reading only when it is a regular file, as DOS only
// ever opened files: a folder, a device or a FIFO of that name is none
// (reading /dev/zero or a FIFO without a writer would never end). The
// descriptor is opened without blocking and checked before any read.
File open_regular_file(const std::string& path, const char* mode)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return File();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return File();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, mode);
    if (!f)
        ::close(fd);
    return File(f);
}

std::vector<std::string> split_path(const std::string& name)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

bool is_absolute(const std::string& name)
{
    return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

std::string join(const std::string& dir, const std::string& part)
{
    if (dir.empty())
        return part;
    if (dir.back() == '/')
        return dir + part;
    return dir + "/" + part;
}

// What a part of a name may match: a folder for every part but the last,
// a file to read (a regular file) for the last.
enum class Kind { Folder, File };

bool is_kind(const std::string& path, Kind kind)
{
    struct stat st;
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0)
        return false;
    return kind == Kind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// True when `a` keeps the case of `typed` further than `b` does: at the
// first letter where the two differ, `a` has it as typed. Names that match
// `typed` ignoring case and agree with it at the same places are one name.
bool closer_to_typed(const std::string& a, const std::string& b, const std::string& typed)
{
    for (std::size_t i = 0; i < a.size() && i < b.size() && i < typed.size(); ++i)
        if (a[i] != b[i])
            return a[i] == typed[i];
    return a < b;
}

// The entries of `dir` of the kind asked for whose names match `part`
// ignoring case, from one read of the folder. Entries of another kind never
// match: a folder "PROG.KAV" is no file to read, a file "sub" no folder to
// enter.
std::vector<std::string> entries_like(const std::string& dir, const std::string& part, Kind kind)
{
    std::vector<std::string> entries;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return entries;
    while (dirent* e = ::readdir(d))
        if (::strcasecmp(e->d_name, part.c_str()) == 0 && is_kind(join(dir, e->d_name), kind))
            entries.emplace_back(e->d_name);
    ::closedir(d);
    return entries;
}

// Of `entries` (as entries_like gives them), the one that keeps the case
// of `typed` furthest from the left ("prog" + ".KAV" finds "prog.kav"
// before "PROG.KAV").
std::optional<std::string> closest(const std::vector<std::string>& entries, const std::string& typed)
{
    std::optional<std::string> best;
    for (const std::string& entry : entries)
        if (!best || closer_to_typed(entry, *best, typed))
            best = entry;
    return best;
}

// The entries of one folder that match a part ignoring case, read when
// first needed and kept for the other spellings of that part.
using Entries = std::optional<std::vector<std::string>>;

// The entry of `dir` of the kind asked for that `part` finds ignoring case:
// the part as typed when there is one, else the closest to it. The folder
// is read only when the part as typed is not there, and only once for all
// the spellings that share `entries`.
std::optional<std::string> match_in_dir(const std::string& dir, const std::string& part, Kind kind,
                                        Entries& entries)
{
    if (part == "." || part == "..")
        return kind == Kind::Folder ? std::optional(part) : std::nullopt;
    if (is_kind(join(dir, part), kind))
        return part;
    if (!entries)
        entries = entries_like(dir, part, kind);
    return closest(*entries, part);
}

std::optional<std::string> match_in_dir(const std::string& dir, const std::string& part, Kind kind)
{
    Entries entries;
    return match_in_dir(dir, part, kind, entries);
}

// Resolves every component but the last, each as a folder; the last is
// returned apart.
std::optional<std::string> resolve_dirs(const std::vector<std::string>& parts, bool absolute)
{
    std::string dir = absolute ? "/" : "";
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto hit = match_in_dir(dir, parts[i], Kind::Folder);
        if (!hit)
            return std::nullopt;
        dir = join(dir, *hit);
    }
    return dir;
}

// The name of the one file in `dir` (a regular file or a link to one)
// whose name is `part` in another letter case; none when there is none or
// more than one. What reading never takes for a file is no twin: a folder,
// a link to one, a link that leads nowhere.
std::optional<std::string> only_case_twin(const std::string& dir, const std::string& part)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return std::nullopt;
    std::vector<std::string> twins;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, part.c_str()) == 0 && is_kind(join(dir, e->d_name), Kind::File))
            twins.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (twins.size() != 1)
        return std::nullopt;
    return twins.front();
}

std::string upper_text(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

} // namespace

namespace {

std::optional<std::string> find_of_kind(const std::string& name, Kind kind)
{
    std::vector<std::string> parts = split_path(name);
    if (parts.empty())
        return std::nullopt;
    auto dir = resolve_dirs(parts, is_absolute(name));
    if (!dir)
        return std::nullopt;
    auto last = match_in_dir(*dir, parts.back(), kind);
    if (!last)
        return std::nullopt;
    return join(*dir, *last);
}

} // namespace

std::optional<std::string> dos_find(const std::string& name) { return find_of_kind(name, Kind::File); }

std::optional<std::string> dos_find_folder(const std::string& name) { return find_of_kind(name, Kind::Folder); }

std::string dos_upper_name(const std::string& name)
{
    std::string shown = name;
    std::optional<std::string> dir = is_absolute(name) ? "/" : "";
    std::size_t pos = 0;
    while (pos < name.size()) {
        if (is_separator(name[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < name.size() && !is_separator(name[end]))
            ++end;
        const std::string part = name.substr(pos, end - pos);
        const std::string upper = upper_text(part);
        const Kind kind = name.find_first_not_of("/\\", end) == std::string::npos ? Kind::File : Kind::Folder;
        // Below a part that does not exist nothing is found either way. One
        // read of the folder at most serves the part as given and upper-cased.
        Entries entries;
        const auto found = dir ? match_in_dir(*dir, part, kind, entries) : std::nullopt;
        if (!found || match_in_dir(*dir, upper, kind, entries) == found)
            shown.replace(pos, upper.size(), upper);
        dir = found ? std::optional(join(*dir, *found)) : std::nullopt;
        pos = end;
    }
    return shown;
}

bool dos_exists(const std::string& name)
{
    return dos_find(name).has_value();
}

std::string dos_output_path(const std::string& name)
{
    std::vector<std::string> parts = split_path(name);
    if (parts.empty())
        return name;
    auto dir = resolve_dirs(parts, is_absolute(name));
    if (!dir) {
        // A missing directory: keep the name as given; the open then fails.
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    const std::string& last = parts.back();
    // Whatever but a folder holds the name is the output's (a device or a
    // pipe refuses it there); a folder of that name, or a link to one,
    // which reading passes by, leaves it to the twin rule, as reading finds
    // a twin then.
    std::string exact = join(*dir, last);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0 && !is_kind(exact, Kind::Folder))
        return exact;
    // The one file of this name in another case is the file of this name,
    // as on DOS; among several, none is more the file meant than the others.
    return join(*dir, only_case_twin(*dir, last).value_or(last));
}

bool dos_same_file(const std::string& name, const std::string& path)
{
    const auto found = dos_find(name);
    struct stat a, b;
    return found && ::stat(found->c_str(), &a) == 0 && ::stat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

File dos_fopen(const std::string& name, const char* mode)
{
    auto path = dos_find(name);
    return path ? open_regular_file(*path, mode) : File();
}

std::string dos_program_path()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    return std::string(buf, size_t(n));
}

std::string dos_program_dir()
{
    const std::string path = dos_program_path();
    if (path.empty())
        return "./";
    return path.substr(0, path.rfind('/') + 1);
}

long long dos_file_time(const std::string& name)
{
    auto path = dos_find(name);
    struct stat st;
    if (!path || ::stat(path->c_str(), &st) != 0)
        return -1;
    return (long long)st.st_mtime;
}

long long dos_file_time_ns(const std::string& name)
{
    auto path = dos_find(name);
    struct stat st;
    if (!path || ::stat(path->c_str(), &st) != 0)
        return -1;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

unsigned long long dos_free_memory()
{
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long size = ::sysconf(_SC_PAGESIZE);
    if (pages < 0 || size < 0)
        return 0;
    return (unsigned long long)pages * (unsigned long long)size;
}

std::string dos_comspec()
{
    for (const char* var : {"COMSPEC", "SHELL"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return "/bin/sh";
}

} // namespace platform
