// DOS services for the system's code: file names that ignore letter case as
// DOS did, with '\' and '/' both separating path parts, the program's own
// directory, the time of day, free memory and the command processor.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The path of the existing file whose name matches `name` in every
// component, letter case ignored ("K5X.KAV" finds "k5x.kav",
// "/HOME/U/PROG.KAV" finds "/home/u/prog.kav"). Every part but the last
// matches folders only, the last regular files only, so that a folder and
// a file whose names differ in case never stand for each other. The name
// as given wins; among several others the one that keeps the given case
// furthest from the left ("Prog" finds "PROG" before "prog", "prog.KAV"
// finds "prog.kav" before "PROG.KAV").
std::optional<std::string> dos_find(const std::string& name);

// The same for an existing folder: every part, the last too, matches
// folders only.
std::optional<std::string> dos_find_folder(const std::string& name);

// The name upper-cased as DOS showed it, part by part, except a part whose
// upper-cased form finds another file or folder than the part as given
// finds: that part keeps its case. So the result finds what `name` finds
// ("sub/prog.kav" beside a folder "SUB" becomes "sub/PROG.KAV"; "prog.kav"
// beside "PROG.KAV" stays "prog.kav"), parts that do not exist are
// upper-cased, and the separators stay as given.
std::string dos_upper_name(const std::string& name);

// True when dos_find finds a file.
bool dos_exists(const std::string& name);

// The path a file of this name is written to: the folders found as
// dos_find finds them; then whatever but a folder (or a link to one) holds
// the name as given; else the one file (a regular file or a link to one)
// whose name differs from it only in letter case, which is the file of
// that name as on DOS, as reading finds it; else the name as given, also
// beside two or more such twins, none of which is replaced. A link that
// leads nowhere is the output's only at the name as given.
std::string dos_output_path(const std::string& name);

// True when the file dos_find finds for `name` is the file at `path` (where
// an output of another name goes, as dos_output_path gives it): writing
// that output would destroy the file `name` names.
bool dos_same_file(const std::string& name, const std::string& path);

struct FileCloser {
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fopen for reading with DOS name matching: opens the existing regular
// file (never a folder, a device or a FIFO) that dos_find finds, in a
// reading mode ("r" or "rb"). Files are written through OutputFile
// (platform/dos_output.h).
File dos_fopen(const std::string& name, const char* mode);

// The directory of the running program (real path, with a trailing '/').
std::string dos_program_dir();

// The running program's own path (real path of the executable), as DOS
// gave it in the first command-line word.
std::string dos_program_path();

// Modification time of the file found by dos_find, or -1.
long long dos_file_time(const std::string& name);

// Modification time of the file found by dos_find in nanoseconds, or -1:
// two writes within one second still compare as different.
long long dos_file_time_ns(const std::string& name);

// Result of dos_run: the child's exit status, or started false when the
// program could not be run at all (not found, not executable), with the
// system's reason.
struct RunResult {
    bool started = false;
    int status = -1; // exit status; 128 + signal when a signal ended it; -1 when its end is not known
    int error = 0;   // why it could not be run: an errno value
};

// Runs a program from an argument list (argv[0] looked up on PATH when it
// holds no '/'), without a shell, and waits for it. The child runs in a
// process group of its own, given the terminal (standard input, when the
// caller has it) until it ends. The caller becomes the subreaper of all the
// child starts, whatever groups it puts them in: an ending signal sent to
// the caller hangs them up and waits for them before the caller ends, and
// at its normal end those that still hold its terminal are hung up
// (platform/descendants.h). On a terminal the child and the caller stop
// and continue as one job of the caller's shell (platform/child_job.h).
// SIGINT and SIGQUIT are ignored by the caller while the child runs; the
// child starts with the signals as the program was started with them.
// null_stdin gives the child /dev/null as its standard input. The child's
// environment lacks the scripted console's variables (KAV5_CONSOLE,
// KAV5_KEYS, KAV5_SCREEN, KAV5_ROWS, KAV5_FRAMES): the key script and
// screen file are the caller's.
RunResult dos_run(const std::vector<std::string>& argv, bool null_stdin);

// Notes the signal dispositions and mask the program was started with,
// before it changes any (run_program does it first, once for the
// process): every child dos_run starts gets them back, so that a signal
// the program ignores or holds off for itself (a file-size limit's) acts
// on its children as on any program the user starts.
void dos_note_start_signals();

// Free physical memory in bytes, as far as the host tells.
unsigned long long dos_free_memory();

// The command processor: COMSPEC, else SHELL, else /bin/sh.
std::string dos_comspec();

// The PC speaker switch-off: there is no speaker to silence here.
inline void nosound() {}

} // namespace platform
