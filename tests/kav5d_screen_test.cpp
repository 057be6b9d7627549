// KAV5D's screen, in-process on the headless console and a private board:
// the start-up at several terminal heights and switches compared with
// expected screens, the colours of the status row, history and key bar,
// the status line's widening and error wait, the history's scrolling, the
// redraw under a kernel that moved, the information boxes and one pass of
// the main loop.
#include "kav5d_fixture.h"

#include "debugger/cmdline.h"
#include "debugger/exec.h"
#include "debugger/filecmd.h"
#include "debugger/infobox.h"
#include "debugger/redraw.h"
#include "debugger/runctl.h"
#include "debugger/status_line.h"
#include "platform/console_testing.h"

#include "COMMON/dspfloat.h"
#include "asmcore/directives.h"
#include "asmcore/fperror.h"
#include "helptexts/help_texts.h"
#include "platform/program_end.h"
#include "support/full_disk.h"

#include <cstdlib>
#include <cstring>
#include <functional>

using namespace debugger;
using kav5d_test::Kav5dTest;
using test_files::read_file;
namespace fs = std::filesystem;

namespace {

// Expected screens and listings live under the source tree, so writing them from a run changes the
// files that are checked in.
const fs::path kExpected = fs::path(KAV_SOURCE_DIR) / "tests" / "fixtures" / "kav5d";

namespace keys = platform::scan;
namespace keyword = platform::keyword;
// Each key is built as bioskey returns it: the scan code in the high byte and the ASCII character
// in the low byte. ESC and ENTER come whole from the keyword table.
constexpr uint16_t KEY_A = keys::A << 8 | 'a';
constexpr uint16_t KEY_ESC = keyword::ESC;
constexpr uint16_t KEY_ENTER = keyword::ENTER;
constexpr uint16_t KEY_S = keys::S << 8 | 's';

// The whole headless screen as one UTF-8 string, so a change in any character fails the
// comparison.
std::string screen() { return platform::screen_text_utf8(); }

// An expected screen; KAV5D_WRITE_EXPECTED=1 writes it from the run instead.
void expect_screen(const std::string& name)
{
    const fs::path path = kExpected / name;
    // With the variable set, the file is written from the current screen just before it is read
    // back, so the check then compares the screen with itself and always passes.
    if (std::getenv("KAV5D_WRITE_EXPECTED"))
        test_files::write_file(path, screen());
    EXPECT_EQ(screen(), read_file(path)) << name;
}

using Screens = Kav5dTest;

TEST_F(Screens, StartupAtEachHeightAndSwitch)
{
    // rows is the terminal height given to the start-up, args the start-up words, and screenmode
    // the mode the start-up must choose.
    struct Case {
        int rows;
        std::vector<std::string> args;
        const char* layout; // the expected screens' name
        int screenmode;
    };
    // Heights of 43 and more pick the taller layout with mode 0x40 unless "L" asks for 25 rows,
    // and 60 rows still use the 50-row screens. In the two cases with two words, the later word
    // decides: "L" then "HV" gives the 50-row screen, while "H" then "LV" gives the 25-row one.
    // Lower-case "lv" acts as "LV".
    const Case cases[] = {
        {25, {}, "25", 3},     {25, {"H"}, "25", 3},     {25, {"HV"}, "25", 3},   {43, {}, "43", 0x40},
        {43, {"L"}, "25", 3},  {43, {"lv"}, "25", 3},    {50, {}, "50", 0x40},    {50, {"L"}, "25", 3},
        {50, {"H"}, "50", 0x40}, {50, {"L", "HV"}, "50", 0x40}, {50, {"H", "LV"}, "25", 3},
        {60, {}, "50", 0x40},  {60, {"L"}, "25", 3},     {60, {"HV"}, "50", 0x40},
    };
    for (const Case& c : cases) {
        // The trace reads like "50 L HV", so a failure names both the height and the words.
        std::string trace = std::to_string(c.rows);
        for (const std::string& a : c.args)
            trace += " " + a;
        SCOPED_TRACE(trace);
        // A fresh board each time: the CPU window shows the cycle count the
        // board's timer left, which an earlier start-up changes.
        board = vboard::make_board(vboard::BoardKind::K51);
        // The kernel must be running on the new board before start() talks to it.
        vboard::start_kernel(*board);
        start(c.rows, c.args);
        EXPECT_EQ(common::screenmode, c.screenmode);
        expect_screen(std::string("banner_") + c.layout + ".txt");
        // A key ends the wait and stays pending for the editor.
        platform::headless_push_key(KEY_A);
        Startup_Wait();
        EXPECT_EQ(platform::bioskey(1), KEY_A);
        expect_screen(std::string("ready_") + c.layout + ".txt");
        // No command has been typed yet, so history slot 0 is still empty.
        EXPECT_EQ(Cmd_Buffer[0][0], '\0');
        platform::bioskey(0);
        // Without this, the state left by one start-up would carry into the next case.
        reset_globals();
    }
}

TEST_F(Screens, StartupSettings)
{
    // DASMBGN is set before start() because the start-up copies it into both the disassembly and
    // memory addresses.
    common::DASMBGN = 0x809C00;
    start(25, {"ext", "quirk"});
    EXPECT_EQ(asmcore::ext_codes, 1);
    EXPECT_EQ(common::LO_PWR, 0);
    EXPECT_EQ(asmcore::KAV5D, 0);
    EXPECT_EQ(asmcore::asm_pass, 2);
    EXPECT_EQ(Dasm_Addr, common::DASMBGN);
    EXPECT_EQ(Mem_Addr, common::DASMBGN);
    EXPECT_STREQ(Status_Text, "CMD> KRV550K5x KAV Ready");
    EXPECT_NE(std::strstr(common::Hard_Hlp, "Use: KAV5D "), nullptr);
    // The help text is put together during the start-up and includes the usage line and the EXT
    // option.
    EXPECT_NE(std::strstr(common::Hard_Hlp, "  EXT             Enable extended addressing opcodes (>PG6)"), nullptr);
    // The core's hooks: target memory for "*" and for assembled words.
    vboard::poke(*board, 0x809800, 0x1234);
    // The start-up leaves KAV5D at 0. Calling the core directly needs the value a command would
    // leave, which is 1, as the main-loop test shows.
    asmcore::KAV5D = 1; // as every command sets it
    int32_t v = 0;
    // A leading "*" makes the expression read target memory, so v is the word poked just above.
    EXPECT_EQ(asmcore::Eval_Expression("*0x809800", v, 1), 1);
    EXPECT_EQ(v, 0x1234);
    const uint32_t w = 0x55AA;
    // The core's memory hook writes one word to the board, and peek then reads it back.
    EXPECT_EQ(asmcore::asm_putmem(0x809801, 1, &w), common::NO_ERR);
    EXPECT_EQ(vboard::peek(*board, 0x809801), 0x55AAu);
    EXPECT_EQ(asmcore::Status_Line_hook, &Status_Line);
}

// What each module keeps, changed, then the one reset: everything is as
// the program finds it at its start.
TEST_F(Screens, ResetBringsEveryModuleBackToTheStart)
{
    start_and_wait(25);
    // A breakpoint makes BP_Count non-zero, and the open COMMAND window gives the reset something
    // to free.
    ASSERT_EQ(Set_Breakpoint(common::DASMBGN + 8), common::NO_ERR);
    ASSERT_NE(Win_Cmd, nullptr);
    copy_text(Cmd_Buffer[3], "MEM");
    copy_text(Status_Text, "changed");
    Cmd_Index = 5;
    Dasm_Mode = DasmMode::label;
    Mem_Type = MemType::binary;
    Reg_Mode = RegMode::floats;
    Q_Bits = 3.0;
    Max_File_Len = 100;
    Cpu_Row = 3;
    Mem_Col = 2;
    Q_Scale = 0.5;
    PC_Row = 4;
    // Each hook is replaced by a lambda returning ABORT, so a reset that kept a replaced hook
    // would fail the pointer checks below.
    Do_Command_exec = [](int, int) { return common::ABORT; };
    Exec_Run_Control.run_free = [] { return common::ABORT; };
    Editor_Call.update_regs = [] { return common::ABORT; };
    window_calls.is_breakpoint = [](uint32_t) { return char{1}; };

    reset_debugger();
    EXPECT_EQ(BP_Count, 0);
    EXPECT_EQ(Win_Cmd, nullptr); // freed
    EXPECT_STREQ(Cmd_Buffer[3], "");
    EXPECT_STREQ(Status_Text, READY_TEXT);
    EXPECT_EQ(Cmd_Index, 0);
    EXPECT_EQ(Hist_Bottom, 4);
    EXPECT_EQ(Dasm_Mode, DasmMode::address_label);
    EXPECT_EQ(Mem_Type, MemType::hex);
    EXPECT_EQ(Reg_Mode, RegMode::hex40);
    EXPECT_EQ(Q_Bits, 0.0);
    EXPECT_EQ(Max_File_Len, 2048u);
    EXPECT_EQ(Cpu_Row, 0);
    EXPECT_EQ(Mem_Col, 0);
    EXPECT_EQ(Q_Scale, 1.0);
    EXPECT_EQ(PC_Row, 0);
    // The start-up draws its windows from these, then moves both to DASMBGN.
    EXPECT_EQ(Dasm_Addr, 0u);
    EXPECT_EQ(Mem_Addr, 0u);
    EXPECT_EQ(Do_Command_exec, &Exec_Command);
    EXPECT_EQ(Exec_Run_Control.run_free, &Run_Free);
    EXPECT_EQ(Editor_Call.update_regs, &Update_Regs);
    EXPECT_EQ(window_calls.is_breakpoint, &Is_Breakpoint);
}

TEST_F(Screens, Colours)
{
    start(25);
    // With 25 rows the status row is 22. The five history rows above it are 17 to 21.
    const int status_row = 25 - 3; // last row inside the COMMAND window
    // The attributes are PC text attributes, background in the high nibble and foreground in the
    // low: 0x1F is white on blue, 0x0E yellow, 0x0C light red, 0x07 light grey, 0x0F bright white
    // and 0x4F white on red.
    EXPECT_EQ(cell(status_row, 1).attr, 0x1F);
    EXPECT_EQ(cell(status_row, 32).attr, 0x1F);
    // history: slot 0 current in yellow with its marker, the others light red
    EXPECT_EQ(cell(status_row - 5, 1).car, '>');
    EXPECT_EQ(cell(status_row - 5, 1).attr, 0x0E);
    EXPECT_EQ(cell(status_row - 5, 2).attr, 0x0E);
    for (int r = status_row - 4; r < status_row; ++r) {
        EXPECT_EQ(cell(r, 1).car, ' ');
        EXPECT_EQ(cell(r, 2).attr, 0x0C);
    }
    // the key bar: labels yellow, texts light grey, on black
    EXPECT_EQ(cell(24, 0).car, 'F');
    EXPECT_EQ(cell(24, 0).attr, 0x0E);
    EXPECT_EQ(cell(24, 1).attr, 0x0E);
    EXPECT_EQ(cell(24, 2).car, 'H');
    EXPECT_EQ(cell(24, 2).attr, 0x07);
    // the COMMAND window active (double frame, bright), the others not
    EXPECT_EQ(cell(16, 0).car, 0xC9);
    EXPECT_EQ(cell(16, 0).attr, 0x0F);
    EXPECT_EQ(cell(0, 0).car, 0xDA);
    EXPECT_EQ(cell(0, 0).attr, 0x07);
    EXPECT_EQ(cell(16, 34).car, 0xDA);
    // an error in white on red; the wait for a key leaves it pending
    platform::headless_push_key(KEY_A);
    Status_Line("Bad expression", 0x4F, 1, 1);
    EXPECT_EQ(cell(status_row, 1).attr, 0x4F);
    EXPECT_EQ(cell(status_row, 1).car, 'B');
    EXPECT_EQ(cell(status_row, 32).attr, 0x4F);
    EXPECT_EQ(platform::bioskey(1), KEY_A);
}

TEST_F(Screens, StatusLineWidth)
{
    start(25);
    const std::string t30(30, 'a'), t31(31, 'b'), t32(32, 'c');
    struct Step {
        const std::string& text;
        int width;
    };
    // Widening and narrowing happen at different lengths. 32 characters widen the window to 80
    // columns, and 31 then keep it at 80. Only 30 narrow it back to 34, after which 31 stay at 34.
    const Step steps[] = {{t31, 34}, {t32, 80}, {t31, 80}, {t30, 34}, {t31, 34}, {t32, 80}, {t30, 34}};
    for (const Step& s : steps) {
        Status_Line(s.text.c_str(), 0x1F, 1, 0);
        EXPECT_EQ(Win_Cmd->w, s.width) << s.text.size();
        // The text begins at column 1, just inside the window frame.
        EXPECT_EQ(platform::headless_line(22).substr(1, s.text.size()), s.text);
    }
    // Wide, the window covers the memory window; its frame reaches column 80.
    Status_Line(t32.c_str(), 0x1F, 1, 0);
    // 0xBB is the double top-right corner of the wide COMMAND window. 0xBF is the single corner of
    // the memory window, which is drawn again once COMMAND narrows.
    EXPECT_EQ(cell(16, 79).car, 0xBB);
    Status_Line(t30.c_str(), 0x1F, 1, 0);
    EXPECT_EQ(cell(16, 79).car, 0xBF); // the memory window's corner is back
}

TEST_F(Screens, StatusLineShowZeroAndCursor)
{
    start(25);
    platform::gotoxy(5, 5);
    // A third argument of 0 fills the 32 status cells with blue spaces and writes no text. The
    // cursor is then left where "HELLO" would have ended.
    Status_Line("HELLO", 0x1F, 0, 1);
    EXPECT_EQ(platform::headless_line(22).substr(1, 32), std::string(32, ' '));
    EXPECT_EQ(cell(22, 1).attr, 0x1F);
    // gotoxy and wherex count from 1 while cells count from 0, so row 22 reads as 23. x is the
    // window's column plus one plus the five letters: 1 + 1 + 5 = 7.
    EXPECT_EQ(platform::wherex(), 1 + 1 + 5); // behind the text it did not write
    EXPECT_EQ(platform::wherey(), 23);
    platform::gotoxy(5, 5);
    // With text shown and no wait, the cursor goes back to where the caller left it.
    Status_Line("HELLO", 0x1F, 1, 0);
    EXPECT_EQ(platform::headless_line(22).substr(1, 6), "HELLO ");
    EXPECT_EQ(platform::wherex(), 5);
    EXPECT_EQ(platform::wherey(), 5);
}

TEST_F(Screens, KeyBarColours)
{
    start(25);
    platform::textcolor(7);
    // Each "#" switches colour and is not printed: "plain " takes the current colour, "F1" is
    // yellow, and "Help" goes back to grey. That is why 'F' sits in cell 6 and 'H' in cell 8.
    Key_Bar("plain #F1#Help");
    EXPECT_EQ(platform::headless_line(24).substr(0, 12), "plain F1Help");
    EXPECT_EQ(cell(24, 0).attr, 0x07); // before the first "#": the current colour
    EXPECT_EQ(cell(24, 6).attr, 0x0E);
    EXPECT_EQ(cell(24, 8).attr, 0x07);
    platform::textcolor(3);
    Key_Bar("no marks");
    EXPECT_EQ(cell(24, 0).attr, 0x03);
    // Without marks the whole bar takes the current colour, and the rest of the row is blank.
    EXPECT_EQ(platform::headless_line(24).substr(0, 10), "no marks  ");
}

TEST_F(Screens, HistoryScrollsInBothLayouts)
{
    struct Layout {
        int rows, status_row, shown;
    };
    // The 25-row layout shows five history rows above status row 22. The 50-row layout shows eight
    // above row 47.
    for (const Layout& l : {Layout{25, 22, 5}, Layout{50, 47, 8}}) {
        SCOPED_TRACE(l.rows);
        start(l.rows);
        for (int i = 0; i < CMD_SLOTS; ++i)
            std::snprintf(Cmd_Buffer[i], CMD_SLOT_SIZE, "slot%02d", i);
        // With the current slot at 15 the window ends there, so Hist_Top = 16 - shown: 11 for five
        // rows, 8 for eight. The '>' marker goes on the last row.
        Cmd_Index = 15;
        Show_History();
        EXPECT_EQ(Hist_Top, 16 - l.shown);
        EXPECT_EQ(Hist_Bottom, 15);
        for (int i = 0; i < l.shown; ++i) {
            char want[24];
            std::snprintf(want, sizeof want, "%cslot%02d", i == l.shown - 1 ? '>' : ' ', 16 - l.shown + i);
            EXPECT_EQ(platform::headless_line(l.status_row - l.shown + i).substr(1, 7), std::string(want));
        }
        EXPECT_EQ(cell(l.status_row - 1, 2).attr, 0x0E);
        EXPECT_EQ(cell(l.status_row - 2, 2).attr, 0x0C);
        // Moving to slot 0 scrolls the window to the top, and the marker moves to its first row.
        Cmd_Index = 0; // PgUp in the editor
        Show_History();
        EXPECT_EQ(Hist_Top, 0);
        EXPECT_EQ(platform::headless_line(l.status_row - l.shown).substr(1, 7), ">slot00");
        EXPECT_EQ(platform::headless_line(l.status_row - 1).substr(2, 6),
                  "slot0" + std::to_string(l.shown - 1));
        // one past the bottom scrolls by one
        Cmd_Index = l.shown;
        Show_History();
        EXPECT_EQ(Hist_Top, 1);
        reset_globals();
    }
}

TEST_F(Screens, RedrawUnderAMovedContextLeavesTheScreen)
{
    start_and_wait(25);
    const uint32_t ctxt = common::DEBUG_CTXT;
    EXPECT_EQ(Check_Target(), common::NO_ERR);
    // The board now reports its debug context at another address. Each entry point then gives up
    // with COM_ERR before drawing, so DEBUG_CTXT and the screen stay as they were.
    vboard::faults(*board).moved_context = 0x809E00;
    const std::string before = screen();
    EXPECT_EQ(Check_Target(), common::COM_ERR);
    EXPECT_EQ(common::DEBUG_CTXT, ctxt);
    EXPECT_EQ(Redraw_All(), common::COM_ERR);
    EXPECT_EQ(Refresh_Windows(0x809800), common::COM_ERR);
    EXPECT_EQ(screen(), before);
    // A link that answers nothing: the transaction's own code.
    vboard::faults(*board).moved_context = 0;
    // Setting the limit to the words already moved makes the link stop answering from the next
    // word. The error is then the transfer's own code, not COM_ERR.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    const common::MSGS rc = Check_Target();
    EXPECT_NE(rc, common::NO_ERR);
    EXPECT_NE(rc, common::COM_ERR);
    EXPECT_EQ(common::DEBUG_CTXT, ctxt);
    EXPECT_EQ(screen(), before);
}

TEST_F(Screens, RefreshTakesTheContextsPc)
{
    start_and_wait(25);
    // The refresh reads the context from the board's block.
    vboard::poke(*board, common::DEBUG_CTXT + common::CTXT_PC, 0x809812);
    EXPECT_EQ(Refresh_Windows(0x809810), common::NO_ERR);
    EXPECT_EQ(common::PC_Appli, 0x809812u);
    EXPECT_EQ(Dasm_Addr, 0x809810u);
}

// ---- Information boxes ---------------------------------------------------------

using Boxes = Kav5dTest;

void add_fixture_symbols()
{
    const uint32_t half = 0x3F000000u; // IEEE 0.5
    // The third argument is the type and the fourth the kind. The expected rows show 1 as "fix", 2
    // as "<float>", and kinds 1, 2 and 3 as Variable, Label and Define.
    ASSERT_EQ(common::xref_add("main", 0x809800, 1, 2), common::NO_ERR);
    ASSERT_EQ(common::xref_add("loop_end", 0x809801, 1, 2), common::NO_ERR);
    ASSERT_EQ(common::xref_add("gain", half, 2, 1), common::NO_ERR);
    ASSERT_EQ(common::xref_add("BUFSIZE", 64, 1, 3), common::NO_ERR);
    ASSERT_EQ(common::xref_add("coef", 0x809802, 2, 2), common::NO_ERR);
    ASSERT_EQ(common::xref_add("a_very_long_symbol_name_that_runs_past_the_sixty_cells_of_the_row_on_screen",
                               0x809803, 1, 2),
              common::NO_ERR);
    // This address cannot be read from the board, so its rows show ">bad address<".
    ASSERT_EQ(common::xref_add("hostport", 0x00F00000, 1, 2), common::NO_ERR);
}

// The symbol browser with keys that each act when the box waits; `look`
// sees the screen before each key.
void browse(const std::vector<uint16_t>& keys, const std::function<void(int)>& look = nullptr)
{
    // n counts the times the box waits, so look(n) sees the screen before the n-th queued key is
    // taken.
    int n = 0;
    platform::headless_on_key_wait([&] {
        if (look)
            look(n);
        ++n;
    });
    // Every key is queued before the browser opens. The hook is removed afterwards so it cannot
    // run during later tests.
    for (uint16_t k : keys)
        platform::headless_push_key(k);
    EXPECT_EQ(Show_Symbols(), common::NO_ERR);
    platform::headless_on_key_wait(nullptr);
}

std::string box_row(int i) { return platform::headless_line(3 + i).substr(12, 60); }

TEST_F(Boxes, SymbolListingFile)
{
    start_and_wait(25);
    add_fixture_symbols();
    // S writes KAV5SYMB.LST into the test directory, and ESC closes the box.
    browse({KEY_S, KEY_ESC});
    EXPECT_EQ(read_file(dir / "KAV5SYMB.LST"), read_file(kExpected / "KAV5SYMB.LST"));
}

TEST_F(Boxes, SymbolBrowserPagesAndModes)
{
    start_and_wait(25);
    add_fixture_symbols();
    const int kernel = common::post_boot_sym;
    // More than 18 kernel symbols guarantee that a whole page exists above the user symbols.
    ASSERT_GT(kernel, 18);
    // These words are what the content modes display: an integer at main, and 2.0 in DSP format at
    // coef.
    vboard::poke(*board, 0x809800, 0x12345678);
    vboard::poke(*board, 0x809802, common::ieee2dsp(2.0f));
    asmcore::KAV5D = 1;
    std::vector<std::string> first;
    const uint16_t KEY_SPACE = keyword::SPACE, KEY_UP = keys::UP << 8, KEY_DOWN = keys::DOWN << 8,
                   KEY_PGUP = keys::PGUP << 8, KEY_PGDN = keys::PGDN << 8;
    // Ten keys give ten waits and ten captured top rows. first[n] shows the state after keys 0 to
    // n-1.
    browse({KEY_SPACE, KEY_SPACE, KEY_SPACE, KEY_PGUP, KEY_DOWN, KEY_UP, KEY_UP, KEY_PGDN, KEY_PGDN, KEY_ESC},
           [&](int) { first.push_back(box_row(0)); });
    // fewer than 18 user symbols: the page ends with the table
    auto name_at = [](int row) { return std::string(common::SYM[static_cast<size_t>(row)].sptr); };
    auto starts = [](const std::string& shown, const std::string& name) { return shown.substr(0, name.size() + 1) == name + " "; };
    // With fewer than 18 user symbols, the box opens on the last full page, whose top row is
    // last_ref - 18.
    const int last_page = common::last_ref - 18;
    ASSERT_EQ(first.size(), 10u);
    // The three SPACEs change only the display mode, not the top row. After the second PgDn the
    // top is back at last_page.
    for (int n : {0, 1, 2, 3, 9})
        EXPECT_TRUE(starts(first[static_cast<size_t>(n)], name_at(last_page))) << n << first[static_cast<size_t>(n)];
    // Tracing from the opening top row: PgUp gives -18, Down -17, Up -18, another Up -19. PgDn
    // moves 18 rows to -1, and the second PgDn can move only one more row, back to last_page.
    EXPECT_TRUE(starts(first[4], name_at(last_page - 18))) << first[4]; // PgUp
    EXPECT_TRUE(starts(first[5], name_at(last_page - 17))) << first[5]; // Down
    EXPECT_TRUE(starts(first[7], name_at(last_page - 19))) << first[7]; // Up twice
    EXPECT_TRUE(starts(first[8], name_at(last_page - 1))) << first[8];  // PgDn
}

TEST_F(Boxes, SymbolBrowserOpensOnTheFirstUserSymbol)
{
    start_and_wait(25);
    // Twenty user symbols fill more than one page, so the browser opens with user0 on its top row
    // instead of on the last page.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(common::xref_add(("user" + std::to_string(i)).c_str(), 0x809800u + i, 1, 1), common::NO_ERR);
    std::vector<std::string> rows;
    const uint16_t pgup = keys::PGUP << 8, up = keys::UP << 8;
    browse({pgup, pgup, pgup, pgup, up, KEY_ESC}, [&](int) { rows.push_back(box_row(0)); });
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].substr(0, 6), "user0 ");
    const int user0 = common::ref_offs("user0");
    const std::string one_page_up = common::SYM[static_cast<size_t>(user0 - 18)].sptr;
    EXPECT_EQ(rows[1].substr(0, one_page_up.size() + 1), one_page_up + " ");
    const std::string first_kernel = common::SYM[0].sptr;
    // After four PgUps the top is the first kernel symbol, and a further Up leaves the same row.
    EXPECT_EQ(rows[4].substr(0, first_kernel.size() + 1), first_kernel + " "); // PgUp stops at the top
    EXPECT_EQ(rows[5], rows[4]);                                               // and so does Up
}

TEST_F(Boxes, SymbolRowsInEachMode)
{
    start_and_wait(25);
    add_fixture_symbols();
    vboard::poke(*board, 0x809800, 0x12345678);
    vboard::poke(*board, 0x809802, common::ieee2dsp(2.0f));
    asmcore::KAV5D = 1;
    const int main_row = common::ref_offs("main");
    const int coef_row = common::ref_offs("coef");
    const int gain_row = common::ref_offs("gain");
    const int host_row = common::ref_offs("hostport");
    const int def_row = common::ref_offs("BUFSIZE");
    struct Case {
        int row, mode;
        const char* text;
    };
    // Mode 0 shows the symbol's value. Mode 1 shows the word at that address, as decimal in quotes
    // for fix (0x12345678 = 305419896) or as a float in brackets. Mode 2 shows that word in hex. A
    // Variable (gain) and a Define (BUFSIZE) show their own value in every mode.
    const Case cases[] = {
        {main_row, 0, "main                 0x00809800      fix    Label"},
        {main_row, 1, "main                \"305419896\"     fix    Label"},
        {main_row, 2, "main                \"0x12345678\"     fix    Label"},
        {coef_row, 1, "coef                [+2.000000e+00] <float> Label"},
        {coef_row, 2, "coef                [0x01000000]    <float> Label"},
        {gain_row, 2, "gain                 +5.000000e-01  <float> Variable"},
        {def_row, 1, "BUFSIZE              0x00000040      fix    Define"},
        {host_row, 1, "hostport             >bad address<   fix    Label"},
        {host_row, 2, "hostport             >bad address<   fix    Label"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Symbol_Row(c.row, c.mode), c.text) << c.mode;
    // A word that cannot be read shows as bad, not as what a read before left.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    EXPECT_EQ(Symbol_Row(main_row, 1), "main                 >bad address<   fix    Label");
}

TEST_F(Boxes, SymbolBrowserCutsLongNamesOnScreen)
{
    start_and_wait(25);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(common::xref_add(("user" + std::to_string(i)).c_str(), 0x809800u + i, 1, 1), common::NO_ERR);
    ASSERT_EQ(common::xref_add("a_very_long_symbol_name_that_runs_past_the_sixty_cells_of_the_row_on_screen",
                               0x809803, 1, 2),
              common::NO_ERR);
    std::string row;
    std::string frame_row;
    // The long name's screen row is found by searching, because it may sit on any of the 18 rows.
    // Row 21 is the bottom frame, which carries the key help.
    browse({KEY_ESC}, [&](int) {
        for (int r = 3; r < 21; ++r)
            if (platform::headless_line(r).find("a_very_long") != std::string::npos)
                row = platform::headless_line(r);
        frame_row = platform::headless_line(21);
    });
    // Only the first 60 characters of the name fit in the box's row.
    EXPECT_EQ(row.substr(12, 60), std::string("a_very_long_symbol_name_that_runs_past_the_sixty_cells_of_th"));
    EXPECT_NE(frame_row.find(" Move Up/Dn/Pup/Pdn [S]ave2file [Spc]contents at Label"), std::string::npos);
}

TEST_F(Boxes, ListingFileThatCannotBeCreated)
{
    start_and_wait(25);
    // A directory with the listing's name makes creating the file fail, and the reason comes from
    // the system's error text.
    fs::create_directory(dir / "KAV5SYMB.LST");
    const std::string before = screen();
    platform::headless_push_key(KEY_S);
    EXPECT_EQ(Show_Symbols(), common::EXT_MSG_ERR);
    EXPECT_STREQ(common::Error_Strg(common::EXT_MSG_ERR), "Can not open file: Is a directory");
    // The box has closed again and the screen it covered has been put back.
    EXPECT_EQ(screen(), before);
    // The command fails with it.
    platform::headless_push_key(KEY_S);
    char line[] = "SYMBOLS";
    EXPECT_EQ(Do_Command(line, 1), common::EXT_MSG_ERR);
}

// A listing that cannot be written whole (a full disk) fails as one that
// cannot be created, and leaves the old listing as it was.
TEST_F(Boxes, ListingOntoAFullDiskKeepsTheOldListing)
{
    start_and_wait(25);
    add_fixture_symbols();
    test_files::write_file(dir / "KAV5SYMB.LST", "old listing\n");
    // Counting the directory's entries catches any file the failed attempt might leave behind.
    const auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
    const auto before = files();
    // The fixture symbols' listing does not fit in the 64 bytes allowed here. The result is the
    // text for the code Show_Symbols returns.
    const std::string result = full_disk::text_of_limited(64, [] {
        platform::headless_push_key(KEY_S);
        return std::string(common::Error_Strg(Show_Symbols()));
    });
    EXPECT_EQ(result, "Can not open file: File too large");
    EXPECT_EQ(read_file(dir / "KAV5SYMB.LST"), "old listing\n");
    EXPECT_EQ(files(), before);
}

TEST_F(Boxes, EnvironmentText)
{
    start_and_wait(25);
    common::set_DASM_file("PROG.KAV");
    const std::string text = Environment_Text();
    // Bytes used in the string table: the write pointer minus the start of the table.
    const uintptr_t used = static_cast<uintptr_t>(common::symbol_ptr - common::symbols.data());
    char pool[80];
    // The same count appears twice, once as the amount used and once as the pointer's hex offset
    // from base 0000:0000.
    std::snprintf(pool, sizeof pool, "String Table Use= %u of 10000 bytes\r\n", static_cast<unsigned>(used));
    char ptr[80];
    std::snprintf(ptr, sizeof ptr, "String Tbl Ptr  = 0000:%04X\r\n", static_cast<unsigned>(used));
    // Lines whose values depend on the host, such as port mode, stack and free memory, are matched
    // only by their label.
    for (const std::string& want :
         {std::string("KAV5 Version    = 1.22\r\n"), std::string("File name       = PROG.KAV\r\n"),
          std::string("Port            = 0x378\r\n"), std::string("Port mode       = "),
          std::string("IO Delays       = 0\r\n"), std::string("PG6 Ext codes   = OFF\r\n"),
          std::string("BP's set        = 0\r\n"), std::string("LastRef         = ") + std::to_string(common::last_ref),
          std::string(pool), std::string("String Tbl base = 0000:0000\r\n"), std::string(ptr),
          std::string("x86 stack       = "), std::string("Coreleft        = "), std::string("FarCoreleft     = ")})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_LT(text.size(), 608u);
    int lines = 0;
    // Each line ends in CR LF, so counting the pairs counts the lines.
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, 17);
}

TEST_F(Boxes, HelpBoxesGeometryAndSaveFiles)
{
    start_and_wait(25);
    struct Box {
        // Each box is shown by a function taking no arguments and returning its code.
        common::MSGS (*show)();
        const char* banner;
        const char* file;
    };
    const Box boxes[] = {
        {helptexts::Help_Commands, "COMMANDS", "COMMANDS.HLP"},
        {helptexts::Help_About, "ABOUT", "ABOUT.HLP"},
        {helptexts::Help_Dasm, "DASM", "DASM.HLP"},
        {helptexts::Help_Mem, "MEM", "MEM.HLP"},
        {helptexts::Help_Cpu, "CPU", "CPU.HLP"},
        {Show_Environment, "KAV5D ENVIRONMENT", "KAV5D.HLP"},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.banner);
        std::string top, bottom;
        int corner_tl = 0, corner_br = 0;
        platform::headless_on_key_wait([&] {
            top = platform::headless_line(2);
            bottom = platform::headless_line(21);
            corner_tl = cell(2, 9).car;
            corner_br = cell(21, 68).car;
        });
        // S saves the box's text to its file in the test directory, and ESC closes the box.
        platform::headless_push_key(KEY_S);
        platform::headless_push_key(KEY_ESC);
        EXPECT_EQ(b.show(), common::NO_ERR);
        platform::headless_on_key_wait(nullptr);
        EXPECT_EQ(corner_tl, 0xC9);
        EXPECT_EQ(corner_br, 0xBC);
        EXPECT_NE(top.find(b.banner), std::string::npos) << top;
        EXPECT_TRUE(fs::exists(dir / b.file));
    }
}

// ---- The main loop -------------------------------------------------------------

using MainLoop = Kav5dTest;

void type(const std::string& text)
{
    // The text is queued key by key, and ENTER ends the line for the editor.
    platform::headless_push_text(text);
    platform::headless_push_key(KEY_ENTER);
}

TEST_F(MainLoop, UnknownWordShowsItsErrorInWhiteOnRed)
{
    start_and_wait(25);
    type("frobnicate");
    std::string status;
    int attr = 0;
    // The error row is captured on the first wait where the status cell turns white on red,
    // because the pass later draws the ready status over it.
    platform::headless_on_key_wait([&] {
        if (status.empty() && cell(22, 1).attr == 0x4F) {
            status = platform::headless_line(22).substr(1, 14);
            attr = cell(22, 1).attr;
        }
    });
    // A is the key that ends the error's wait. The last check shows it is left queued.
    platform::headless_push_key_after(5, KEY_A);
    Main_Loop_Pass();
    platform::headless_on_key_wait(nullptr);
    EXPECT_EQ(status, "Bad expression");
    EXPECT_EQ(attr, 0x4F);
    // A failing line still goes into history slot 0 and moves the index on.
    EXPECT_STREQ(Cmd_Buffer[0], "frobnicate");
    EXPECT_EQ(Cmd_Index, 1);
    EXPECT_EQ(platform::bioskey(1), KEY_A); // left for the editor
}

TEST_F(MainLoop, RedrawAndEmptyLineShowTheStatusText)
{
    start_and_wait(25);
    // Both a redraw and a blank line leave the ready text "CMD>" on blue in the status row.
    for (const char* line : {"redraw", "   "}) {
        SCOPED_TRACE(line);
        type(line);
        platform::headless_push_key_after(5, KEY_A);
        Main_Loop_Pass();
        EXPECT_EQ(cell(22, 1).attr, 0x1F);
        EXPECT_EQ(platform::headless_line(22).substr(1, 4), "CMD>");
        platform::bioskey(0);
    }
}

TEST_F(MainLoop, ExecutorCodesThroughTheMainLoopsInterpreter)
{
    start_and_wait(25);
    // An argument after QUIT gives XTRA_ARG. A broken expression after REDRAW gives EXPR_ERR.
    // PAUSE waits for the queued A and leaves it, which bioskey(0) then removes.
    const std::pair<const char*, common::MSGS> lines[] = {
        {"QUIT 1", common::XTRA_ARG}, {"REDRAW 1+", common::EXPR_ERR},
        {"PAUSE", common::NO_ERR},  {"REDRAW", common::NO_ERR},
    };
    for (const auto& [line, rc] : lines) {
        SCOPED_TRACE(line);
        platform::headless_push_key(KEY_A); // PAUSE finds it and leaves it
        // Do_Command takes a writable buffer, so each line is copied into one.
        char buf[80];
        std::snprintf(buf, sizeof buf, "%s", line);
        EXPECT_EQ(Do_Command(buf, 1), rc);
        platform::bioskey(0);
    }
    EXPECT_EQ(asmcore::KAV5D, 1);
    // With the context moved, REDRAW fails with COM_ERR when the second argument asks for a
    // redraw. With 0 it does nothing that touches the board.
    vboard::faults(*board).moved_context = 0x809E00;
    char buf[] = "REDRAW";
    EXPECT_EQ(Do_Command(buf, 1), common::COM_ERR);
    char buf0[] = "REDRAW";
    EXPECT_EQ(Do_Command(buf0, 0), common::NO_ERR); // no redraw asked for
}

TEST_F(MainLoop, EditorKeepsSeventySixCharactersAndBackspace)
{
    start_and_wait(25);
    // The editor keeps 76 of the 80 x's. Backspace leaves 75, "y" becomes the 76th character and
    // "z" is dropped, giving 75 x's and "y".
    platform::headless_push_text(std::string(80, 'x'));
    platform::headless_push_key(keyword::BACKSPACE);
    platform::headless_push_text("yz");
    platform::headless_push_key(keys::UP << 8); // a key it does not know: ignored
    platform::headless_push_key(KEY_ENTER);
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_EQ(std::string(Cmd_Text), std::string(75, 'x') + "y");
    EXPECT_STREQ(Last_Cmd, Cmd_Text);
    EXPECT_EQ(Cmd_Index, 1);
    // at the last slot the history scrolls up
    Cmd_Index = 15;
    std::snprintf(Cmd_Buffer[1], CMD_SLOT_SIZE, "second");
    type("last");
    EXPECT_EQ(Get_Command(), common::NO_ERR);
    EXPECT_EQ(Cmd_Index, 15);
    EXPECT_STREQ(Cmd_Buffer[14], "last");
    EXPECT_STREQ(Cmd_Buffer[15], "");
    EXPECT_STREQ(Cmd_Buffer[0], "second");
}

using MainLoopDeathTest = Kav5dTest;

// QUIT unwinds to the program's main, which exits with the status it is
// given: nothing on the way ends the process (that would exit with 0).
TEST_F(MainLoopDeathTest, QuitEndsWithStatusZeroThroughTheProgramsMain)
{
    // The threadsafe style runs the test again from its start in the child process, so
    // start_and_wait and type run there before the exit statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start_and_wait(25);
    type("quit");
    // Exiting with 10 plus the returned status separates the cases. 10 means QUIT came back
    // through run_program with status 0, 12 means the pass returned normally, and an exit inside
    // the pass gives some other code.
    const auto main_then_exit = [] {
        const int status = platform::run_program([] {
            Main_Loop_Pass();
            return 2; // not reached
        });
        std::exit(10 + status);
    };
    EXPECT_EXIT(main_then_exit(), ::testing::ExitedWithCode(10), "");
}

} // namespace

namespace {

using StartupDeathTest = Kav5dTest;

// The start-up as the program's main runs it: its status is the exit's.
int started_as_main(const std::function<void()>& start)
{
    // Returns 0 if the start-up returns normally, otherwise the status run_program reports.
    return platform::run_program([&] {
        start();
        return 0;
    });
}

TEST_F(StartupDeathTest, LinkDroppingDuringStartUpEndsWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The link stops 40 words into the start-up's transfers, partway through it.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved) + 40;
    EXPECT_EXIT(std::exit(started_as_main([this] { start(25); })), ::testing::ExitedWithCode(1), "");
}

TEST_F(StartupDeathTest, MissingKernelFileEndsWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the kernel file in the test directory, the start-up ends with status 1.
    fs::remove(dir / "K5X.KAV");
    EXPECT_EXIT(std::exit(started_as_main([this] { start(25); })), ::testing::ExitedWithCode(1), "");
}

} // namespace
