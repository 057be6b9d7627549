// The board's state in a memory-mapped file: a small header that names the
// layout, the board record, then the pool of external memory, which grows a
// page at a time as pages are first written. Every program that opens the
// file shares it; flock keeps two programs' transactions apart. A file at
// the state file's name that is no sound state file of this build is
// refused with what is wrong with it, never written.
#include "vboard/residency.h"

#include "platform/temporaries.h"
#include "platform/termination.h"
#include "vboard/model.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace vboard {
namespace {

struct StateHeader {
    char magic[8];
    uint32_t version;
    uint32_t header_size;
    uint64_t board_size;
    uint8_t kind;
    int32_t holder; // process id of the program that holds the lock, 0 none
};

constexpr char kMagic[8] = {'K', 'A', 'V', '5', 'V', 'B', 'R', 'D'};
constexpr std::size_t kBoardOffset = 4096;                   // page-aligned, room for the header
constexpr std::size_t kPoolInFile = kBoardOffset + kPoolOffset; // the pool's first page
constexpr std::size_t kMapSize = kPoolInFile + kPoolBytes;      // room for every page

// A program that finds the board held waits this long before it says so, so
// that two programs taking turns at the board never do.
constexpr auto kQuietWait = std::chrono::seconds(1);

LockWaitHook wait_hook = nullptr;

// The state files this process has open, so that a record's pool can grow
// its own file; the last one asked for is found first.
std::vector<StateFile*>& open_files()
{
    static std::vector<StateFile*> files;
    return files;
}

off_t file_size(uint32_t pages)
{
    return static_cast<off_t>(kPoolInFile + std::size_t{pages} * kPageBytes);
}

// A size that a state file of this layout can have: the record and whole
// pages of the pool.
bool size_fits(off_t size)
{
    return size >= file_size(0) && size <= file_size(kPoolPages) &&
           (static_cast<std::size_t>(size) - kPoolInFile) % kPageBytes == 0;
}

uint32_t pages_in(off_t size)
{
    return static_cast<uint32_t>((static_cast<std::size_t>(size) - kPoolInFile) / kPageBytes);
}

StateFile* file_of(const Board& board)
{
    auto& files = open_files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i]->board != &board)
            continue;
        if (i != 0)
            std::swap(files[i], files[0]);
        return files[0];
    }
    return nullptr;
}

// The pages the file holds now, as fstat finds them.
uint32_t pages_now(const StateFile& state)
{
    struct stat st;
    if (::fstat(state.fd, &st) != 0 || st.st_size < file_size(0))
        return 0;
    return pages_in(std::min(st.st_size, file_size(kPoolPages)));
}

const char* kind_name(BoardKind kind) { return kind == BoardKind::K52 ? "k52" : "k51"; }
const char* kind_title(uint8_t kind) { return kind == static_cast<uint8_t>(BoardKind::K52) ? "K52" : "K51"; }

bool header_names_layout(const StateHeader& h)
{
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.header_size == sizeof(StateHeader);
}

// A state file of the other board kind: the header's first fields keep
// their place from build to build, so a board of the other kind is told
// even in a file of another layout.
bool other_kind(const StateHeader& h, BoardKind kind)
{
    const uint8_t other = static_cast<uint8_t>(kind == BoardKind::K51 ? BoardKind::K52 : BoardKind::K51);
    return header_names_layout(h) && h.kind == other;
}

// How a damaged state file is put right: only the user may throw its
// memory away.
constexpr const char* kFreshBoard = "; delete it to start a fresh board";

// `least`: what the file holds at least, by its layout or by the pages its
// record took.
std::string cut_short(off_t size, off_t least)
{
    return "cut short at " + std::to_string(size) + " bytes of at least " + std::to_string(least) +
           kFreshBoard;
}

// What keeps the file of `size` bytes, whose first bytes are `h` (as many
// as it has), from being this program's board; empty when nothing does.
// Every state file begins with kMagic, and every layout since the first
// keeps the version right after it, so a file of another build is named as
// such. The record behind the header is judged once mapped (record_problem).
std::string header_problem(const StateHeader& h, off_t size, BoardKind kind)
{
    const auto has = [&](std::size_t bytes) { return size >= static_cast<off_t>(bytes); };
    const std::size_t magic_bytes = has(sizeof kMagic) ? sizeof kMagic : static_cast<std::size_t>(size);
    if (std::memcmp(h.magic, kMagic, magic_bytes) != 0)
        return "not a board state file, left as it is (move it away, or name another file in "
               "KAV5_VBOARD_STATE)";
    if (!has(offsetof(StateHeader, version) + sizeof h.version))
        return cut_short(size, file_size(0));
    if (has(sizeof h) && other_kind(h, kind))
        return std::string("holds a ") + kind_title(h.kind) + " board, and this program asks for a " +
               kind_title(static_cast<uint8_t>(kind)) + " (each kind needs a state file of its own)";
    if (h.version != kStateVersion)
        return "a state file of another version (" + std::to_string(h.version) + "; this program's is " +
               std::to_string(kStateVersion) + ")" + kFreshBoard;
    if (!has(sizeof h))
        return cut_short(size, file_size(0));
    if (!header_names_layout(h) || h.board_size != sizeof(Board) || h.kind != static_cast<uint8_t>(kind))
        return std::string("damaged: its header does not describe a board of this version") + kFreshBoard;
    if (size < file_size(0))
        return cut_short(size, file_size(0));
    return "";
}

// Settings of the record that only pace the board: out of range, they are
// put back to their defaults rather than let a status read run for ever.
void normalise_settings(Board& b)
{
    if (b.cpu.budget == 0 || b.cpu.budget > kMaxBudget)
        b.cpu.budget = kDefaultBudget;
}

// The record's counters, indices and kinds address the board's own arrays
// and steer its switches; a file whose header fits but whose record holds
// them out of range (a build that changed the record without raising the
// version, a damaged file) is refused rather than let loose on memory.
// The places that use them check them again, since the file may change
// while it is mapped. The link's own state (a word, a reply, a command or
// a boot stream under way) is not judged here: a program killed inside an
// exchange may leave it halfway through a step, and it is dropped, the
// board's memory kept (link_state_possible).
bool record_fits(const Board& b, BoardKind kind, uint32_t pages_in_file)
{
    if (b.kind != kind || b.run > RunState::Running || b.cpu.delay > 4 || b.pool_used > pages_in_file ||
        b.log.count > kLogCapacity || b.bytes_taken.count > kByteLogCapacity || !model_fits(b))
        return false;
    return std::all_of(b.page_index.begin(), b.page_index.end(),
                       [&](uint16_t slot) { return slot <= b.pool_used; });
}

// What keeps the mapped record of a file of `size` bytes from being used;
// empty when nothing does. The pages its pool has taken tell how long the
// file must be.
std::string record_problem(const Board& b, BoardKind kind, off_t size)
{
    const uint32_t used = b.pool_used; // read once: the file is shared
    if (used <= kPoolPages && size < file_size(used))
        return cut_short(size, file_size(used));
    if (!size_fits(size))
        return "damaged: its " + std::to_string(size) + " bytes are not its record and whole pages of " +
               std::to_string(kPageBytes) + " bytes" + kFreshBoard;
    if (!record_fits(b, kind, pages_in(size)))
        return std::string("damaged: its record holds values out of range") + kFreshBoard;
    return "";
}

// Called with the lock just taken. An unlock clears the holder before it
// lets the lock go, so a holder still named here lost the lock without
// one: its program ended inside an exchange (killed), whatever process has
// its id now (ids are reused, and other pid namespaces share the file).
// What that exchange left half done on the link is dropped, so that the
// next program's words are taken as the commands they are.
bool exchange_cut(const StateHeader& h) { return h.holder != 0; }

std::string failure(const std::string& path, const std::string& what)
{
    return "Virtual board state file " + path + ": " + what;
}

StateHeader* header_of(const StateFile& state)
{
    return static_cast<StateHeader*>(state.map);
}

// A fresh board in the mapping and the header that vouches for it, the
// header written last.
void initialise(void* map, BoardKind kind)
{
    std::memset(map, 0, kBoardOffset);
    power_up(*reinterpret_cast<Board*>(static_cast<char*>(map) + kBoardOffset), kind);
    StateHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kStateVersion;
    h.header_size = sizeof(StateHeader);
    h.board_size = sizeof(Board);
    h.kind = static_cast<uint8_t>(kind);
    std::memcpy(map, &h, sizeof h);
}

// Space for the first `size` bytes of the file, reserved on the disk, so
// that a write into the mapping never meets a full disk (which would kill
// the program). 0, or the error number.
int reserve(int fd, off_t from, off_t size)
{
    int rc = 0;
    while ((rc = ::posix_fallocate(fd, from, size - from)) == EINTR) {
    }
    return rc;
}

// The process that holds the lock, as it wrote itself into the header; 0
// when the file has no header yet.
long holder_of(int fd)
{
    StateHeader h{};
    if (::pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || !header_names_layout(h))
        return 0;
    return h.holder;
}

// The exclusive lock: taken at once when free; a board held for longer
// than a moment is said once through the hook, and then waited for.
void take_lock(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kQuietWait)
            break;
        std::this_thread::sleep_for(waited < std::chrono::milliseconds(10) ? std::chrono::microseconds(100)
                                                                           : std::chrono::milliseconds(1));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return;
    }
    if (wait_hook)
        wait_hook(holder_of(fd), true);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (wait_hook)
        wait_hook(0, false);
}

// A powered-up board in the new file `fd`; 0, or the error number.
int make_board(int fd, BoardKind kind)
{
    const int rc = reserve(fd, 0, file_size(0));
    if (rc != 0)
        return rc;
    void* map = ::mmap(nullptr, file_size(0), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return errno;
    initialise(map, kind);
    ::munmap(map, file_size(0));
    return 0;
}

// A new state file takes the place of an empty one whole: it is made beside
// it, locked, its space reserved and its board powered up, then renamed into
// place, so that no program ever finds a state file half made. The
// descriptor of the new file, or -1 with the reason in `error`.
int replace_state_file(const std::string& path, BoardKind kind, std::string& error)
{
    std::string fresh;
    const int fd = platform::create_temporary(path, 0600, fresh);
    if (fd < 0) {
        error = failure(path, std::strerror(errno));
        return -1;
    }
    // Locked from the start: a temporary is made with its writer's lock,
    // the board's own once the file is in place.
    const int rc = make_board(fd, kind);
    if (rc != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        error = failure(path, std::strerror(rc != 0 ? rc : errno));
        ::close(fd);
        ::unlink(fresh.c_str());
        return -1;
    }
    return fd;
}

// True while `fd` is still the file at `path`: a program that replaced it
// while this one waited for the lock has renamed another file into place.
bool still_at_path(int fd, const std::string& path)
{
    struct stat open_st, path_st;
    return ::fstat(fd, &open_st) == 0 && ::lstat(path.c_str(), &path_st) == 0 &&
           open_st.st_ino == path_st.st_ino && open_st.st_dev == path_st.st_dev;
}

// A state file that holds nothing (made by this program, or left so by one
// that could not make its record) is no board: it goes rather than stay
// behind, while this program holds its lock.
void remove_if_empty(int fd, const std::string& path)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size == 0 && still_at_path(fd, path))
        ::unlink(path.c_str());
}

// Only a plain file of this user that nobody else may write: another user
// who could write it could steer the program through its record.
bool owned_plain_file(int fd, const std::string& path, std::string& error)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = failure(path, "not a regular file of this user");
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = failure(path, "others than its owner may write it (chmod go-w, or delete it)");
        return false;
    }
    return true;
}

// Opens the file at `path` and takes its lock, again when another program
// replaced the file meanwhile. The descriptor, or -1 with the reason.
int open_locked(const std::string& path, std::string& error)
{
    int fd = -1;
    do {
        if (fd >= 0)
            ::close(fd);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = failure(path, std::strerror(errno));
            return -1;
        }
        if (!owned_plain_file(fd, path, error)) {
            ::close(fd);
            return -1;
        }
        // Checked and, when need be, rebuilt under the lock, so that two
        // programs starting together do not both initialise it.
        take_lock(fd);
    } while (!still_at_path(fd, path));
    return fd;
}

} // namespace

bool make_private_folder(const std::string& folder, std::string& error)
{
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700); // whatever the umask took away
    } else if (errno != EEXIST) {
        error = "Virtual board state folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        error = "Virtual board state folder " + folder +
                ": not a folder of this user that only its owner may enter (mode 0700)";
        return false;
    }
    return true;
}

std::size_t state_file_size(uint32_t pages)
{
    return static_cast<std::size_t>(file_size(pages));
}

std::string private_state_folder()
{
    return "/tmp/kav5-" + std::to_string(::geteuid());
}

std::string state_path(BoardKind kind)
{
    if (const char* set = std::getenv("KAV5_VBOARD_STATE"); set && *set)
        return set;
    const std::string name = std::string("kav5-vboard-") + kind_name(kind) + ".state";
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return std::string(run) + "/" + name;
    return private_state_folder() + "/" + name;
}

bool find_state_file(BoardKind kind, std::string& path, std::string& error)
{
    path = state_path(kind);
    const std::string folder = private_state_folder();
    if (path.compare(0, folder.size() + 1, folder + "/") != 0)
        return true;
    return make_private_folder(folder, error);
}

bool open_state_file(StateFile& state, BoardKind kind, const std::string& path, std::string& error)
{
    close_state_file(state);
    int fd = open_locked(path, error);
    if (fd < 0)
        return false;
    platform::remove_dead_temporaries_of(path);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = failure(path, std::strerror(errno));
        ::close(fd);
        return false;
    }
    // An empty file (made by open_locked, or by the user) is a new board.
    if (st.st_size == 0) {
        const int fresh = replace_state_file(path, kind, error);
        if (fresh < 0) {
            remove_if_empty(fd, path);
            ::close(fd);
            return false;
        }
        ::close(fd);
        fd = fresh;
        st.st_size = file_size(0);
    }
    StateHeader h{};
    const ssize_t got = ::pread(fd, &h, sizeof h, 0);
    std::string problem = got < 0 ? std::strerror(errno) : header_problem(h, st.st_size, kind);
    void* map = MAP_FAILED;
    if (problem.empty()) {
        map = ::mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED)
            problem = std::strerror(errno);
    }
    // Another program may cut the file short while this one maps it: a
    // fault in the mapping then ends this program with a message.
    if (map != MAP_FAILED) {
        platform::guard_mapping(map, kMapSize, failure(path, "cut short while this program used it"));
        problem = record_problem(*reinterpret_cast<Board*>(static_cast<char*>(map) + kBoardOffset), kind,
                                 st.st_size);
    }
    if (!problem.empty()) {
        error = failure(path, problem);
        if (map != MAP_FAILED) {
            platform::unguard_mapping(map);
            ::munmap(map, kMapSize);
        }
        ::close(fd);
        return false;
    }
    Board* board = reinterpret_cast<Board*>(static_cast<char*>(map) + kBoardOffset);
    normalise_settings(*board);
    board->pool_room = kPoolPages;
    // Faults and logging belong to the program that set them, not to the
    // board; the attached model is the board's and goes on.
    board->faults = Faults{};
    board->log.writes = false;
    board->log.reads = false;
    state = StateFile{fd, map, kMapSize, board, path, 0};
    state.pages = pages_now(state);
    open_files().push_back(&state);
    // Dropped once the record is the file's, so that what the drop writes
    // (a model started afresh) grows the file as any write does.
    if (exchange_cut(*header_of(state)) || !link_state_possible(*board))
        drop_exchange(*board);
    header_of(state)->holder = 0;
    ::flock(fd, LOCK_UN);
    return true;
}

void close_state_file(StateFile& state)
{
    auto& files = open_files();
    files.erase(std::remove(files.begin(), files.end(), &state), files.end());
    if (state.map) {
        platform::unguard_mapping(state.map);
        ::munmap(state.map, state.size);
    }
    if (state.fd >= 0)
        ::close(state.fd);
    state = StateFile{};
}

void lock_state_file(StateFile& state)
{
    if (state.fd < 0 || state.locked)
        return;
    take_lock(state.fd);
    state.locked = true;
    if (exchange_cut(*header_of(state)))
        drop_exchange(*state.board);
    header_of(state)->holder = static_cast<int32_t>(::getpid());
}

void unlock_state_file(StateFile& state)
{
    // Only the program that holds the lock names the holder: a release by
    // one that does not (an idle loop giving up its time slice) leaves the
    // name of the program inside an exchange in place.
    if (state.fd < 0 || !state.locked)
        return;
    header_of(state)->holder = 0;
    state.locked = false;
    ::flock(state.fd, LOCK_UN);
}

void set_lock_wait_hook(LockWaitHook hook)
{
    wait_hook = hook;
}

bool make_room(Board& board, uint32_t pages, uint32_t address)
{
    StateFile* state = file_of(board);
    if (!state)
        return true; // a record of this process's own memory has its room
    struct stat st;
    const off_t need = file_size(pages);
    int rc = ::fstat(state->fd, &st) == 0 ? 0 : errno;
    if (rc == 0 && st.st_size < need)
        rc = reserve(state->fd, st.st_size, need);
    if (rc == 0) {
        state->pages = pages_now(*state);
        return state->pages >= pages;
    }
    if (!board.memory_refused) {
        char where[40];
        std::snprintf(where, sizeof where, "0x%06X", address);
        std::fprintf(stderr, "%s\n",
                     failure(state->path, std::string("cannot keep the word written at ") + where + ": " +
                                              std::strerror(rc))
                         .c_str());
    }
    return false;
}

bool page_backed(const Board& board, uint32_t slot)
{
    StateFile* state = file_of(board);
    if (!state || slot <= state->pages)
        return true;
    state->pages = pages_now(*state); // another program may have grown it
    return slot <= state->pages;
}

} // namespace vboard
