// The virtual board's state file: created on first use or over an empty
// file, kept between programs, growing as external pages are written, its
// flags taken as meant, refused and left as it was when it is no state
// file, of another version, cut short or otherwise damaged, refused when it
// is not the user's plain file, writable by others, of the other board kind
// or without room on the disk or under a file-size limit (leaving no file
// behind), locked while a program holds the port (a waiting program says
// so), the temporaries of programs that died making it removed, a program
// ended with a message when the file is cut short under it; its default
// folder; and programs in separate processes that share one resident
// kernel through it.
#include "vboard/models.h"
#include "vboard/residency.h"
#include "vboard/vboard_testing.h"

#include "COMMON/coff.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/temporaries.h"
#include "script_run.h"
#include "support/board_process.h"
#include "support/full_disk.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/vboard_host.h"
#include "vboard/port_backend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace vboard;
namespace fs = std::filesystem;

namespace {

struct Residency : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;
    std::string path;
    fs::path old_cwd;

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("residency_test_"));
        dir = folder.path;
        path = (dir / "board.state").string();
        old_cwd = fs::current_path();
    }

    void TearDown() override
    {
        platform::reset_portio();
        fs::current_path(old_cwd);
        folder.remove();
    }

    void open(StateFile& state, BoardKind kind = BoardKind::K51)
    {
        std::string error;
        ASSERT_TRUE(open_state_file(state, kind, path, error)) << error;
    }
};

TEST_F(Residency, CreatedPoweredUpAndKeptBetweenOpens)
{
    StateFile state;
    open(state);
    EXPECT_FALSE(state.board->kernel_running);
    EXPECT_EQ(state.board->kind, BoardKind::K51);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    start_kernel(*state.board);
    poke(*state.board, 0x809900, 0x12345678);
    close_state_file(state);

    open(state);
    EXPECT_TRUE(state.board->kernel_running);
    EXPECT_EQ(peek(*state.board, 0x809900), 0x12345678u);
    close_state_file(state);
}

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Forks a program of the test: in the child (0 answered) its standard error
// goes into `err_file`.
pid_t fork_with_errors_into(const std::string& err_file)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::dup2(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    return pid;
}

// The test and a program it forked taking turns: the program says it is
// ready and waits for the test's go.
struct TakingTurns {
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};

    TakingTurns()
    {
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            ADD_FAILURE() << "no pipes for the turns";
    }
    ~TakingTurns()
    {
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            if (fd >= 0)
                ::close(fd);
    }
    TakingTurns(const TakingTurns&) = delete;
    TakingTurns& operator=(const TakingTurns&) = delete;

    // In the program.
    bool ready_then_wait()
    {
        char c = 'r';
        return ::write(ready[1], &c, 1) == 1 && ::read(go[0], &c, 1) == 1;
    }
    // In the test.
    bool wait_ready()
    {
        char c = 0;
        return ::read(ready[0], &c, 1) == 1;
    }
    bool let_go()
    {
        const char c = 'g';
        return ::write(go[1], &c, 1) == 1;
    }
};

void write_at(const std::string& path, std::size_t offset, const void* bytes, std::size_t size)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

constexpr const char* kDeleteIt = "; delete it to start a fresh board";

// A file at the state file's name that is no sound state file of this
// build is refused, never written nor replaced: the message names the file
// and what is wrong with it, and says how to start a fresh board where the
// file is a board's.
TEST_F(Residency, FileThatIsNoSoundStateFileIsRefusedAndKept)
{
    const auto cut_to = [](std::size_t size) {
        return [size](const std::string& p) { fs::resize_file(p, size); };
    };
    // A file cut inside its record needs the record at least; one cut
    // inside its pool, the pages the record says it took: one, here.
    const auto cut_short = [](std::size_t size) {
        const std::size_t least = size < state_file_size(0) ? state_file_size(0) : state_file_size(1);
        return "cut short at " + std::to_string(size) + " bytes of at least " + std::to_string(least) +
               kDeleteIt;
    };
    const std::string not_a_state_file =
        "not a board state file, left as it is (move it away, or name another file in KAV5_VBOARD_STATE)";
    const struct {
        const char* what;
        std::function<void(const std::string&)> spoil;
        std::string said;
    } cases[] = {
        {"a user's text",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary | std::ios::trunc) << std::string(1010, 'n');
         },
         not_a_state_file},
        {"a text as long as a board", [](const std::string& p) { write_at(p, 0, "KAV5 notes", 10); },
         not_a_state_file},
        {"cut inside the signature", cut_to(5), cut_short(5)},
        {"cut inside the header", cut_to(10), cut_short(10)},
        {"cut after the header", cut_to(40), cut_short(40)},
        {"cut after the header's page", cut_to(4096), cut_short(4096)},
        {"cut a page short", cut_to(state_file_size(0) - kPageBytes),
         cut_short(state_file_size(0) - kPageBytes)},
        {"cut by a byte", cut_to(state_file_size(0) - 1), cut_short(state_file_size(0) - 1)},
        {"cut to the record alone", cut_to(state_file_size(0)), cut_short(state_file_size(0))},
        {"cut inside the external page", cut_to(state_file_size(1) - 1000),
         cut_short(state_file_size(1) - 1000)},
        {"not whole pages", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) + 1); },
         "damaged: its " + std::to_string(state_file_size(1) + 1) +
             " bytes are not its record and whole pages of " + std::to_string(kPageBytes) + " bytes" +
             kDeleteIt},
        {"longer than every page",
         [](const std::string& p) { fs::resize_file(p, state_file_size(kPoolPages + 1)); },
         "damaged: its " + std::to_string(state_file_size(kPoolPages + 1)) +
             " bytes are not its record and whole pages of " + std::to_string(kPageBytes) + " bytes" +
             kDeleteIt},
        {"another version",
         [](const std::string& p) {
             const uint32_t version = kStateVersion - 1;
             write_at(p, 8, &version, sizeof version);
         },
         "a state file of another version (" + std::to_string(kStateVersion - 1) + "; this program's is " +
             std::to_string(kStateVersion) + ")" + kDeleteIt},
        {"a record of another size",
         [](const std::string& p) {
             const uint64_t size = sizeof(Board) + 8;
             write_at(p, 16, &size, sizeof size);
         },
         std::string("damaged: its header does not describe a board of this version") + kDeleteIt},
        {"no board kind", [](const std::string& p) { write_at(p, 24, "\x09", 1); },
         std::string("damaged: its header does not describe a board of this version") + kDeleteIt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        StateFile state;
        open(state);
        start_kernel(*state.board);
        poke(*state.board, 0x20000, 0x12345678); // a page of external memory
        close_state_file(state);
        c.spoil(path);
        const std::string before = bytes_of(path);

        std::string error;
        EXPECT_FALSE(open_state_file(state, BoardKind::K51, path, error));
        EXPECT_EQ(error, "Virtual board state file " + path + ": " + c.said);
        EXPECT_EQ(state.board, nullptr);
        EXPECT_EQ(bytes_of(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

// An empty file is taken as a new board: made whole beside it and renamed
// into place, nothing else left in the folder.
TEST_F(Residency, AnEmptyFileIsANewBoard)
{
    std::ofstream(path, std::ios::binary).close();
    StateFile state;
    open(state);
    EXPECT_FALSE(state.board->kernel_running);
    EXPECT_EQ(fs::file_size(path), state_file_size(0));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    start_kernel(*state.board);
    close_state_file(state);

    open(state);
    EXPECT_TRUE(state.board->kernel_running);
    close_state_file(state);
}

// K51 and K52 programs given one state file: the other kind's board is
// refused with both kinds named, and its memory is left as it was.
TEST_F(Residency, OtherKindsFileIsRefusedAndKept)
{
    for (const auto& [made, asked, message] :
         {std::tuple{BoardKind::K51, BoardKind::K52, "holds a K51 board, and this program asks for a K52"},
          std::tuple{BoardKind::K52, BoardKind::K51, "holds a K52 board, and this program asks for a K51"}}) {
        fs::remove(path);
        StateFile state;
        open(state, made);
        poke(*state.board, 0x20000, 0xCAFE);
        close_state_file(state);
        std::string error;
        EXPECT_FALSE(open_state_file(state, asked, path, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
        EXPECT_EQ(state.board, nullptr);
        open(state, made);
        EXPECT_EQ(peek(*state.board, 0x20000), 0xCAFEu);
        close_state_file(state);
    }
}

// External memory grows the file a page at a time as pages are first
// written, up to the whole space; every word stays through reopening, and
// a second program mapping the file meanwhile sees the pages the first adds.
TEST_F(Residency, ExternalMemoryGrowsTheFileAndIsShared)
{
    StateFile first;
    StateFile second;
    open(first);
    open(second);
    const auto empty = fs::file_size(path);
    for (uint32_t n = 0; n < 100; ++n)
        poke(*first.board, 0x100000 + n * kPageWords, 0xA0000000 | n);
    for (uint32_t n = 0; n < 30000; ++n)
        poke(*first.board, 0x10000 + n, n);
    EXPECT_EQ(fs::file_size(path), empty + (100 + 8) * kPageBytes);
    EXPECT_EQ(peek(*second.board, 0x100000 + 99 * kPageWords), 0xA0000063u);
    poke(*second.board, 0x700000, 5);
    EXPECT_EQ(peek(*first.board, 0x700000), 5u);
    close_state_file(second);
    close_state_file(first);

    open(first);
    for (uint32_t n = 0; n < 100; ++n)
        ASSERT_EQ(peek(*first.board, 0x100000 + n * kPageWords), 0xA0000000 | n) << n;
    for (uint32_t n = 0; n < 30000; ++n)
        ASSERT_EQ(peek(*first.board, 0x10000 + n), n) << n;
    EXPECT_EQ(peek(*first.board, 0x700000), 5u);
    close_state_file(first);
}

// A header that fits does not vouch for the record behind it: counters and
// indices that the board uses to address its own arrays are checked too, and
// a record that holds them out of range is refused, never used, and kept as
// it was. (Those of the link's exchange are dropped instead, the memory
// kept: see the handover tests.)
TEST_F(Residency, RecordWithIndicesOutOfRangeIsRefused)
{
    const struct {
        const char* what;
        void (*spoil)(Board& b);
    } cases[] = {
        {"page slot", [](Board& b) { b.page_index[3] = 60000; }},
        {"run state", [](Board& b) { b.run = static_cast<RunState>(2); }},
        {"delayed branch", [](Board& b) { b.cpu.delay = 5; }},
        {"port log count", [](Board& b) { b.log.count = kLogCapacity + 1; }},
        {"byte log count", [](Board& b) { b.bytes_taken.count = kByteLogCapacity + 1; }},
        {"board kind", [](Board& b) { b.kind = static_cast<BoardKind>(7); }},
        {"unknown model", [](Board& b) { b.model.id = kModelCount; }},
        {"model's reply", [](Board& b) { attach_model(b, ModelId::KavWav); b.model.reply_left = 100000; }},
        {"model's own index", [](Board& b) { attach_model(b, ModelId::Hll); b.model.state[0] = 200; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        StateFile state;
        open(state);
        start_kernel(*state.board);
        poke(*state.board, 0x809900, 0x12345678);
        c.spoil(*state.board);
        close_state_file(state);
        const std::string before = bytes_of(path);

        std::string error;
        EXPECT_FALSE(open_state_file(state, BoardKind::K51, path, error));
        EXPECT_EQ(error, "Virtual board state file " + path +
                             ": damaged: its record holds values out of range" + kDeleteIt);
        EXPECT_EQ(bytes_of(path), before);
    }
}

// Every flag of the record is taken as it is meant, whatever byte the
// file holds: the record is kept, and the flag reads true, never as a value
// a bool cannot hold.
TEST_F(Residency, BooleansOfTheRecordAreNormalised)
{
    const struct {
        const char* what;
        Flag* (*field)(Board& b);
    } cases[] = {
        {"kernel running", [](Board& b) { return &b.kernel_running; }},
        {"kernel lost", [](Board& b) { return &b.kernel_lost; }},
        {"strobe",
         [](Board& b) {
             b.control = 0x05; // held, as the control lines say
             return &b.strobe;
         }},
        {"reply in byte mode", [](Board& b) { return &b.tx_byte_mode; }},
        {"last word dropped", [](Board& b) { return &b.drop_last_word; }},
        {"memory refused", [](Board& b) { return &b.memory_refused; }},
        {"model busy", [](Board& b) { return &b.model.busy; }},
        {"model pacing", [](Board& b) { return &b.model.pacing; }},
        {"EEPROM busy", [](Board& b) { return &b.eeprom.busy; }},
        {"byte log overflowed", [](Board& b) { return &b.bytes_taken.overflowed; }},
        {"port log overflowed", [](Board& b) { return &b.log.overflowed; }},
        {"delayed branch taken", [](Board& b) { return &b.cpu.delay_taken; }},
        {"repeat", [](Board& b) { return &b.cpu.rpts; }},
        {"idle", [](Board& b) { return &b.cpu.idle; }},
        {"timers active", [](Board& b) { return &b.cpu.timers_active; }},
        {"timer started", [](Board& b) { return &b.cpu.timer_started[1]; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        StateFile state;
        open(state);
        poke(*state.board, 0x809900, 0x12345678);
        const unsigned char two = 2;
        std::memcpy(c.field(*state.board), &two, 1);
        close_state_file(state);

        open(state);
        EXPECT_TRUE(*c.field(*state.board));
        EXPECT_EQ(peek(*state.board, 0x809900), 0x12345678u);
        close_state_file(state);
    }
}

TEST_F(Residency, FileThatOthersMayWriteIsRefused)
{
    for (const fs::perms others : {fs::perms::group_write, fs::perms::others_write}) {
        StateFile state;
        open(state);
        close_state_file(state);
        fs::permissions(path, others, fs::perm_options::add);
        std::string error;
        EXPECT_FALSE(open_state_file(state, BoardKind::K51, path, error));
        EXPECT_NE(error.find("others than its owner may write it"), std::string::npos) << error;
        fs::permissions(path, others, fs::perm_options::remove);
        open(state);
        close_state_file(state);
    }
}

TEST_F(Residency, FaultsAndLoggingStayWithTheirProgramTheModelWithTheBoard)
{
    StateFile state;
    open(state);
    faults(*state.board).no_ack = true;
    faults(*state.board).model_frozen = true;
    log_enable(*state.board, true, true);
    attach_model(*state.board, ModelId::KavPwm);
    close_state_file(state);
    open(state);
    EXPECT_FALSE(faults(*state.board).no_ack);
    EXPECT_FALSE(faults(*state.board).model_frozen);
    EXPECT_FALSE(state.board->log.writes);
    EXPECT_EQ(attached_model(*state.board), ModelId::KavPwm);
    close_state_file(state);
}

TEST_F(Residency, OnlyThePlainFileOfThisUserIsOpened)
{
    fs::create_symlink(dir / "elsewhere", path);
    StateFile state;
    std::string error;
    EXPECT_FALSE(open_state_file(state, BoardKind::K51, path, error));
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_FALSE(open_state_file(state, BoardKind::K51, path, error));
    EXPECT_EQ(state.board, nullptr);
}

// Temporaries that dead programs left beside the state file (a program
// killed while it made a new one) go when the next program opens it; a
// living program's, another file's, anything but a plain file and a
// user's files of names that only look like temporaries stay.
TEST_F(Residency, TemporariesOfDeadProgramsGoWhenTheFileIsOpened)
{
    StateFile state;
    open(state);
    close_state_file(state);
    const std::string dead = std::to_string(test_processes::ended_process());
    const test_processes::LiveProcess living;
    ASSERT_GT(living.pid, 0);
    const std::string temporary = (dir / ".board.state.kav5-temp.").string();
    const std::string of_dead = temporary + dead + ".0a1b2c";
    const std::string kept_files[] = {
        temporary + std::to_string(living.pid) + ".0a1b2c",
        temporary + "20240105.0a1b2c", // no process can have that number
        (dir / ".other.state.kav5-temp.").string() + dead + ".0a1b2c",
        path + ".new.20240105", // a user's
        path + ".new." + dead,  // a user's, though it holds an ended process's number
    };
    for (const std::string& name : kept_files)
        std::ofstream(name) << "kept";
    std::ofstream(of_dead) << "half";
    fs::create_directory(temporary + dead + ".abcdef");

    open(state);
    EXPECT_FALSE(fs::exists(of_dead));
    for (const std::string& name : kept_files)
        EXPECT_TRUE(fs::is_regular_file(name)) << name;
    EXPECT_TRUE(fs::is_directory(temporary + dead + ".abcdef"));
    close_state_file(state);
}

// A program killed while it made a new board in place of an empty file
// leaves its new file under a temporary name; the next program to open the
// state file removes it.
TEST_F(Residency, AKilledReplacementIsRemovedByTheNextOpen)
{
    std::ofstream(path, std::ios::binary).close();
    const int status = full_disk::run_limited(
        8192,
        [&] {
            StateFile state;
            std::string error;
            return open_state_file(state, BoardKind::K51, path, error) ? 0 : 1;
        },
        true);
    ASSERT_EQ(status, 128 + SIGXFSZ) << "killed while it reserved the new file's space";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path() != path)
            left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    const auto owner = platform::temporary_owner(left[0]);
    ASSERT_TRUE(owner) << left[0];
    EXPECT_EQ(owner->output, "board.state");

    StateFile state;
    open(state);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    close_state_file(state);
}

TEST_F(Residency, LockedWhileAProgramHoldsThePort)
{
    StateFile state;
    open(state);
    vboard::use_resident_board(state);
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    platform::port_claim();
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    platform::port_release();
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    close_state_file(state);
}

TEST_F(Residency, StatePathFromTheEnvironment)
{
    const char* saved_state = std::getenv("KAV5_VBOARD_STATE");
    const char* saved_run = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep_state = saved_state ? saved_state : "";
    const std::string keep_run = saved_run ? saved_run : "";
    setenv("KAV5_VBOARD_STATE", "/x/my.state", 1);
    EXPECT_EQ(state_path(BoardKind::K51), "/x/my.state");
    unsetenv("KAV5_VBOARD_STATE");
    setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    EXPECT_EQ(state_path(BoardKind::K52), "/run/user/7/kav5-vboard-k52.state");
    unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = "/tmp/kav5-" + std::to_string(geteuid());
    EXPECT_EQ(private_state_folder(), folder);
    EXPECT_EQ(state_path(BoardKind::K51), folder + "/kav5-vboard-k51.state");
    EXPECT_EQ(state_path(BoardKind::K52), folder + "/kav5-vboard-k52.state");
    std::string found;
    std::string error;
    ASSERT_TRUE(find_state_file(BoardKind::K51, found, error)) << error;
    EXPECT_EQ(found, folder + "/kav5-vboard-k51.state");
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (saved_state)
        setenv("KAV5_VBOARD_STATE", keep_state.c_str(), 1);
    if (saved_run)
        setenv("XDG_RUNTIME_DIR", keep_run.c_str(), 1);
}

// The per-user folder is made private, and one that another could have
// made or entered is refused: a link, a file, a folder others may enter or
// write, a folder of another user.
TEST_F(Residency, PrivateFolderIsMadeAndChecked)
{
    std::string error;
    const std::string made = (dir / "made").string();
    ASSERT_TRUE(make_private_folder(made, error)) << error;
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(make_private_folder(made, error)) << error; // found as made

    const struct {
        const char* what;
        void (*plant)(const fs::path& at, const fs::path& dir);
    } cases[] = {
        {"link to a folder", [](const fs::path& at, const fs::path& dir) {
             fs::create_directory(dir / "target");
             fs::permissions(dir / "target", fs::perms::owner_all);
             fs::create_directory_symlink(dir / "target", at);
         }},
        {"plain file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }},
        {"open to others", [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms::owner_all | fs::perms::others_exec);
         }},
        {"writable by the group", [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms::owner_all | fs::perms::group_write);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path at = dir / c.what;
        c.plant(at, dir);
        error.clear();
        EXPECT_FALSE(make_private_folder(at.string(), error));
        EXPECT_NE(error.find("not a folder of this user that only its owner may enter"), std::string::npos) << error;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user can only be made by root";
    const fs::path other = dir / "other";
    fs::create_directory(other);
    fs::permissions(other, fs::perms::owner_all);
    ASSERT_EQ(::chown(other.c_str(), 12345, 12345), 0);
    EXPECT_FALSE(make_private_folder(other.string(), error));
}

// ---- A full disk ----------------------------------------------------------------------

struct ResidencyOnAFullDisk : Residency, ::testing::WithParamInterface<full_disk::Way> {
    // Runs `work` in a child process on a disk with room for `bytes` only,
    // made the way of the test: the child's exit status (128 + the signal
    // that ended it) and its standard error in `err`; -1 when this way
    // cannot be made here, the reason in `why`.
    int run(std::size_t bytes, int (*work)(const std::string& folder), std::string& err, std::string& why)
    {
        const fs::path disk = dir / "disk";
        fs::create_directory(disk);
        const bool tmpfs = GetParam() == full_disk::Way::Tmpfs;
        std::optional<full_disk::SmallDisk> small;
        if (tmpfs && small.emplace(disk, bytes).path.empty()) {
            why = small->why;
            return -1;
        }
        const std::string err_file = (dir / "err").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            if (!tmpfs)
                full_disk::limit_file_size(bytes);
            ::_exit(work(disk.string()));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        small.reset();
        std::ifstream in(err_file);
        err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// No room for the record: a message, never a crash in the mapping, and no
// file left behind, neither an empty state file nor the new one's temporary.
int open_without_room(const std::string& folder)
{
    StateFile state;
    std::string error;
    if (open_state_file(state, BoardKind::K51, folder + "/state", error))
        return 1;
    std::fprintf(stderr, "%s\n", error.c_str());
    return fs::is_empty(folder) ? 0 : 2;
}

// Room for two pages: the third is refused and said, the first two kept.
int write_past_the_room(const std::string& folder)
{
    StateFile state;
    std::string error;
    if (!open_state_file(state, BoardKind::K51, folder + "/state", error))
        return 1;
    poke(*state.board, 0x1000, 1);
    poke(*state.board, 0x2005, 2);
    if (state.board->memory_refused)
        return 2;
    poke(*state.board, 0x3000, 3);
    if (!state.board->memory_refused || peek(*state.board, 0x3000) != 0)
        return 3;
    if (peek(*state.board, 0x1000) != 1 || peek(*state.board, 0x2005) != 2)
        return 4;
    return fs::file_size(folder + "/state") == state_file_size(2) ? 0 : 5;
}

TEST_P(ResidencyOnAFullDisk, NoRoomForTheRecordIsAMessage)
{
    std::string err;
    std::string why;
    const int status = run(64 * 1024, open_without_room, err, why);
    if (status < 0)
        GTEST_SKIP() << why;
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Virtual board state file " + (dir / "disk" / "state").string() + ": " +
                       full_disk::error_text(GetParam())),
              std::string::npos)
        << err;
}

TEST_P(ResidencyOnAFullDisk, WriteThatCannotBeKeptIsRefusedAndSaid)
{
    std::string err;
    std::string why;
    const int status = run(state_file_size(2), write_past_the_room, err, why);
    if (status < 0)
        GTEST_SKIP() << why;
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, "Virtual board state file " + (dir / "disk" / "state").string() +
                       ": cannot keep the word written at 0x003000: " + full_disk::error_text(GetParam()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, ResidencyOnAFullDisk,
                         ::testing::Values(full_disk::Way::Tmpfs, full_disk::Way::FileSizeLimit),
                         [](const auto& info) {
                             return info.param == full_disk::Way::Tmpfs ? "SmallTmpfs" : "FileSizeLimit";
                         });

// The loader run on the shared board in `dir` under a file-size limit of
// `bytes`, SIGXFSZ at its default (the program's own main ignores it): its
// exit status, its output and errors in `out`.
int kav5load_limited(const fs::path& dir, const std::string& state, const std::string& file, rlim_t bytes,
                     std::string& out)
{
    const fs::path apps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
    script_run::ChildSetup setup;
    setup.in = "/dev/null";
    setup.out = setup.err = dir / "out";
    setup.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state}};
    setup.unset = {"KAV5_CONSOLE"};
    setup.timeout_seconds = 60;
    const pid_t pid = ::fork();
    if (pid == 0)
        script_run::exec_in_child(apps / "kav5load", {file}, dir, setup,
                                  [bytes] { full_disk::limit_file_size(bytes, true); });
    const int status = script_run::wait_status(pid);
    out = script_run::read_text(dir / "out");
    return status;
}

// A program that makes the state file under a file-size limit too small
// for it says why and fails, and leaves no file behind; one that grows it
// past the limit has the write refused as on a full disk, said, and fails,
// and the next program's start-up resets the board.
TEST_F(Residency, ProgramsUnderAFileSizeLimitFailWithTheWriteRefused)
{
    const fs::path apps = fs::path(KAV_BINARY_DIR) / "KAV5APPS";
    for (const char* name : {"SAMPLE.KAV", "K5X.KAV"})
        fs::copy_file(apps / name, dir / name);
    const fs::path board = dir / "board";
    fs::create_directory(board);
    const std::string state = (board / "state").string();
    const std::string too_large = full_disk::error_text(full_disk::Way::FileSizeLimit);
    std::string out;
    EXPECT_EQ(kav5load_limited(dir, state, "SAMPLE.KAV", 64 * 1024, out), 1);
    EXPECT_NE(out.find("Virtual board state file " + state + ": " + too_large), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(board));

    // Two pages of external memory, where the limit leaves room for one.
    std::ofstream hex(dir / "TWO.HEX");
    hex << "FILE2HEX\n0x00000008  Bus Width\n0x000010f8  Bus Control\n0x00002000  Section Size\n"
        << "0x00500000  Start Address\n";
    for (uint32_t n = 0; n < 0x2000; ++n)
        hex << "0x12345678\n";
    hex << "0x00000000  Terminate Load\n";
    hex.close();
    ASSERT_EQ(kav5load_limited(dir, state, "SAMPLE.KAV", RLIM_INFINITY, out), 0) << out;
    // SAMPLE, left running, has run on when the next program takes the
    // board: loaded by kav5load its DP is 0, so its table goes into page 0
    // of external memory, a page of its own before TWO.HEX's two.
    const std::size_t room = fs::file_size(state) + 2 * kPageBytes;
    EXPECT_EQ(kav5load_limited(dir, state, "TWO.HEX", room, out), 1);
    EXPECT_NE(out.find("Virtual board state file " + state +
                       ": cannot keep the word written at 0x501000: " + too_large),
              std::string::npos)
        << out;
    EXPECT_EQ(fs::file_size(state), room);

    // The board then answers nothing until it is reset: the next program's
    // start-up finds it silent, resets it and boots the kernel anew, and
    // the page kept before the refusal stays.
    const auto board_now = [&](uint64_t& boot_bytes, uint32_t& kept) {
        StateFile file;
        std::string error;
        ASSERT_TRUE(open_state_file(file, BoardKind::K51, state, error)) << error;
        boot_bytes = file.board->boot_bytes;
        kept = peek(*file.board, 0x500FFF);
        close_state_file(file);
    };
    uint64_t booted = 0, booted_again = 0;
    uint32_t kept = 0;
    board_now(booted, kept);
    EXPECT_EQ(kav5load_limited(dir, state, "SAMPLE.KAV", RLIM_INFINITY, out), 0) << out;
    board_now(booted_again, kept);
    EXPECT_GT(booted_again, booted);
    EXPECT_EQ(kept, 0x12345678u);
}

// ---- Programs in separate processes ------------------------------------------------

// One board program in its own process, running `work` with `arg`.
pid_t spawn(const std::string& path, int (*work)(uint32_t), uint32_t arg)
{
    return test_board::spawn_board_program(path, [=] { return work(arg); });
}

using test_board::exit_code;

int start_up(uint32_t)
{
    return common::Init_Communication(10) == common::NO_ERR ? 0 : 1;
}

// Writes and reads back two words of its own many times over, with the
// multitasking guard on.
int busy(uint32_t slot)
{
    if (common::Detect_Windows() != common::ENBL_WIN || common::get_buswidth() != common::NO_ERR)
        return 2;
    const uint32_t address = 0x809900 + 2 * slot;
    for (uint32_t n = 0; n < 3000; ++n) {
        const uint32_t words[2] = {slot << 24 | n, ~(slot << 24 | n)};
        uint32_t back[2] = {};
        if (common::putmem(address, 2, words) != common::NO_ERR || common::getmem(address, 2, back) != common::NO_ERR)
            return 3;
        if (back[0] != words[0] || back[1] != words[1])
            return 4;
    }
    return 0;
}

// The instruction words of a list file, by address (its data words are the
// kernel's variables, which change as it runs).
std::vector<std::pair<uint32_t, uint32_t>> code_words(const std::string& name)
{
    std::vector<std::pair<uint32_t, uint32_t>> words;
    std::ifstream in(name);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 22 && line[0] == '0' && line[11] == '0' && line[22] != '<')
            words.emplace_back(std::stoul(line.substr(0, 10), nullptr, 16), std::stoul(line.substr(11, 10), nullptr, 16));
    }
    return words;
}

// Boots the kernel from its list file `times` times with the guard on and
// checks after each boot that the board holds every instruction of it; then
// leaves a file "booted" behind for the reader.
int boot_kernel(uint32_t times)
{
    const auto words = code_words("K5X.KAV");
    int result = words.empty() ? 5 : common::Detect_Windows() != common::ENBL_WIN ? 8 : 0;
    for (uint32_t n = 0; n < times && result == 0; ++n) {
        if (common::LOADKAVA("K5X.KAV", common::BOOT) != common::NO_ERR || common::get_buswidth() != common::NO_ERR)
            result = 6;
        for (const auto& [address, value] : words) {
            uint32_t back = 0;
            if (result == 0 && (common::getmem(address, 1, &back) != common::NO_ERR || back != value))
                result = 7;
        }
    }
    std::ofstream("booted") << result;
    return result;
}

// Reads memory over and over until the booting program is done, finding the
// kernel's mode again whenever a read fails (a boot restarts the kernel).
int read_while_booting(uint32_t)
{
    if (common::Detect_Windows() != common::ENBL_WIN)
        return 8;
    (void)common::get_buswidth(); // a read that fails finds the mode again
    for (int n = 0; n < 200000 && !fs::exists("booted"); ++n) {
        uint32_t words[2] = {};
        if (common::getmem(0x809F00, 2, words) != common::NO_ERR)
            (void)common::get_buswidth(); // the next read tells
    }
    return 0;
}

// One program boots while another reads memory: the boot holds the port for
// its whole stream, so none of the reader's words land in it.
TEST_F(Residency, ABootIsNotInterleavedWithAnotherProgramsReads)
{
    fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV", dir / "K5X.KAV");
    fs::current_path(dir);
    StateFile state;
    open(state);
    start_kernel(*state.board);
    close_state_file(state);
    const pid_t reader = spawn(path, read_while_booting, 0);
    const pid_t booter = spawn(path, boot_kernel, 50);
    EXPECT_EQ(exit_code(booter), 0);
    EXPECT_EQ(exit_code(reader), 0);
}

TEST_F(Residency, SecondProgramFindsTheKernelTheFirstBooted)
{
    fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV", dir / "K5X.KAV");
    fs::current_path(dir);

    ASSERT_EQ(exit_code(spawn(path, start_up, 0)), 0);
    StateFile state;
    open(state);
    EXPECT_TRUE(state.board->kernel_running);
    const uint64_t booted = state.board->boot_bytes;
    EXPECT_GT(booted, 0u);
    close_state_file(state);

    ASSERT_EQ(exit_code(spawn(path, start_up, 0)), 0);
    open(state);
    EXPECT_EQ(state.board->boot_bytes, booted); // no second boot
    EXPECT_EQ(state.board->run, RunState::Running);
    close_state_file(state);
}

// A process that maps the state file elsewhere goes on with the model that
// another attached: the frame it asks for comes from the same model.
TEST_F(Residency, SecondProcessGoesOnWithTheAttachedModel)
{
    StateFile state;
    open(state);
    set_model_pacing(*state.board, false); // frames by port accesses, not host time
    start_kernel(*state.board);
    {
        vboard_test::Host host{*state.board};
        ASSERT_TRUE(host.putmem(kStandInEntry, {0x60000000 | kStandInEntry, kTagMarker, 1, 5, 0}));
        ASSERT_TRUE(host.putmem(kContextAddress + kCtxPC, {kStandInEntry}));
        ASSERT_TRUE(host.xmit(4));
        std::vector<uint32_t> flag{0};
        for (int i = 0; i < 100 && flag[0] != 1; ++i)
            ASSERT_TRUE(host.getmem(0x809800, 1, flag));
        ASSERT_EQ(flag[0], 1u);
    }
    close_state_file(state);

    const pid_t pid = ::fork();
    if (pid == 0) {
        StateFile other;
        std::string error;
        if (!open_state_file(other, BoardKind::K51, path, error))
            ::_exit(90);
        vboard_test::Host host{*other.board};
        std::vector<uint32_t> flag{2};
        if (attached_model(*other.board) != ModelId::KavTest || !host.putmem(0x809800, {2}))
            ::_exit(91);
        for (int i = 0; i < 100 && flag[0] != 1; ++i)
            if (!host.getmem(0x809800, 1, flag))
                ::_exit(92);
        ::_exit(flag[0] == 1 && model_jobs(*other.board) == 2 ? 0 : 93);
    }
    EXPECT_EQ(exit_code(pid), 0);
    open(state);
    EXPECT_EQ(attached_model(*state.board), ModelId::KavTest);
    EXPECT_EQ(model_jobs(*state.board), 2u);
    close_state_file(state);
}

TEST_F(Residency, TwoProgramsAtOnceDoNotInterleaveTheirTransactions)
{
    StateFile state;
    open(state);
    start_kernel(*state.board);
    close_state_file(state);
    const pid_t first = spawn(path, busy, 1);
    const pid_t second = spawn(path, busy, 2);
    EXPECT_EQ(exit_code(first), 0);
    EXPECT_EQ(exit_code(second), 0);
}

// ---- A file cut short while in use --------------------------------------------------------

// Another program cuts the state file short while this one has it open:
// this one's next access to what was cut away ends it with status 1 and a
// message naming the file, on standard error, never a bus error. Cut to
// nothing, the record is gone; cut to the record, the external page.
TEST_F(Residency, AFileCutShortWhileInUseEndsTheProgramWithAMessage)
{
    for (const std::size_t cut_to : {std::size_t{0}, state_file_size(0)}) {
        SCOPED_TRACE(cut_to);
        fs::remove(path);
        TakingTurns turns;
        const std::string err_file = (dir / "err").string();
        const pid_t pid = fork_with_errors_into(err_file);
        if (pid == 0) {
            StateFile state;
            std::string error;
            if (!open_state_file(state, BoardKind::K51, path, error))
                ::_exit(90);
            poke(*state.board, 0x20000, 5);
            if (!turns.ready_then_wait())
                ::_exit(91);
            (void)peek(*state.board, 0x20000);
            ::_exit(0);
        }
        ASSERT_TRUE(turns.wait_ready());
        fs::resize_file(path, cut_to);
        ASSERT_TRUE(turns.let_go());
        EXPECT_EQ(test_board::exit_code(pid), 1);
        EXPECT_EQ(bytes_of(err_file),
                  "Virtual board state file " + path + ": cut short while this program used it\n");
    }
}

// ---- Waiting for the board --------------------------------------------------------------

// A program that finds the board held by a stopped program says so once,
// on standard error, and goes on waiting: when it opens the file and when
// it claims the board for a transaction.
TEST_F(Residency, AProgramWaitingForTheBoardSaysSoOnce)
{
    StateFile held;
    open(held);
    lock_state_file(held);
    TakingTurns turns;
    const std::string err_file = (dir / "err").string();
    const pid_t pid = fork_with_errors_into(err_file);
    if (pid == 0) {
        platform::console_use_headless();
        set_lock_wait_hook(vboard::say_board_wait);
        StateFile state;
        std::string error;
        if (!open_state_file(state, BoardKind::K51, path, error))
            ::_exit(1);
        if (!turns.ready_then_wait())
            ::_exit(2);
        lock_state_file(state);
        unlock_state_file(state);
        ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    unlock_state_file(held); // the child opens now
    ASSERT_TRUE(turns.wait_ready());
    lock_state_file(held);
    ASSERT_TRUE(turns.let_go());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    unlock_state_file(held); // the child claims the board now
    EXPECT_EQ(exit_code(pid), 0);
    const std::string line = "waiting for the board, held by process " + std::to_string(::getpid()) + "\n";
    EXPECT_EQ(bytes_of(err_file), line + line);
    close_state_file(held);
}

} // namespace
