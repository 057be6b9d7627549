// Stand-ins for a full disk in the tests of the writers and of the virtual
// board's state file, made in one of two ways: a file-size limit (SIGXFSZ
// ignored, so that growing a file past it fails with EFBIG instead of
// killing the process), or a small tmpfs (root only).
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace full_disk {

enum class Way { Tmpfs, FileSizeLimit };

// "small tmpfs" or "file-size limit", for the test's trace.
const char* name(Way way);

// The error text a full disk of this way gives.
std::string error_text(Way way);

// In this process (a child's, as a rule): no file may grow past `bytes`. A
// write beyond the limit fails (EFBIG), as on a full disk; with
// `kill_at_limit` it kills the process instead (SIGXFSZ), as a program
// killed halfway through a file.
void limit_file_size(rlim_t bytes, bool kill_at_limit = false);

// Runs `body` in a forked child under limit_file_size(bytes, kill_at_limit)
// and no core file. Answers what `body` returned (0-255), or 128 + the
// signal that ended the child.
int run_limited(rlim_t bytes, const std::function<int()>& body, bool kill_at_limit = false);

// The same for a body that answers a text (the message of a failed write):
// that text ("" for none), followed by how the child ended when it did not
// end well (a crash, a signal, a text it could not send).
std::string text_of_limited(rlim_t bytes, const std::function<std::string()>& body);

// A tmpfs with room for `bytes` mounted on a folder, unmounted with the
// object: on the folder given, which must exist, or on a fresh folder of its
// own, removed with it. `path` is empty, and `why` says why, when it cannot
// be mounted (only root may mount).
struct SmallDisk {
    std::filesystem::path path;
    std::string why;

    SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

private:
    bool mount(const std::filesystem::path& folder, std::size_t bytes);
    bool own_folder_ = false;
};

} // namespace full_disk
