// The board's state in a memory-mapped file: a small header that names the
// layout, then the board record itself, shared by every program that opens
// the file; flock keeps two programs' transactions apart.
#include "vboard/residency.h"

#include "vboard/model.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vboard {
namespace {

struct StateHeader {
    char magic[8];
    uint32_t version;
    uint32_t header_size;
    uint64_t board_size;
    uint8_t kind;
};

constexpr char kMagic[8] = {'K', 'A', 'V', '5', 'V', 'B', 'R', 'D'};
constexpr std::size_t kBoardOffset = 4096; // page-aligned, room for the header

std::size_t file_size() { return kBoardOffset + sizeof(Board); }

const char* kind_name(BoardKind kind) { return kind == BoardKind::K52 ? "k52" : "k51"; }

bool header_fits(const StateHeader& h, BoardKind kind)
{
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.version == kStateVersion &&
           h.header_size == sizeof(StateHeader) && h.board_size == sizeof(Board) &&
           h.kind == static_cast<uint8_t>(kind);
}

// The record's counters and indices address the board's own arrays; a
// file whose header fits but whose record holds them out of range (a build
// that changed the record without raising the version, a damaged file) is
// recreated rather than let loose on memory.
bool record_fits(const Board& b, BoardKind kind)
{
    const bool reply_fits = b.tx_units == 0 || (b.tx_units == (b.tx_byte_mode ? 4 : 8) && b.tx_unit < b.tx_units);
    const bool boot_fits = b.boot.bytes < 4 && b.boot.control_words <= 3 &&
                           (b.boot.phase != BootPhase::Control || b.boot.control_words < 3);
    // A finished header keeps its count until the next command starts one.
    const bool header_fits = b.header_count <= b.header.size() &&
                             (b.phase != KernelPhase::Header || b.header_count < b.header.size());
    if (b.kind != kind || !reply_fits || !boot_fits || !header_fits || b.rx_bytes >= 4 ||
        b.queue_head >= kReplyQueue || b.queue_count > kReplyQueue || b.pool_used > kPoolPages ||
        b.log.count > kLogCapacity || b.bytes_taken.count > kByteLogCapacity || !model_fits(b))
        return false;
    for (uint16_t slot : b.page_index)
        if (slot > b.pool_used)
            return false;
    return true;
}

std::string failure(const std::string& path, const char* what)
{
    return "Virtual board state file " + path + ": " + what;
}

// A fresh board in the mapping and the header that vouches for it; the
// header is written last, so that a crash halfway leaves a file that the
// next open recreates.
void initialise(void* map, BoardKind kind)
{
    std::memset(map, 0, kBoardOffset);
    new (static_cast<char*>(map) + kBoardOffset) Board(*make_board(kind));
    StateHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kStateVersion;
    h.header_size = sizeof(StateHeader);
    h.board_size = sizeof(Board);
    h.kind = static_cast<uint8_t>(kind);
    std::memcpy(map, &h, sizeof h);
}

// A file of another layout may still be mapped by an older program, which
// must not see it shrink or change under it: the new file is made beside it,
// sized and locked, then renamed into place. The descriptor of the new file,
// or -1 with the reason in `error`.
int replace_state_file(const std::string& path, std::string& error)
{
    const std::string fresh = path + ".new." + std::to_string(::getpid());
    ::unlink(fresh.c_str()); // left by a program of this id that died halfway
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = failure(fresh, std::strerror(errno));
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::ftruncate(fd, static_cast<off_t>(file_size())) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        error = failure(path, std::strerror(errno));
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

} // namespace

std::string state_path(BoardKind kind)
{
    if (const char* set = std::getenv("KAV5_VBOARD_STATE"); set && *set)
        return set;
    const std::string name = std::string("kav5-vboard-") + kind_name(kind);
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return std::string(run) + "/" + name + ".state";
    return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".state";
}

bool open_state_file(StateFile& state, BoardKind kind, const std::string& path, std::string& error)
{
    close_state_file(state);
    int fd = -1;
    struct stat st;
    do {
        if (fd >= 0)
            ::close(fd);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = failure(path, std::strerror(errno));
            return false;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            error = failure(path, "not a regular file of this user");
            return false;
        }
        // Checked and, when need be, rebuilt under the lock, so that two
        // programs starting together do not both initialise it.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    } while (!still_at_path(fd, path));
    StateHeader h{};
    const bool trusted = ::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == file_size() &&
                         ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && header_fits(h, kind);
    if (!trusted) {
        const int fresh = replace_state_file(path, error);
        ::close(fd); // the old file stays whole for whoever still maps it
        if (fresh < 0)
            return false;
        fd = fresh;
    }
    void* map = ::mmap(nullptr, file_size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        error = failure(path, std::strerror(errno));
        ::close(fd);
        return false;
    }
    Board* board = reinterpret_cast<Board*>(static_cast<char*>(map) + kBoardOffset);
    if (!trusted || !record_fits(*board, kind))
        initialise(map, kind);
    // Faults and logging belong to the program that set them, not to the
    // board; the attached model is the board's and goes on.
    board->faults = Faults{};
    board->log.writes = false;
    board->log.reads = false;
    ::flock(fd, LOCK_UN);
    state = StateFile{fd, map, file_size(), board};
    return true;
}

void close_state_file(StateFile& state)
{
    if (state.map)
        ::munmap(state.map, state.size);
    if (state.fd >= 0)
        ::close(state.fd);
    state = StateFile{};
}

void lock_state_file(StateFile& state)
{
    if (state.fd < 0)
        return;
    while (::flock(state.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void unlock_state_file(StateFile& state)
{
    if (state.fd >= 0)
        ::flock(state.fd, LOCK_UN);
}

} // namespace vboard
