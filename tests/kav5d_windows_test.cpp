// The debugger's disassembly, memory and CPU windows on a private virtual
// board: the screens they draw from a small program written straight into
// target memory and the kernel's context block, and their interactive
// modes driven by queued keys.
#include "kav5d_fixture.h"

#include "debugger/redraw.h"
#include "debugger/runctl.h"
#include "platform/console_testing.h"
#include "vboard/vboard_testing.h"

#include "COMMON/dspfloat.h"
#include "file_text.h"

#include <cstdlib>
#include <cstring>
#include <cctype>
#include <fstream>
#include <set>

using namespace kav5d_test;
using test_files::read_file;

namespace {

const fs::path kExpected = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav5d_windows";

constexpr uint32_t PROG = 0x809800;
// NOP, LDI 5,R1, ADDI R1,R0, a data word, a branch back, a reserved word.
const std::vector<uint32_t> kProgram = {0x0C800000, 0x08610005, 0x02000001, 0x12345678,
                                        0x6A00FFFC, 0x00000000, 0x0C800000, 0x0C800000};
constexpr uint32_t BP_ADDR = PROG + 2;
constexpr uint32_t RESERVED_ADDR = PROG + 5;

constexpr uint8_t ALT = platform::SHIFT_ALT;
namespace keys = platform::scan;
namespace keyword = platform::keyword;
constexpr uint16_t KEY_1 = keys::DIGIT_1 << 8 | '1';
constexpr uint16_t KEY_2 = (keys::DIGIT_1 + 1) << 8 | '2';
constexpr uint16_t KEY_C = keys::C << 8 | 'c';
constexpr uint16_t KEY_POINT = keys::PERIOD << 8 | '.';
constexpr uint16_t KEY_MINUS = keys::MINUS << 8 | '-';
constexpr uint16_t KEY_ESC = keyword::ESC, KEY_ENTER = keyword::ENTER, KEY_TAB = keyword::TAB;
// The keys that type no character: their scan code alone.
constexpr uint16_t KEY_F1 = keys::F1 << 8, KEY_F2 = keys::F2 << 8, KEY_F3 = keys::F3 << 8, KEY_F4 = keys::F4 << 8,
                   KEY_F8 = keys::F8 << 8, KEY_F9 = keys::F9 << 8, KEY_UP = keys::UP << 8, KEY_DOWN = keys::DOWN << 8,
                   KEY_LEFT = keys::LEFT << 8, KEY_RIGHT = keys::RIGHT << 8, KEY_HOME = keys::HOME << 8,
                   KEY_PGDN = keys::PGDN << 8, KEY_END = keys::END << 8;

std::set<uint32_t> breakpoints;
std::vector<std::string> calls;
std::vector<std::string> commands;
char popup_result = 0;
uint32_t popup_value = 0;

char fake_is_bp(uint32_t a) { return breakpoints.count(a) ? 1 : 0; }
common::MSGS fake_set_bp(uint32_t a)
{
    calls.push_back("set " + std::to_string(a - PROG));
    breakpoints.insert(a);
    return common::NO_ERR;
}
common::MSGS fake_clear_bp(uint32_t a)
{
    calls.push_back("clear " + std::to_string(a ? a - PROG : 0));
    if (a == 0)
        breakpoints.clear();
    breakpoints.erase(a);
    return common::NO_ERR;
}
common::MSGS fake_run()
{
    calls.push_back("run");
    return common::NO_ERR;
}
common::MSGS fake_step(uint32_t)
{
    calls.push_back("step");
    return common::NO_ERR;
}
common::MSGS fake_map(uint32_t first, uint32_t)
{
    return first == RESERVED_ADDR ? common::OUT_MAP : common::NO_ERR;
}
uint32_t popup_in = 0;
char popup_type = 0;
char fake_popup(uint32_t* value, char type)
{
    popup_in = *value;
    popup_type = type;
    if (popup_result == 1 || popup_result == 2)
        *value = popup_value;
    return popup_result;
}
common::MSGS record_command(int, int)
{
    commands.push_back(debugger::Cmd_Text);
    return common::NO_ERR;
}

std::string screen() { return platform::screen_text_utf8(); }

// An expected screen; KAV5D_WRITE_EXPECTED=1 writes it from the run instead.
void expect_screen(const std::string& name)
{
    const fs::path path = kExpected / name;
    if (std::getenv("KAV5D_WRITE_EXPECTED")) {
        fs::create_directories(kExpected);
        test_files::write_file(path, screen());
    }
    EXPECT_EQ(screen(), read_file(path)) << name;
}

// The characters of a screen row from column x, n of them.
std::string text_at(int x, int y, int n) { return platform::headless_line(y).substr(static_cast<size_t>(x), static_cast<size_t>(n)); }

struct Windows : Kav5dTest {
    void SetUp() override
    {
        Kav5dTest::SetUp();
        breakpoints = {BP_ADDR};
        calls.clear();
        commands.clear();
        popup_result = 0;
        popup_value = 0;
    }

    // The debugger's screen on a board holding the program, labels, a
    // breakpoint, PC and a reserved word.
    void open(int rows)
    {
        start_and_wait(rows);
        for (size_t i = 0; i < kProgram.size(); ++i)
            vboard::poke(*board, PROG + static_cast<uint32_t>(i), kProgram[i]);
        ASSERT_EQ(common::xref_add("start", PROG, 1, 2), common::NO_ERR);
        ASSERT_EQ(common::xref_add("loop_with_long_name", PROG + 2, 1, 2), common::NO_ERR);
        debugger::window_calls.is_breakpoint = fake_is_bp;
        debugger::window_calls.set_breakpoint = fake_set_bp;
        debugger::window_calls.clear_breakpoint = fake_clear_bp;
        debugger::window_calls.run_with_bp = fake_run;
        debugger::window_calls.single_step = fake_step;
        debugger::window_calls.step_over = fake_step;
        debugger::window_calls.check_mem_map = fake_map;
        debugger::window_calls.enter_expression = fake_popup;
        debugger::Do_Command_exec = record_command;
        set_ctxt(common::CTXT_PC, PROG + 1);
        common::PC_Appli = PROG + 1;
    }

    // Queues the key that opened a window (the mode drops it) and then keys.
    static void keys(uint16_t opener, std::initializer_list<uint16_t> list)
    {
        platform::headless_push_key(opener, ALT);
        for (uint16_t k : list)
            platform::headless_push_key(k);
    }

    void set_ctxt(uint32_t index, uint32_t value) { vboard::poke(*board, common::DEBUG_CTXT + index, value); }

    void redraw()
    {
        ASSERT_EQ(debugger::Update_Regs(), common::NO_ERR);
        ASSERT_EQ(debugger::Update_Dasm(debugger::Dasm_Addr), common::NO_ERR);
        ASSERT_EQ(debugger::Update_Mem(debugger::Mem_Addr), common::NO_ERR);
    }

    // Screen position of a window's interior cell.
    static int ix(common::WINDOW* w, int dx) { return w->x + dx; }
    static int iy(common::WINDOW* w, int dy) { return w->y + dy; }
};

// ---- Disassembly window -------------------------------------------------------

TEST_F(Windows, DasmRowLayoutsMarksAndReservedRow)
{
    open(25);
    for (int mode : {62, 63, 64, 65}) {
        debugger::Dasm_Mode = static_cast<debugger::DasmMode>(mode); // the fixtures are named by the values
        redraw();
        expect_screen("dasm_mode" + std::to_string(mode) + ".txt");
    }
    common::WINDOW* w = debugger::Win_Dasm;
    EXPECT_EQ(cell(iy(w, 1), ix(w, 20)).attr, 0x1F);  // PC row
    EXPECT_EQ(cell(iy(w, 2), ix(w, 20)).attr, 0x4F);  // breakpoint row
    EXPECT_EQ(cell(iy(w, 5), ix(w, 30)).attr, 0x4F);  // reserved row
    EXPECT_EQ(cell(iy(w, 0), ix(w, 0)).attr, 0x03);   // address in cyan
    EXPECT_EQ(debugger::PC_Row, 2);
    EXPECT_EQ(debugger::Dasm_End, PROG + 14);

    // PC on the breakpoint: blue wins.
    common::PC_Appli = BP_ADDR;
    EXPECT_EQ(debugger::Update_Dasm(PROG), common::NO_ERR);
    EXPECT_EQ(cell(iy(w, 2), ix(w, 20)).attr, 0x1F);
}

TEST_F(Windows, DasmGrownAndFiftyRows)
{
    open(50);
    redraw();
    expect_screen("dasm_50.txt");
    open(25);
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    platform::headless_push_key(KEY_F9);
    platform::headless_push_key(KEY_ESC);
    int key = -1;
    EXPECT_EQ(debugger::Dasm_Window(&key), common::NO_ERR);
    EXPECT_EQ(debugger::Dasm_Grown, 1);
    EXPECT_EQ(debugger::Win_Dasm->w, 80);
    expect_screen("dasm_grown_25.txt");
}

TEST_F(Windows, K52BusWordsComeBackAfterAFailingRead)
{
    open(25);
    common::TARGET = 1;
    vboard::poke(*board, 0x808064, 0x1234);
    vboard::poke(*board, 0x808068, 0x5678);
    const uint32_t bus1 = vboard::peek(*board, 0x808068); // kept only where the board has it
    EXPECT_EQ(debugger::Update_Dasm(PROG), common::NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x808064), 0x1234u);
    EXPECT_EQ(vboard::peek(*board, 0x808068), bus1);
    // The window's own read runs into the host-port block and fails.
    const common::MSGS rc = debugger::Update_Dasm(0xFFFFFFF0);
    EXPECT_NE(rc, common::NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x808064), 0x1234u);
    EXPECT_EQ(vboard::peek(*board, 0x808068), bus1);
}

// A list file: a header, instruction lines, a directive line between them,
// a short hand-edited line, and a tab in the source.
void write_list(const fs::path& path)
{
    std::ofstream f(path);
    f << ">>>> KAV5A list of prog.asm\n";
    f << "0x00809800 0x0c800000  start:\tnop\n";
    f << "0x00809801 0x08610005          ldi 5,r1\n";
    f << "0x00809802                     .sect \"text\"\n";
    f << "0x00809802 0x02000001  loop:   addi r1,r0\n";
    f << "0x00809803\n";
    f << "0x00809803 0x12345678          .word 0x12345678\n";
    f << ">>>> 0 errors\n";
}

TEST_F(Windows, SourceViewMarksInstructionLinesAndFallsBack)
{
    open(25);
    write_list(dir / "prog.lst");
    common::set_DASM_file((dir / "prog.lst").string());
    debugger::Src_Mode = 1;
    ASSERT_EQ(debugger::Update_Dasm(PROG + 1), common::NO_ERR);
    expect_screen("source_view.txt");
    common::WINDOW* w = debugger::Win_Dasm;
    EXPECT_EQ(text_at(ix(w, 0), iy(w, 0), 6), "809801");
    EXPECT_EQ(cell(iy(w, 0), ix(w, 0)).attr, 0x1F); // PC
    EXPECT_EQ(cell(iy(w, 1), ix(w, 0)).attr, 0x07); // directive: no marks
    EXPECT_EQ(cell(iy(w, 2), ix(w, 0)).attr, 0x4F); // breakpoint
    EXPECT_EQ(debugger::Source_Row_Addr(2), PROG + 2);
    EXPECT_EQ(debugger::Dasm_End, PROG + 3);

    // No line for the address: the disassembly instead.
    ASSERT_EQ(debugger::Update_Dasm(PROG + 7), common::NO_ERR);
    EXPECT_EQ(text_at(ix(w, 0), iy(w, 0), 6), "809807");
    EXPECT_EQ(debugger::Dasm_End, PROG + 7 + static_cast<uint32_t>(w->h - 3));
}

TEST_F(Windows, DasmKeysBreakpointsRunToAndCursor)
{
    open(25);
    // Cursor starts on the PC row (row 1): F2 sets there, Down F2 clears
    // the existing one at row 2, F4 on row 3 sets, runs and clears.
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_F2, KEY_DOWN, KEY_F2, KEY_DOWN, KEY_F4, KEY_ESC})
        platform::headless_push_key(k);
    int key = -1;
    EXPECT_EQ(debugger::Dasm_Window(&key), common::NO_ERR);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"set 1", "clear 2", "set 3", "run", "clear 3"}));

    // F4 on a breakpoint only runs; the cursor above the window (PC not
    // shown) is at Dasm_Addr - 1, and Up scrolls by two.
    calls.clear();
    breakpoints = {PROG + 10};
    common::PC_Appli = PROG + 100;
    set_ctxt(common::CTXT_PC, PROG + 100);
    debugger::Dasm_Addr = PROG + 10;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    platform::headless_push_key(KEY_F2);
    platform::headless_push_key(KEY_UP);
    platform::headless_push_key(KEY_ESC);
    EXPECT_EQ(debugger::Dasm_Window(&key), common::NO_ERR);
    EXPECT_EQ(calls, (std::vector<std::string>{"set 9"}));
    EXPECT_EQ(debugger::Dasm_Addr, PROG + 8);

    calls.clear();
    breakpoints = {PROG + 8};
    debugger::Dasm_Addr = PROG + 8;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_DOWN, KEY_F4, KEY_ESC})
        platform::headless_push_key(k);
    EXPECT_EQ(debugger::Dasm_Window(&key), common::NO_ERR);
    EXPECT_EQ(calls, (std::vector<std::string>{"run"}));

    // Alt+M held leaves with its key; a plain F8 steps.
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    platform::headless_push_key(KEY_F8);
    platform::headless_push_key(keys::M << 8, ALT);
    EXPECT_EQ(debugger::Dasm_Window(&key), common::NO_ERR);
    EXPECT_EQ(key, keys::M << 8);
}

// ---- Memory window ----------------------------------------------------------------

TEST_F(Windows, MemoryTypesAndReservedCells)
{
    open(25);
    vboard::poke(*board, PROG + 3, 0xFFFFFFFF);
    debugger::Q_Bits = 4;
    for (int type = 1; type <= 6; ++type) {
        debugger::Mem_Type = static_cast<debugger::MemType>(type); // the fixtures are named by the values
        debugger::Mem_Addr = PROG;
        redraw();
        expect_screen("mem_type" + std::to_string(type) + ".txt");
    }
    char bin[40];
    debugger::Bin_String(bin, 0x80000001);
    EXPECT_STREQ(bin, "   10000000000000000000000000000001b");
}

TEST_F(Windows, MemoryChangeHighlighting)
{
    open(25);
    common::WINDOW* w = debugger::Win_Mem;
    auto bright = [&](int row, int col) { return cell(iy(w, row), ix(w, 9 + col * 9)).attr == 0x0F; };
    ASSERT_EQ(debugger::Update_Mem(0x100), common::NO_ERR);
    ASSERT_EQ(debugger::Update_Mem(0x100), common::NO_ERR);
    EXPECT_FALSE(bright(0, 0));
    vboard::poke(*board, 0x105, 7);
    ASSERT_EQ(debugger::Update_Mem(0x100), common::NO_ERR);
    EXPECT_TRUE(bright(1, 1));
    EXPECT_FALSE(bright(1, 0));
    // One row down: only the new last row.
    ASSERT_EQ(debugger::Update_Mem(0x104), common::NO_ERR);
    EXPECT_FALSE(bright(0, 1));
    EXPECT_TRUE(bright(5, 0));
    EXPECT_TRUE(bright(5, 3));
    EXPECT_FALSE(bright(4, 3));
    // A jump further than the grid: everything.
    ASSERT_EQ(debugger::Update_Mem(0x1000), common::NO_ERR);
    for (int r = 0; r < 6; ++r)
        EXPECT_TRUE(bright(r, 2)) << r;
}

// Types text into the memory window's cursor cell and writes it with Enter.
struct MemCase {
    debugger::MemType type;
    const char* keys; // characters typed after Home
    uint32_t expected;
};

TEST_F(Windows, MemoryTypingAndEnterPerType)
{
    const MemCase cases[] = {
        {debugger::MemType::hex, "DEADBEEF", 0xDEADBEEF},
        {debugger::MemType::signed_int, "-5", 0xFFFFFFFB},
        {debugger::MemType::unsigned_int, "       4294967295", 0xFFFFFFFF},
        {debugger::MemType::unsigned_int, "       4294967296", 0x00000000},
        {debugger::MemType::dsp_float, "1.5e+39          ", common::ieee2dsp(3.4028234e+38f)},
        {debugger::MemType::dsp_float, "-1.5e+39         ", common::ieee2dsp(-3.4028235e+38f)},
        {debugger::MemType::dsp_float, "1.5              ", common::ieee2dsp(1.5f)},
        {debugger::MemType::q_format, "3.0              ", 48},
        {debugger::MemType::binary, "10000000000000000000000000000011", 0x80000003},
    };
    for (const MemCase& c : cases) {
        open(25);
        debugger::Mem_Type = c.type;
        debugger::Q_Bits = 4;
        debugger::Mem_Addr = 0x200;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
        for (const char* p = c.keys; *p; ++p) {
            const char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            uint16_t scan = 0;
            if (ch >= '1' && ch <= '9') scan = static_cast<uint16_t>(0x02 + ch - '1');
            else if (ch == '0') scan = 0x0B;
            else if (ch == '-') scan = 0x0C;
            else if (ch == '+') scan = 0x0D;
            else if (ch == '.') scan = 0x34;
            else if (ch == ' ') scan = 0x39;
            else { const char* hex = "ABCDEF"; const uint16_t sc[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21};
                   scan = sc[std::strchr(hex, ch) - hex]; }
            platform::headless_push_key(static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(ch)));
        }
        platform::headless_push_key(KEY_ENTER);
        platform::headless_push_key(KEY_ESC);
        int key = -1;
        EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR) << c.keys;
        EXPECT_EQ(vboard::peek(*board, 0x200), c.expected) << static_cast<int>(c.type) << " " << c.keys;
    }
}

TEST_F(Windows, MemoryQSaturatesAndBadPopupWritesNothing)
{
    open(25);
    // A huge fraction count scales by 0: the entered value saturates.
    debugger::Mem_Type = debugger::MemType::q_format;
    debugger::Q_Bits = 5000;
    debugger::Mem_Addr = 0x300;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_1, KEY_ENTER, KEY_ESC})
        platform::headless_push_key(k);
    int key = -1;
    EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x300), 0x7FFFFFFFu);

    // F3 with a failed expression (7) leaves the float cell alone.
    debugger::Mem_Type = debugger::MemType::dsp_float;
    vboard::poke(*board, 0x301, 0x12345678);
    debugger::Mem_Addr = 0x301;
    popup_result = 7;
    popup_value = 0;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    platform::headless_push_key(KEY_F3);
    platform::headless_push_key(KEY_ESC);
    EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x301), 0x12345678u);
    EXPECT_EQ(popup_type, 2);
    EXPECT_EQ(popup_in, 0x12345678u); // the float pop-up reads the DSP word itself
    // A good float expression writes its DSP float.
    popup_result = 2;
    const float f = 2.5f;
    std::memcpy(&popup_value, &f, 4);
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    platform::headless_push_key(KEY_F3);
    platform::headless_push_key(KEY_ESC);
    EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x301), common::ieee2dsp(2.5f));
}

TEST_F(Windows, MemoryEnterAboveTheSixDigitsWritesTheShownWord)
{
    open(25);
    // From 0x1000000 up a row's address has seven digits; its first six
    // name another word, which must stay as it is.
    vboard::poke(*board, 0x100000, 0xAAAA);
    vboard::poke(*board, 0x100004, 0xBBBB);
    debugger::Mem_Type = debugger::MemType::hex;
    debugger::Mem_Addr = 0x1000000;
    vboard::byte_log_clear(*board);
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_1, KEY_ENTER, KEY_DOWN, KEY_1, KEY_ENTER, KEY_ESC})
        platform::headless_push_key(k);
    int key = -1;
    EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x100000), 0xAAAAu);
    EXPECT_EQ(vboard::peek(*board, 0x100004), 0xBBBBu);
    EXPECT_EQ(text_at(ix(debugger::Win_Mem, 0), iy(debugger::Win_Mem, 0), 7), "1000000");
}

TEST_F(Windows, MemoryMovesTypeSixAndHostPort)
{
    open(25);
    debugger::Mem_Type = debugger::MemType::hex;
    debugger::Mem_Addr = 0x400;
    // Down from the last row scrolls by a row; PgDn pages; Home.
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_END, KEY_DOWN, KEY_ESC})
        platform::headless_push_key(k);
    int key = -1;
    EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR);
    EXPECT_EQ(debugger::Mem_Addr, 0x404u);
    EXPECT_EQ(debugger::Mem_Cursor, 0x418u);

    // Type 6: typing stops at the 32 digits, Right runs four past them.
    debugger::Mem_Type = debugger::MemType::binary;
    debugger::Mem_Addr = 0x500;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (int i = 0; i < 40; ++i)
        platform::headless_push_key(KEY_1);
    platform::headless_push_key(KEY_ESC);
    EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR);
    common::WINDOW* w = debugger::Win_Mem;
    EXPECT_EQ(text_at(ix(w, 11), iy(w, 0), 33), "11111111111111111111111111111111b");

    // Alt+C leaves with its key; plain C is a hex digit.
    debugger::Mem_Type = debugger::MemType::hex;
    debugger::Mem_Addr = 0x600;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_C, KEY_ENTER})
        platform::headless_push_key(k);
    platform::headless_push_key(keys::C << 8, ALT);
    EXPECT_EQ(debugger::Mem_Window(&key), common::NO_ERR);
    EXPECT_EQ(key, keys::C << 8);
    EXPECT_EQ(vboard::peek(*board, 0x600), 0xC0000000u);

    // Paging into the host-port block: HOST_PORT, the window put back.
    debugger::Mem_Addr = 0xFFFFFF00;
    const uint32_t back = 0xFFFFFF00;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (int i = 0; i < 40; ++i)
        platform::headless_push_key(KEY_PGDN);
    platform::headless_push_key(KEY_ESC);
    const common::MSGS rc = debugger::Mem_Window(&key);
    EXPECT_EQ(rc, common::HOST_PORT);
    EXPECT_EQ(debugger::Mem_Addr, back);
    while (platform::headless_keys_queued())
        platform::bioskey(0);
}

// ---- CPU window -----------------------------------------------------------------

TEST_F(Windows, CpuLayoutsFloatModeAndHighlights)
{
    open(25);
    for (uint32_t i = 0; i < 39; ++i)
        set_ctxt(i, 0x100 * i + i);
    set_ctxt(0, 0x01000000);
    set_ctxt(8, 0x40000000); // F0 = 1.5
    common::dT_Test_NOP = 7;
    set_ctxt(common::CTXT_dT, 107);
    redraw();
    redraw();
    expect_screen("cpu_25.txt");
    debugger::Reg_Mode = debugger::RegMode::floats;
    redraw();
    expect_screen("cpu_25_float.txt");
    debugger::Reg_Mode = debugger::RegMode::hex40;

    // Only R3 changes: F3 lights.
    set_ctxt(11, 0xCAFE);
    redraw();
    common::WINDOW* w = debugger::Win_Cpu;
    EXPECT_EQ(cell(iy(w, 2), ix(w, 14 + 5)).attr & 8, 8);  // F3
    EXPECT_EQ(cell(iy(w, 2), ix(w, 5)).attr & 8, 0);       // F2
    EXPECT_EQ(text_at(ix(w, 14 + 3), iy(w, 2), 10), "000000cafe");

    // A count below the overhead wraps by twice the timer period.
    set_ctxt(common::CTXT_dT, 3);
    vboard::poke(*board, 0x808038, 0x1000);
    redraw();
    EXPECT_EQ(text_at(ix(w, 14 + 5), iy(w, 14), 8), "00001ffc");
    EXPECT_EQ(common::CTXT[common::CTXT_dT], 3u);

    open(50);
    for (uint32_t i = 0; i < 39; ++i)
        set_ctxt(i, 0x100 * i + i);
    redraw();
    expect_screen("cpu_50.txt");
}

TEST_F(Windows, CpuEditsWriteAssignments)
{
    open(25);
    // Row 1 column 0 is F0: the first pass puts the cursor on the mantissa.
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_DOWN, KEY_1, KEY_2, KEY_ENTER, KEY_ESC})
        platform::headless_push_key(k);
    int key = -1;
    EXPECT_EQ(debugger::Cpu_Window(&key), common::NO_ERR);
    EXPECT_EQ(commands, (std::vector<std::string>{"*_F0=0x00120000", "*_R0=0x12000000"}));

    // "." refused in the SP row, "-" taken in F5's; SP leaves _dT's display.
    commands.clear();
    debugger::Cpu_Row = 0;
    debugger::Cpu_Col = 1;
    const std::string dt_before = text_at(ix(debugger::Win_Cpu, 14 + 5), iy(debugger::Win_Cpu, 14), 8);
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_POINT, KEY_1, KEY_ENTER, KEY_ESC})
        platform::headless_push_key(k);
    EXPECT_EQ(debugger::Cpu_Window(&key), common::NO_ERR);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].substr(0, 6), "SP=0x1");
    EXPECT_EQ(debugger::Update_Regs(), common::NO_ERR);
    EXPECT_EQ(text_at(ix(debugger::Win_Cpu, 14 + 5), iy(debugger::Win_Cpu, 14), 8), dt_before);

    commands.clear();
    debugger::Reg_Mode = debugger::RegMode::floats;
    debugger::Cpu_Row = 3;
    debugger::Cpu_Col = 1;
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_HOME, KEY_END, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP,
                       KEY_UP, KEY_UP, KEY_UP})
        platform::headless_push_key(k);
    for (uint16_t k : {KEY_LEFT, KEY_LEFT, KEY_MINUS, KEY_ENTER})
        platform::headless_push_key(k);
    platform::headless_push_key(keys::M << 8, ALT);
    EXPECT_EQ(debugger::Cpu_Window(&key), common::NO_ERR);
    EXPECT_EQ(key, keys::M << 8);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].substr(0, 3), "F5=");
    EXPECT_NE(commands[0].find('-'), std::string::npos);
}

TEST_F(Windows, CpuTabStaysInOneColumnOnFiftyRows)
{
    open(50);
    platform::headless_push_key(keys::D << 8, ALT); // the key that opened the window
    for (uint16_t k : {KEY_TAB, KEY_TAB, KEY_ESC})
        platform::headless_push_key(k);
    int key = -1;
    EXPECT_EQ(debugger::Cpu_Window(&key), common::NO_ERR);
    EXPECT_EQ(debugger::Cpu_Col, 0);
}

} // namespace
