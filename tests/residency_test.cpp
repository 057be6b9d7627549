// The virtual board's state file: created on first use, kept between
// programs, recreated when it does not fit, refused when it is not the
// user's plain file, locked while a program holds the port; and programs
// in separate processes that share one resident kernel through it.
#include "vboard/models.h"
#include "vboard/residency.h"

#include "COMMON/coff.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "platform/console.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "platform/portio_vboard.h"
#include "tests/vboard_host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vboard;
namespace fs = std::filesystem;

namespace {

struct Residency : ::testing::Test {
    fs::path dir;
    std::string path;
    fs::path old_cwd;

    void SetUp() override
    {
        char tmpl[] = "/tmp/residency_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = (dir / "board.state").string();
        old_cwd = fs::current_path();
    }

    void TearDown() override
    {
        platform::reset_portio();
        fs::current_path(old_cwd);
        fs::remove_all(dir);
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

TEST_F(Residency, FileThatDoesNotFitIsRecreated)
{
    const struct {
        const char* what;
        void (*spoil)(const std::string& path);
        BoardKind reopen_as;
    } cases[] = {
        {"too short", [](const std::string& p) { fs::resize_file(p, 1000); }, BoardKind::K51},
        {"too long", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) + 1); }, BoardKind::K51},
        {"other version",
         [](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(8);
             const uint32_t version = kStateVersion + 1;
             f.write(reinterpret_cast<const char*>(&version), sizeof version);
         },
         BoardKind::K51},
        {"other board", [](const std::string&) {}, BoardKind::K52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        StateFile state;
        open(state);
        start_kernel(*state.board);
        poke(*state.board, 0x809900, 0x12345678);
        close_state_file(state);
        c.spoil(path);

        open(state, c.reopen_as);
        EXPECT_EQ(state.board->kind, c.reopen_as);
        EXPECT_FALSE(state.board->kernel_running);
        EXPECT_EQ(peek(*state.board, 0x809900), 0u);
        close_state_file(state);
    }
}

// A file of another layout that an older program still maps is replaced
// beside it, not truncated under it: the older program's mapping keeps its
// contents and nothing of the replacement is left lying about.
TEST_F(Residency, FileOfAnotherLayoutIsReplacedUnderARunningReader)
{
    constexpr std::size_t kOldSize = 8192;
    {
        std::ofstream old(path, std::ios::binary);
        for (std::size_t i = 0; i < kOldSize; ++i)
            old.put(static_cast<char>(0x5A));
    }
    const int old_fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);
    void* old_map = ::mmap(nullptr, kOldSize, PROT_READ, MAP_SHARED, old_fd, 0);
    ASSERT_NE(old_map, MAP_FAILED);
    struct stat before;
    ASSERT_EQ(::fstat(old_fd, &before), 0);

    StateFile state;
    open(state);
    EXPECT_FALSE(state.board->kernel_running);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    const auto* old_bytes = static_cast<const unsigned char*>(old_map);
    EXPECT_EQ(old_bytes[0], 0x5A);
    EXPECT_EQ(old_bytes[kOldSize - 1], 0x5A);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    start_kernel(*state.board);
    close_state_file(state);

    open(state); // the replacement is trusted as it stands
    EXPECT_TRUE(state.board->kernel_running);
    close_state_file(state);
    ::munmap(old_map, kOldSize);
    ::close(old_fd);
}

// A header that fits does not vouch for the record behind it: counters and
// indices that the board uses to address its own arrays are checked too, and
// a record that holds them out of range is recreated, never used.
TEST_F(Residency, RecordWithIndicesOutOfRangeIsRecreated)
{
    const struct {
        const char* what;
        void (*spoil)(Board& b);
    } cases[] = {
        {"reply queue head", [](Board& b) { b.queue_head = 1000; }},
        {"reply queue count", [](Board& b) { b.queue_count = kReplyQueue + 1; }},
        {"reply unit", [](Board& b) { b.tx_units = 4; b.tx_byte_mode = true; b.tx_unit = 9; }},
        {"reply units", [](Board& b) { b.tx_units = 200; }},
        {"bytes of a word", [](Board& b) { b.rx_bytes = 7; }},
        {"header words", [](Board& b) { b.header_count = 200; }},
        {"header words of a header", [](Board& b) { b.phase = KernelPhase::Header; b.header_count = 3; }},
        {"boot bytes", [](Board& b) { b.boot.bytes = 9; }},
        {"boot control words", [](Board& b) { b.boot.phase = BootPhase::Control; b.boot.control_words = 40; }},
        {"pool pages used", [](Board& b) { b.pool_used = kPoolPages + 1; }},
        {"page slot", [](Board& b) { b.page_index[3] = 60000; }},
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

        open(state);
        EXPECT_FALSE(state.board->kernel_running);
        EXPECT_EQ(peek(*state.board, 0x809900), 0u);
        EXPECT_EQ(state.board->queue_head, 0u);
        EXPECT_EQ(state.board->header_count, 0u);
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

TEST_F(Residency, LockedWhileAProgramHoldsThePort)
{
    StateFile state;
    open(state);
    platform::use_resident_board(state);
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
    EXPECT_EQ(state_path(BoardKind::K51), "/tmp/kav5-vboard-k51-" + std::to_string(getuid()) + ".state");
    if (saved_state)
        setenv("KAV5_VBOARD_STATE", keep_state.c_str(), 1);
    if (saved_run)
        setenv("XDG_RUNTIME_DIR", keep_run.c_str(), 1);
}

// ---- Programs in separate processes ------------------------------------------------

// One board program in its own process: it opens the shared board and
// runs `work`, whose result becomes its exit status.
pid_t spawn(const std::string& path, int (*work)(uint32_t), uint32_t arg)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    common::reset_startup();
    common::reset_kavfile();
    common::reset_coff();
    common::reset_loadstate();
    common::reset_symbols();
    common::reset_kernel();
    common::reset_link();
    platform::reset_multiplex();
    platform::console_use_headless();
    StateFile state;
    std::string error;
    if (!open_state_file(state, BoardKind::K51, path, error))
        ::_exit(90);
    platform::use_resident_board(state);
    ::_exit(work(arg));
}

int exit_code(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

int start_up(uint32_t)
{
    return common::Init_Communication(10) == common::NO_ERR ? 0 : 1;
}

// Writes and reads back two words of its own many times over, with the
// multitasking guard on.
int busy(uint32_t slot)
{
    common::Detect_Windows();
    if (common::Windows_Detected != 1 || common::get_buswidth() != common::NO_ERR)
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
    common::Detect_Windows();
    const auto words = code_words("K5X.KAV");
    int result = words.empty() ? 5 : 0;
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
    common::Detect_Windows();
    common::get_buswidth();
    for (int n = 0; n < 200000 && !fs::exists("booted"); ++n) {
        uint32_t words[2] = {};
        if (common::getmem(0x809F00, 2, words) != common::NO_ERR)
            common::get_buswidth();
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

} // namespace
