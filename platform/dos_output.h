// Output files written whole or not at all: what a program writes goes to a
// temporary file in the folder of its name, and only a write that went
// through to the end, close included, puts it in place of the old file.
#pragma once

#include "platform/dos.h"

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace platform {

// One file being written. The stream that get() gives is an ordinary one
// for writing and seeking (fileno gives no descriptor for it); its error
// flag, which every failed write sets, is checked at commit(), so a writer
// may go on writing after a failure and still never put a cut-off file in
// place, and the reason of the first failed write is kept for its message.
// An output that is not committed (a failure, an early return, a program
// killed on the way) leaves the old file as it was and nothing of itself:
// the temporary file has no name until commit() gives it one, where the
// file system allows that, and while it has one its writer holds the lock
// by which the sweep of dead writers' temporaries (platform/temporaries.h)
// knows it lives.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the output of the file `name`, at the path dos_output_path
    // gives: the file of that name, or the one case twin that stands for
    // it, is the only file the output may replace. The temporary files
    // that writers of the name killed on the way left beside it go first,
    // so that their space is free for this one. False, with errno (and
    // error()) saying why, when no file can be made there: a missing or
    // closed folder, a name the file system refuses (too long), a folder, a
    // device or a pipe of that name or a link to one, an old file that may
    // not be written.
    bool open(const std::string& name);

    // Starts the output of the file at `path` exactly as given: no other
    // letter case is looked for, no file of another name goes, and the
    // folder's temporaries are left alone. For a writer of many files into
    // one folder (the graphics frames), whose cost must not grow with the
    // folder: it sweeps the folder once itself.
    bool open_exact(const std::string& path);

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

    // The path the file is put at.
    const std::string& path() const { return path_; }

    // Flushes and closes the file under its temporary name, ready to be
    // put in place by commit(): for an output made of several files, each
    // finished before any is put in place, so that a part that fails leaves
    // every old file as it was. False when any write or the close failed:
    // the output is dropped, and errno (and error()) says why. True again
    // for an output already finished.
    bool finish();

    // Finishes the file, then renames it into place. The name is replaced,
    // never followed: a symbolic link there (to a file, or to nothing) is
    // replaced by the file, not written through. False when any write, the
    // close or the rename failed: the old file stays, and errno (and
    // error()) says why.
    bool commit();

    // As commit(), and the file stays open for writing in place, at its
    // path: for an output that grows while it is read (a recording, whose
    // header says at each moment how much of it is whole). Null, with errno
    // saying why, when the commit failed; nothing can fail once the file is
    // in place.
    File commit_open();

    // Drops the output; the old file stays.
    void discard();

    // Why the output failed: the reason of the first write that failed, or
    // of a failed open or commit; 0 while nothing failed.
    int error() const { return error_; }

    // The same as words for a message: error()'s text, or what stands at
    // the name when open() refused a device, a pipe or a socket there (or a
    // link to one); empty while nothing failed.
    std::string reason() const;

private:
    bool start(); // the output at path_
    bool failed(); // notes errno as the reason, keeps it, false
    std::FILE* file_ = nullptr;
    int fd_ = -1;            // the file under the stream
    int error_ = 0;          // see error()
    std::string refusal_;    // see reason()
    int hold_ = -1;          // keeps the writer's lock on a finished file until it is in place
    std::string path_;       // where the file goes
    std::string temp_;       // the temporary file's name, empty while it has none
    mode_t keep_mode_ = 0;   // the old file's permissions, 0 when there was none

    friend struct OutputStream;
};

} // namespace platform
