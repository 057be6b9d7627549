// Output files written whole or not at all: what a program writes goes to a
// temporary file in the folder of its name, and only a write that went
// through to the end, close included, puts it in place of the old file.
#pragma once

#include "platform/dos.h"

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace platform {

// One file being written. The stream that get() gives is an ordinary one;
// its error flag, which every failed write sets, is checked at commit(), so
// a writer may go on writing after a failure and still never put a cut-off
// file in place. An output that is not committed (a failure, an early
// return, a program killed on the way) leaves the old file as it was and
// nothing of itself: the temporary file has no name until commit() gives
// it one, where the file system allows that.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the output of the file `name`, at the path dos_output_path
    // gives: the file of that name, or the one case twin that stands for
    // it, is the only file the output may replace. False, with errno saying
    // why, when no file can be made there: a missing or closed folder, a
    // folder, a device or a pipe of that name or a link to one, an old
    // file that may not be written.
    bool open(const std::string& name);

    // Starts the output of the file at `path` exactly as given: no other
    // letter case is looked for, no file of another name goes, and commit()
    // leaves the folder's temporaries alone. For a writer of many files
    // into one folder (the graphics frames), whose cost must not grow with
    // the folder: it sweeps the folder once itself.
    bool open_exact(const std::string& path);

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

    // The path the file is put at.
    const std::string& path() const { return path_; }

    // Flushes and closes the file, then renames it into place. The name is
    // replaced, never followed: a symbolic link there (to a file, or to
    // nothing) is replaced by the file, not written through. The temporary
    // files that writers of the name killed on the way left beside it go
    // too. False when any write, the close or the rename failed: the old
    // file stays, and errno says why.
    bool commit();

    // As commit(), and the file stays open for writing in place, at its
    // path: for an output that grows while it is read (a recording, whose
    // header says at each moment how much of it is whole). Null, with errno
    // saying why, when the commit failed.
    File commit_open();

    // Drops the output; the old file stays.
    void discard();

private:
    bool start(); // the output at path_
    std::FILE* file_ = nullptr;
    std::string path_;       // where the file goes
    std::string temp_;       // the temporary file's name, empty while it has none
    mode_t keep_mode_ = 0;   // the old file's permissions, 0 when there was none
    bool sweep_ = true;      // commit() removes dead writers' temporaries of the name
};

} // namespace platform
