// Residency of the virtual board: its state record kept in a memory-mapped
// file, so that a kernel booted by one program is still resident for the
// next, as on the real board, and locked while a program holds the port.
#pragma once

#include "vboard/vboard.h"

#include <cstddef>
#include <string>

namespace vboard {

// Raised whenever the layout of the board record or of the file changes,
// so that a state file of another build is refused, never trusted.
constexpr uint32_t kStateVersion = 9;

struct StateFile {
    int fd = -1;
    void* map = nullptr;
    std::size_t size = 0;   // of the mapping: the header, the record and room for the whole pool
    Board* board = nullptr; // inside the mapping
    std::string path;
    uint32_t pages = 0;     // pages of the pool the file was last seen to hold
    bool locked = false;    // this program holds the board's lock
};

// The size of a state file whose pool holds `pages` pages.
std::size_t state_file_size(uint32_t pages);

// The state file's name: $KAV5_VBOARD_STATE when set, else
// kav5-vboard-<k51|k52>.state in $XDG_RUNTIME_DIR, else in the per-user
// folder private_state_folder().
std::string state_path(BoardKind kind);

// /tmp/kav5-<uid>: the folder of the default state files when
// XDG_RUNTIME_DIR is unset.
std::string private_state_folder();

// Makes the folder with mode 0700 when it is missing; refuses it (false,
// the reason in `error`) unless it is a folder of this user, not a link,
// that nobody else may enter or write.
bool make_private_folder(const std::string& folder, std::string& error);

// The state file for a board of this kind, as state_path gives it, with
// the per-user folder made and checked when the file lies in it.
bool find_state_file(BoardKind kind, std::string& path, std::string& error);

// Opens the state file, creating it with a powered-up board (no kernel
// running) when it is missing or empty; the new file is made whole beside
// its name and renamed into place, and the temporaries of programs that
// died making one go. The record's flags are taken as they are meant (any
// byte but 0 is true). An exchange left half done by a program that died
// inside it, or a link state that no exchange leaves, is dropped: the board
// is back at a command boundary, its memory kept. Refused (false, the
// reason in `error` naming the file, the file left as it was, and no file
// left behind that holds nothing): a link, anything but a regular file of
// this user, a file that others than its owner may write, a file that is
// no board state file, the file of the other board kind or of another
// version, a state file cut short or otherwise damaged (its header, its
// size, a value of its record out of range: the message says to delete it
// for a fresh board), and a file whose space cannot be reserved (a full
// disk, a file-size limit). While the file is open, another program that
// cuts it short ends this one with a message (platform::guard_mapping).
bool open_state_file(StateFile& state, BoardKind kind, const std::string& path, std::string& error);

// Unmaps and closes; the state stays in the file.
void close_state_file(StateFile& state);

// Exclusive use of the board among programs (the multitasking guard
// counts nested sections and calls these once; a second lock or an unlock
// without one does nothing). A program that finds the board held for
// longer than a moment says so once through the wait hook, then goes on
// waiting. The holder's process id stays in the file while it holds the
// board and is cleared before the lock is let go, so that the next program
// to take the lock and find it still set knows that its holder ended inside
// an exchange, and drops that exchange.
void lock_state_file(StateFile& state);
void unlock_state_file(StateFile& state);

// Told when a program starts to wait for a board that another holds
// (`holder` its process id, 0 when unknown) and when the wait is over
// (`waiting` false). Set by the program's port layer; none by default.
using LockWaitHook = void (*)(long holder, bool waiting);
void set_lock_wait_hook(LockWaitHook hook);

} // namespace vboard
