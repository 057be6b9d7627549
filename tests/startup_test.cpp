// The common switches as a table of arguments and the settings they leave,
// the help and refusal exits, and the link start-up against a private
// virtual board through each of its paths: a resident kernel, a boot, the
// reset test failing with and without "TEST", a missing kernel file, a
// kernel file with incomplete symbols, and no attempts at all; and a link
// that drops and comes back at any point of a boot or of a probe.
#include "COMMON/startup.h"

#include "COMMON/coff.h"
#include "COMMON/helptext.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/multiplex.h"
#include "platform/portio.h"
#include "vboard/port_backend.h"
#include "platform/ppdev.h"
#include "platform/reset.h"
#include "vboard/residency.h"
#include "vboard/vboard.h"
#include "vboard/vboard_testing.h"
#include "file_text.h"
#include "support/temp_folder.h"
#include "program_end_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace common;
namespace fs = std::filesystem;

namespace {

const fs::path kTarget = fs::path(KAV_BINARY_DIR) / "target";
constexpr uint16_t KEY_ESC = platform::keyword::ESC;

using test_end::end_status;
using test_files::read_file;
using test_files::write_file;

void reset_all()
{
    reset_common();
    platform::reset_platform();
    vboard::install_port_backend();
}

void scan(std::vector<std::string> args)
{
    args.insert(args.begin(), "PROG");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    set_command_line(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(Scan_Command_line("PROG"), NO_ERR);
}

// ---- Switches --------------------------------------------------------------------------

struct Switches : ::testing::Test {
    std::unique_ptr<vboard::Board> board;

    void SetUp() override
    {
        reset_all();
        board = vboard::make_board(vboard::BoardKind::K51);
        vboard::use_board(*board);
        vboard::log_enable(*board, true);
    }
    void TearDown() override { platform::reset_portio(); }
};

TEST_F(Switches, Table)
{
    struct Case {
        std::vector<std::string> args;
        std::function<bool()> holds;
        const char* what;
    };
    const Case cases[] = {
        {{}, [] { return port == 0x378 && timeout == 0 && WSTATE == 7 && STRB0 == 0x10F8; }, "defaults"},
        {{"PORT=0x2F8"}, [] { return port == 0x378 && status == 0x379 && ctrl == 0x37A; }, "unknown port"},
        {{"PORT=632"}, [] { return port == 0x278 && status == 0x279 && ctrl == 0x27A; }, "decimal port"},
        {{"port=0x3bc"}, [] { return port == 0x3BC; }, "lower case, hex"},
        {{"PORT=01170"}, [] { return port == 0x278; }, "octal port"},
        {{"T=5"}, [] { return timeout == 5; }, "timeout"},
        {{"T=12x"}, [] { return timeout == 12; }, "decimal up to the first other character"},
        {{"T=0x10"}, [] { return timeout == 0; }, "timeout is decimal only"},
        {{"LPT=2", "PORT=0x278"}, [] { return port == 0x278 && timeout == 0; }, "ports leave the timeout"},
        {{"-/\\LPT2"}, [] { return port == 0x278; }, "one of each leading mark"},
        {{"--LPT2"}, [] { return port == 0x378; }, "two dashes match nothing"},
        {{"/-LPT2"}, [] { return port == 0x378; }, "marks out of order match nothing"},
        {{"LPT3"}, [] { return port == 0x3BC; }, "LPT3"},
        {{"LPT=3", "LPT=1"}, [] { return port == 0x378; }, "the last port wins"},
        {{"WS=9"}, [] { return WSTATE == 7 && STRB0 == 0x10F8; }, "wait states above 7"},
        {{"WS=3"}, [] { return WSTATE == 3 && STRB0 == 0x1078; }, "wait states into STRB0"},
        {{"WS=0x2", "STRB0=0x123FF"}, [] { return WSTATE == 2 && STRB0 == 0x235F; }, "upper bits cleared"},
        {{"WS=3", "K52"}, [] { return TARGET == 1 && WSTATE == 3 && STRB0 == 0x10F8; }, "K52 keeps STRB0"},
        {{"IOSTRB=0x10", "STRB1=010"}, [] { return IOSTRB == 0x10 && STRB1 == 8; }, "bus control"},
        {{"PBUSCON=0x20"}, [] { return STRB0 == 0x20; }, "PBUSCON"},
        {{"P_BUSCON=0x30"}, [] { return STRB0 == 0x30; }, "P_BUSCON"},
        {{"STRB0=0x1FFFFFFFF"}, [] { return STRB0 == 0xFFFFFFFF; }, "too large a number"},
        {{"WIN=0"}, [] { return WINDOWS == 0; }, "WIN=0"},
        {{"WIN=0", "WIN=1"}, [] { return WINDOWS == 1; }, "WIN=1"},
        {{"AUTO"}, [] { return BW_force == 0; }, "AUTO"},
        {{"BW=8"}, [] { return BW_force == 8; }, "BW=8"},
        {{"bw=4"}, [] { return BW_force == 4; }, "BW=4"},
        {{"BYTE"}, [] { return BW_force == 8; }, "BYTE"},
        {{"NIBBLE"}, [] { return BW_force == 4; }, "NIBBLE"},
        {{"BYTES"}, [] { return BW_force == -1; }, "exact switches need the whole argument"},
        {{"MTASK=0"}, [] { return No_MTask == 1; }, "MTASK=0"},
        {{"NOMTASK"}, [] { return No_MTask == 1; }, "NOMTASK"},
        {{"LO_PWR"}, [] { return LO_PWR == 1; }, "LO_PWR"},
        {{"FAST"}, [] { return FAST_FLAG == 1; }, "FAST"},
        {{"test"}, [] { return test_flag == 1; }, "TEST"},
        {{"prog.kav", "boot", std::string(90, 'x')}, [] { return port == 0x378 && test_flag == 0; },
         "words that are no switches"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all();
        vboard::use_board(*board);
        scan(c.args);
        EXPECT_TRUE(c.holds());
    }
}

TEST_F(Switches, ResetPulseAfterTheScan)
{
    scan({"PORT=632", "LPT2"});
    EXPECT_TRUE(vboard::port_log(*board).empty()); // the board sits at 0x378
    reset_all();
    vboard::use_board(*board);
    vboard::log_clear(*board);
    scan({"RESET"});
    const std::vector<vboard::PortLogEntry> expected = {{2, 0, false}, {2, 4, false}};
    EXPECT_EQ(vboard::port_log(*board), expected);
    vboard::log_clear(*board);
    scan({"r"});
    EXPECT_EQ(vboard::port_log(*board), expected);
}

TEST_F(Switches, LongestArgumentThatFits)
{
    scan({"T=" + std::string(76, '0') + "9"}); // 79 characters
    EXPECT_EQ(timeout, 9);
    reset_all();
    scan({std::string(79, 'L') + "X"}); // a long word that is no switch
    EXPECT_EQ(port, 0x378);
}

// The manual is shown (it waits for its key) before the program ends.
TEST_F(Switches, HelpShowsTheManualAndEnds)
{
    for (const char* arg : {"?", "file?.kav", "-HELP", "help", "T=5?"}) {
        SCOPED_TRACE(arg);
        reset_all();
        vboard::use_board(*board);
        platform::headless_push_key(KEY_ESC);
        EXPECT_EQ(end_status([&] { scan({"T=5", arg}); }), 0);
        EXPECT_EQ(platform::headless_keys_queued(), 0);
    }
}

TEST_F(Switches, ValueSwitchTooLongForTheBufferIsRefused)
{
    // Cut to 79 characters this would read as port 0x378's neighbour; it
    // is refused with the usage text instead.
    platform::headless_push_key(KEY_ESC);
    EXPECT_EQ(end_status([] { scan({"PORT=" + std::string(74, '0') + "632"}); }), 1);
    EXPECT_EQ(platform::headless_keys_queued(), 0);
    EXPECT_EQ(port, 0x378);
}

// ---- Link start-up -----------------------------------------------------------------------

// A port backend that logs every access and passes those of 0x378-0x37A to
// a board, or answers 0xFF everywhere when there is none.
struct Wire {
    vboard::Board* board = nullptr;
    struct Access {
        uint16_t address;
        uint8_t value;
        bool write;
    };
    std::vector<Access> log;
    // Called before each access reaches the board, with the accesses so far.
    std::function<void(std::size_t)> before_access;
};

uint8_t wire_in(void* ctx, uint16_t address)
{
    auto& w = *static_cast<Wire*>(ctx);
    if (w.before_access)
        w.before_access(w.log.size());
    uint8_t v = 0xFF;
    if (w.board && address >= 0x378 && address <= 0x37A)
        v = vboard::port_in(*w.board, static_cast<uint16_t>(address - 0x378));
    w.log.push_back({address, v, false});
    return v;
}

void wire_out(void* ctx, uint16_t address, uint8_t value)
{
    auto& w = *static_cast<Wire*>(ctx);
    if (w.before_access)
        w.before_access(w.log.size());
    if (w.board && address >= 0x378 && address <= 0x37A)
        vboard::port_out(*w.board, static_cast<uint16_t>(address - 0x378), value);
    w.log.push_back({address, value, true});
}

struct Startup : ::testing::Test {
    std::unique_ptr<vboard::Board> board;
    Wire wire;
    fs::path dir;
    test_files::TempFolder folder;

    void SetUp() override
    {
        reset_all();
        ASSERT_TRUE(folder.make("startup_test_", true));
        dir = folder.path;
        kernel_file("K5X.KAV");
        use_board(vboard::BoardKind::K51, true);
    }

    void TearDown() override
    {
        platform::reset_portio();
        folder.remove();
    }

    void kernel_file(const char* name, const std::function<std::string(std::string)>& edit = nullptr)
    {
        std::string text = read_file(kTarget / name);
        write_file(dir / name, edit ? edit(text) : text);
    }

    void use_board(vboard::BoardKind kind, bool kernel)
    {
        board = vboard::make_board(kind);
        if (kernel)
            vboard::start_kernel(*board);
        wire.board = board.get();
        wire.log.clear();
        platform::set_port_backend({wire_in, wire_out, &wire});
    }

    void no_board()
    {
        wire.board = nullptr;
        wire.log.clear();
        platform::set_port_backend({wire_in, wire_out, &wire});
    }

    // The base port of each reset test: a control write of 0 holds the board
    // in reset, and the test then reads that port's status register.
    std::vector<uint16_t> reset_ports()
    {
        std::vector<uint16_t> bases;
        for (std::size_t i = 0; i < wire.log.size(); ++i) {
            const Wire::Access& a = wire.log[i];
            if (!a.write || a.value != 0 || (a.address & 3) != 2)
                continue;
            const uint16_t base = static_cast<uint16_t>(a.address - 2);
            bases.push_back(base);
            // The first register read after the reset line, the delay
            // unit's reads of 0x378 aside.
            for (std::size_t j = i + 1; j < wire.log.size(); ++j)
                if (!wire.log[j].write && wire.log[j].address != 0x378) {
                    EXPECT_EQ(wire.log[j].address, base + 1);
                    break;
                }
        }
        return bases;
    }

    std::string screen()
    {
        std::string text;
        for (const std::string& line : platform::headless_lines())
            text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        return text;
    }
};

// What a finished start-up leaves: the kernel's locations and context, the
// measured step, the processor running, and the symbols up to the marker.
void expect_kernel_ready(const vboard::Board& board)
{
    EXPECT_EQ(SIZELOC, vboard::kSizeLoc);
    EXPECT_EQ(VECTLOC, vboard::kVectLoc);
    EXPECT_EQ(STEPLOC, vboard::kStepLoc);
    EXPECT_EQ(DEBUG_CTXT, vboard::kContextAddress);
    for (uint32_t i = 0; i < CTXT_WORDS; ++i) {
        if (i != CTXT_dT && i != CTXT_PC && i != CTXT_FREERUN) {
            EXPECT_EQ(CTXT[i], vboard::peek(board, vboard::kContextAddress + i)) << i;
        }
    }
    EXPECT_EQ(dT_Test_NOP, vboard::kStepCycles - 1);
    EXPECT_EQ(board.run, vboard::RunState::Running);
    EXPECT_NE(symb_defined("VECTLOC"), 0);
    const char* registers[] = {"R0", "R7", "F0", "F7", "AR0", "AR7", "DP", "IR0", "IR1", "BK",
                               "SP", "ST", "IE", "IF", "IOF", "RS", "RE", "RC", "PC"};
    for (const char* r : registers)
        EXPECT_NE(symb_defined(r), 0) << r;
    EXPECT_EQ(SYM[static_cast<std::size_t>(symb_defined("F3") - 1)].numt, 2);
    ASSERT_GT(last_ref, 0);
    EXPECT_STREQ(SYM[static_cast<std::size_t>(last_ref - 1)].sptr, ">> End of Kernel<<");
    EXPECT_EQ(post_boot_sym, last_ref);
    EXPECT_EQ(post_boot_symbols, symbol_ptr);
}

TEST_F(Startup, KernelResidentIsUsedWithoutBoot)
{
    vboard::poke(*board, vboard::kContextAddress + vboard::kCtxPC, 0x809A00);
    vboard::poke(*board, vboard::kVectLoc + 7, 0x13572468);
    ASSERT_EQ(Init_Communication(10000), NO_ERR);
    expect_kernel_ready(*board);
    EXPECT_EQ(board->boot_bytes, 0u);
    EXPECT_TRUE(reset_ports().empty());
    EXPECT_EQ(vboard::peek(*board, vboard::kVectLoc + 7), 0x13572468u); // the probe put it back
    EXPECT_EQ(CTXT[CTXT_PC], 0x809A00u);
    EXPECT_FALSE(fs::exists(dir / DASM_RECORD));

    // Started again, the table holds the kernel's symbols once.
    const int rows = last_ref;
    ASSERT_EQ(Init_Communication(1), NO_ERR);
    EXPECT_EQ(last_ref, rows);
}

// The board the environment gives, with a kernel resident in its state
// file: KAV5_LINK as given (unset: no printer port opens), the program's
// switches as given.
struct StartupFromTheEnvironment : Startup {
    void SetUp() override
    {
        Startup::SetUp();
        platform::reset_portio();
        platform::set_fd_ops({[](const char*, int) { errno = ENOENT; return -1; },
                              [](int, unsigned long, void*) { return -1; }, [](int) { return 0; }});
        setenv("KAV5_VBOARD_STATE", (dir / "board.state").c_str(), 1);
        unsetenv("KAV5_LINK");
    }
    void TearDown() override
    {
        platform::reset_portio();
        platform::set_fd_ops(platform::system_fd_ops());
        unsetenv("KAV5_LINK");
        unsetenv("KAV5_VBOARD_STATE");
        Startup::TearDown();
    }
    void resident(vboard::BoardKind kind)
    {
        vboard::StateFile state;
        std::string error;
        ASSERT_TRUE(vboard::open_state_file(state, kind, (dir / "board.state").string(), error)) << error;
        vboard::start_kernel(*state.board);
        vboard::close_state_file(state);
    }
    std::string screen()
    {
        std::string text;
        for (const std::string& line : platform::headless_lines())
            text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        return text;
    }
};

// The fall-back to the virtual board is shown with the start-up's own
// messages, on the program's console, never behind its screen; and not at
// all when the user asked for the virtual board.
TEST_F(StartupFromTheEnvironment, FallBackNoticeIsShownWithTheStartUpsMessages)
{
    for (const char* link : {"", "vboard"}) {
        SCOPED_TRACE(link);
        reset_all();
        resident(vboard::BoardKind::K51);
        setenv("KAV5_LINK", link, 1);
        scan({});
        testing::internal::CaptureStderr();
        EXPECT_EQ(Init_Communication(10), NO_ERR);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const bool said = screen().find("No printer port at /dev/parport0: using the virtual board\n") == 0;
        EXPECT_EQ(said, *link == 0) << screen();
    }
}

// Without a kind in KAV5_LINK the virtual board is the kind of the
// switches; a kind chosen otherwise ends the start-up in words, the board
// left alone.
TEST_F(StartupFromTheEnvironment, BoardKindFollowsTheSwitchesUnlessChosen)
{
    kernel_file("K52.KAV");
    resident(vboard::BoardKind::K52);
    scan({"K52"});
    ASSERT_EQ(Init_Communication(10), NO_ERR); // the K52 board in the state file

    const struct {
        const char* link;
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {"vboard", {"K52"}, "the virtual board is a K51; the K52 switch needs KAV5_LINK=vboard:k52"},
        {"vboard:k52", {}, "the virtual board is a K52; without the K52 switch it needs KAV5_LINK=vboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        reset_all();
        fs::remove(dir / "board.state");
        setenv("KAV5_LINK", c.link, 1);
        scan(c.args);
        EXPECT_EQ(Init_Communication(10), EXT_MSG_ERR);
        EXPECT_STREQ(EXTMSG, c.said);
        EXPECT_EQ(screen().find(std::string(c.said) + "\n"), 0u) << screen();
        vboard::StateFile state;
        std::string error;
        const auto kind = std::string(c.link) == "vboard" ? vboard::BoardKind::K51 : vboard::BoardKind::K52;
        ASSERT_TRUE(vboard::open_state_file(state, kind, (dir / "board.state").string(), error)) << error;
        EXPECT_EQ(state.board->boot_bytes, 0u);
        vboard::close_state_file(state);
    }
}

TEST_F(Startup, NoKernelBootsOneThatThenAnswers)
{
    for (auto kind : {vboard::BoardKind::K51, vboard::BoardKind::K52}) {
        SCOPED_TRACE(kind == vboard::BoardKind::K51 ? "K51" : "K52");
        reset_all();
        TARGET = kind == vboard::BoardKind::K52 ? 1 : 0;
        kernel_file(TARGET ? "K52.KAV" : "K5X.KAV");
        use_board(kind, false);
        ASSERT_EQ(Init_Communication(10000), NO_ERR);
        EXPECT_STREQ(KernelName, TARGET ? "K52.KAV" : "K5X.KAV");
        EXPECT_TRUE(vboard::boot_done(*board));
        EXPECT_TRUE(board->kernel_running);
        EXPECT_EQ(reset_ports(), std::vector<uint16_t>{0x378});
        expect_kernel_ready(*board);
        EXPECT_FALSE(fs::exists(dir / DASM_RECORD));
    }
}

TEST_F(Startup, ResetTestFailingTriesAgainOnTheSamePort)
{
    use_board(vboard::BoardKind::K51, false);
    vboard::faults(*board).hpack_low_in_reset = true;
    EXPECT_EQ(Init_Communication(3), TIMEOUT);
    EXPECT_EQ(reset_ports(), (std::vector<uint16_t>{0x378, 0x378, 0x378}));
    const std::string shown = screen();
    EXPECT_NE(shown.find("TESTING KRV550K5x KAV RESET AT PORT 0x378 (LPT1)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("HPACK (ERROR pin) did not go high during reset"), std::string::npos) << shown;
}

// A reset test that fails at once (the virtual board, a port that answers
// nothing) is tried again only after as long a pause as the real port's
// time-outs take, so that the retries never take a whole processor.
TEST_F(Startup, FailedResetTestsArePaced)
{
    use_board(vboard::BoardKind::K51, false);
    vboard::faults(*board).hpack_low_in_reset = true;
    EXPECT_EQ(Init_Communication(1), TIMEOUT);
    const long one = platform::headless_delayed_ms();
    EXPECT_GE(one, 10);
    EXPECT_EQ(Init_Communication(4), TIMEOUT);
    EXPECT_EQ(platform::headless_delayed_ms(), 5 * one);
}

TEST_F(Startup, ResetTestWithTestWalksThePorts)
{
    no_board();
    test_flag = 1;
    EXPECT_EQ(Init_Communication(5), TIMEOUT);
    EXPECT_EQ(reset_ports(), (std::vector<uint16_t>{0x378, 0x278, 0x3BC, 0x378, 0x278}));
    EXPECT_EQ(port, 0x3BC);
}

TEST_F(Startup, WaitingKeyPicksThePort)
{
    no_board();
    platform::headless_push_text("2");
    EXPECT_EQ(Init_Communication(3), TIMEOUT);
    EXPECT_EQ(reset_ports(), (std::vector<uint16_t>{0x378, 0x278, 0x278}));
    EXPECT_EQ(platform::headless_keys_queued(), 0);
}

TEST_F(Startup, LoopsOfZeroLeaveTheBoardAlone)
{
    for (int loops : {0, -3}) {
        wire.log.clear();
        EXPECT_EQ(Init_Communication(loops), TIMEOUT);
        EXPECT_TRUE(wire.log.empty());
        EXPECT_NE(symb_defined("SIZELOC"), 0);
    }
}

TEST_F(Startup, MissingKernelFileIsReported)
{
    fs::remove(dir / "K5X.KAV");
    const std::string program = platform::dos_program_path();
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    const struct {
        int target;
        const char* kernel;
        const char* source;
    } cases[] = {{0, "K5X.KAV", "K5X.ASM"}, {1, "K52.KAV", "K52.ASM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernel);
        reset_all();
        TARGET = c.target;
        no_board();
        EXPECT_EQ(Init_Communication(10), EXT_MSG_ERR);
        const std::string expected = "Application startup path = " + program + "\n\nKernel search path = " +
                                     folder + c.kernel + "\n\n" + c.kernel +
                                     " was not found in the current directory or startup path\n"
                                     "To create this file re-assemble " +
                                     c.source + " using the KAV5A assembler\n\nC:KAVTOOLS\\KAV5A " +
                                     c.source + "\n";
        EXPECT_EQ(std::string(EXTMSG), expected);
        EXPECT_NE(screen().find(std::string(c.kernel) + " was not found"), std::string::npos);
        EXPECT_TRUE(wire.log.empty());
    }
}

TEST_F(Startup, KernelFileWithIncompleteSymbolsGivesTheDefaults)
{
    const auto moved = [](std::string text) {
        const std::size_t at = text.find("DASMBGN 0x00809800");
        return text.replace(at, 18, "DASMBGN 0x00809900");
    };
    // Removes the symbol's whole reference line.
    const auto drop = [](std::string& text, const std::string& name) {
        const std::size_t at = text.find(">>>> ref" + std::string(17 - name.size(), ' ') + name + " ");
        text.erase(at, text.find('\n', at) + 1 - at);
    };
    // Gives SP_DFLT another number type.
    const auto sp_type = [](std::string& text, char type) {
        text[text.find("SP_DFLT 0x00809eff  1") + 20] = type;
    };
    const struct {
        const char* what;
        std::function<std::string(std::string)> edit;
        uint32_t dasmbgn;
    } cases[] = {
        {"all five", moved, 0x809900},
        {"one missing",
         [&](std::string t) {
             t = moved(t);
             drop(t, "STEPLOC");
             return t;
         },
         0x809800},
        {"one a float",
         [&](std::string t) {
             t = moved(t);
             sp_type(t, '2');
             return t;
         },
         0x809800},
        // The lookup results add up to 5, yet symbols are missing.
        {"one a float, one missing",
         [&](std::string t) {
             t = moved(t);
             sp_type(t, '2');
             drop(t, "STEPLOC");
             return t;
         },
         0x809800},
        {"one of number type 5, the others missing",
         [&](std::string t) {
             sp_type(t, '5');
             for (const char* name : {"SIZELOC", "VECTLOC", "DASMBGN", "STEPLOC"})
                 drop(t, name);
             return t;
         },
         0x809800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all();
        use_board(vboard::BoardKind::K51, true);
        kernel_file("K5X.KAV", c.edit);
        DASMBGN = 0;
        SIZELOC = 0;
        STEPLOC = 0;
        SP_DFLT = 0;
        EXPECT_EQ(Init_Communication(0), TIMEOUT);
        EXPECT_EQ(DASMBGN, c.dasmbgn);
        EXPECT_EQ(SIZELOC, 0x809FFEu);
        EXPECT_EQ(STEPLOC, 0x809FC3u);
        EXPECT_EQ(SP_DFLT, 0x809EFFu);
    }
}

TEST_F(Startup, BrokenKernelFileStopsTheStartUp)
{
    kernel_file("K5X.KAV", [](std::string) { return std::string("not a list file\n"); });
    EXPECT_EQ(Init_Communication(10), KAV_FILE_ERR);
    EXPECT_TRUE(wire.log.empty());
}

TEST_F(Startup, FailedStepMeasurementIsReturned)
{
    vboard::faults(*board).step_reply_nonzero = true;
    EXPECT_EQ(Init_Communication(10), COM_ERR);
}

// Q, or any key but a port's number and H, ends the program with status 0
// at the first failed reset test.
TEST_F(Startup, QuitKeyAfterAFailedResetTestEnds)
{
    for (const char* key : {"q", "Q", "x", "\r"}) {
        SCOPED_TRACE(key);
        no_board();
        platform::headless_push_text(key);
        EXPECT_EQ(end_status([] { (void)Init_Communication(10); }), 0);
        EXPECT_EQ(reset_ports(), (std::vector<uint16_t>{0x378}));
        EXPECT_EQ(platform::headless_keys_queued(), 0);
    }
}

} // namespace

// ---- A link that drops and comes back ---------------------------------------------

// The start-up as the programs run it: tried again while it fails, a few
// times at most here. The link, if still down, comes back between tries.
MSGS start_up_retried(vboard::Board& b)
{
    MSGS rc = NO_ERR;
    for (int call = 0; call < 3; ++call) {
        rc = Init_Communication(20);
        if (rc == NO_ERR)
            break;
        b.faults.dead_after_words = -1;
    }
    return rc;
}

// The link goes dead once the boot loader has taken `die` bytes (the probe's
// count as well) and comes back `back` port accesses later, wherever the
// host then is: in the middle of a boot word, between words, in the reset
// test, in a probe, or after the host gave the word up. A boot cut short
// may fail, but the next reset pulse starts the board over and its boot
// brings up a kernel that answers.
TEST_F(Startup, LinkBackAtAnyPointOfABootRecovers)
{
    for (uint64_t die : {0, 1, 2, 3, 5, 6, 9, 14, 30, 31, 101, 1002}) {
        for (std::size_t back : {1, 2, 3, 5, 8, 13, 21, 40, 77, 150, 99990, 100005}) {
            SCOPED_TRACE("dies at boot byte " + std::to_string(die) + ", back after " + std::to_string(back));
            reset_all();
            use_board(vboard::BoardKind::K51, false);
            vboard::Board& b = *board;
            std::size_t died_at = 0;
            bool died = false;
            wire.before_access = [&](std::size_t n) {
                if (!died && b.boot_bytes >= die) {
                    died = true;
                    died_at = n;
                    b.faults.dead_after_words = static_cast<int64_t>(b.words_moved);
                }
                if (died && n == died_at + back)
                    b.faults.dead_after_words = -1;
            };
            const MSGS rc = start_up_retried(b);
            wire.before_access = nullptr;
            EXPECT_TRUE(died);
            ASSERT_EQ(rc, NO_ERR);
            EXPECT_TRUE(b.kernel_running);
            EXPECT_EQ(b.run, vboard::RunState::Running);
        }
    }
}

// A kernel in the middle of a long reply loses its link; the link comes back
// somewhere in the host's start-up: in its first probe, still before any
// reset, or later. The start-up ends with a kernel that answers.
TEST_F(Startup, LinkBackDuringAProbeOfAKernelMidReply)
{
    for (std::size_t back : {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 17, 25, 33, 50, 80, 120, 99999, 100003, 100010, 100100}) {
        SCOPED_TRACE("back after " + std::to_string(back));
        reset_all();
        use_board(vboard::BoardKind::K51, true);
        vboard::Board& b = *board;
        for (uint32_t w : {uint32_t{CMD_GETMEM}, 200u, 0x809800u, 1u})
            ASSERT_EQ(xmit_long(w), NO_ERR);
        for (int i = 0; i < 3; ++i) { // the reply's first units taken
            HPI_STRB(0);
            HPI_STRB(1);
        }
        ASSERT_NE(b.tx_units, 0);
        wire.log.clear();
        b.faults.dead_after_words = static_cast<int64_t>(b.words_moved);
        wire.before_access = [&](std::size_t n) {
            if (n == back)
                b.faults.dead_after_words = -1;
        };
        const MSGS rc = start_up_retried(b);
        wire.before_access = nullptr;
        ASSERT_EQ(rc, NO_ERR);
        EXPECT_TRUE(b.kernel_running);
    }
}
