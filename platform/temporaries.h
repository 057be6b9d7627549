// Temporary files and the processes that write them: a file is made under
// a temporary name beside its output and renamed into place when whole. The
// name says whose it is, so that what a writer killed on the way left
// behind is removed once that writer has ended, and nothing else is.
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

// A fresh temporary name beside the output `path`, in a form no user would
// choose: hidden, the output's own name, a mark of this system, the
// writer's process id and six hex digits, ".NAME.kav5-temp.PID.XXXXXX".
std::string temporary_name(const std::string& path);

// The output and the writer that a folder entry named by temporary_name
// belongs to.
struct TemporaryOwner {
    std::string output;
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

// A new file at a temporary name beside `path`, open for reading and
// writing with permissions `mode` (less the umask), its name in `temp`; -1
// with errno set when none can be made.
int create_temporary(const std::string& path, mode_t mode, std::string& temp);

// Removes from `folder` the temporary files that writers killed on the way
// left: the plain files of this user whose names temporary_owner reads,
// whose output `of_output` accepts and whose writer has ended. A live
// writer's temporary stays, and so does whatever is not a plain file.
void remove_dead_temporaries(const std::string& folder,
                             const std::function<bool(std::string_view output)>& of_output);

// The same for the temporaries of one output, beside it.
void remove_dead_temporaries_of(const std::string& path);

} // namespace platform
