// Temporary files and the processes that write them: a file is made under
// a temporary name beside its output and renamed into place when whole. The
// name says whose it is, and its writer holds a lock on it for as long as it
// has that name, so that what a writer killed on the way left behind is
// removed once that writer has ended, and nothing else is: not a live
// writer's in another PID namespace or on another machine sharing the
// folder, whose process id means nothing here.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder that holds `path`, and so its temporaries ("." for a bare
// name).
std::string temporaries_folder(const std::string& path);

// The output's name as its temporaries carry it: the name itself, or, when
// a temporary's name would pass the longest name the folder's file system
// takes, the name cut short followed by "~" and a hash of the whole name,
// so that every name the file system takes can be written.
std::string temporary_stem(const std::string& path);

// A fresh temporary name beside the output `path`, in a form no user would
// choose: hidden, the output's stem, a mark of this system, the writer's
// process id and six hex digits, ".STEM.kav5-temp.PID.XXXXXX".
std::string temporary_name(const std::string& path);

// The output and the writer that a folder entry named by temporary_name
// belongs to.
struct TemporaryOwner {
    std::string output; // its temporary_stem
    long writer = 0;
};

// The owner of `entry` when it is a temporary name exactly as
// temporary_name makes them, with a number that can be a process id (below
// the kernel's pid_max); nothing for any other name.
std::optional<TemporaryOwner> temporary_owner(std::string_view entry);

// Tries `make` (which answers false with errno set) at fresh temporary
// names beside `path` until one is made: true, its name in `temp`. False
// when `make` fails for another reason than a name already taken, `temp`
// then empty and errno saying why.
bool make_at_temporary_name(const std::string& path, std::string& temp,
                            const std::function<bool(const std::string&)>& make);

// Takes the lock by which the writer of the temporary file open at `fd`
// says that it lives. The lock stays while any descriptor of this opening
// is open (a dup keeps it past the close of the first), so a writer keeps
// one until the temporary is renamed into place or removed. False only
// when a sweep holds the file, to remove it; a file system without locks
// gives none, and its temporaries are never swept.
bool hold_temporary(int fd);

// A new file at a temporary name beside `path`, open for reading and
// writing with permissions `mode` (less the umask), its writer's lock held
// (hold_temporary), its name in `temp`; -1 with errno set when none can be
// made.
int create_temporary(const std::string& path, mode_t mode, std::string& temp);

// Removes from `folder` the temporary files that writers killed on the way
// left: the plain files of this user whose names temporary_owner reads,
// whose output `of_output` accepts, whose writer's number names no live
// process here and whose lock no writer holds, here or elsewhere. A live
// writer's temporary stays, and so does whatever is not a plain file.
void remove_dead_temporaries(const std::string& folder,
                             const std::function<bool(std::string_view output)>& of_output);

// The same for the temporaries of one output, beside it.
void remove_dead_temporaries_of(const std::string& path);

} // namespace platform
