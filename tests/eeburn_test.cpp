// EEBURN: byte programming with data polling, HEX images into the board's
// EEPROM device, the address and name rules, and the program on the
// headless console against a private virtual board.
#include "KAV5APPS/eeburn.h"

#include "COMMON/loadfile.h"
#include "app_fixture.h"
#include "platform/console.h"
#include "platform/console_testing.h"
#include "vboard/vboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace common;

namespace {

// Fixture on a private virtual board. Each test starts from reset EEBURN state and its own folder,
// so files and state fields changed by one test don't carry into the next.
struct Eeburn : app_test::PrivateBoard {
    void SetUp() override
    {
        // ASSERT_NO_FATAL_FAILURE ends SetUp when the base fixture's setup fails, so the later
        // steps never run against a board that wasn't made.
        ASSERT_NO_FATAL_FAILURE(PrivateBoard::SetUp());
        // Resets the shared eeburn::state, which tests change directly (write_delay,
        // eeprom_address), so each test sees the same starting values.
        eeburn::reset_eeburn();
        // Files written here and images named to Burn_Hex_File are looked up in this folder, held
        // in dir.
        ASSERT_NO_FATAL_FAILURE(use_folder("eeburn_test"));
    }

    void write_file(const std::string& name, const std::string& text)
    {
        // Binary mode passes the text through byte for byte, so "\r\n" endings written by a test
        // reach the parser unchanged.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

TEST_F(Eeburn, AValueGoesOutOneByteAWordLeastSignificantFirst)
{
    // One 32-bit value spreads over four consecutive word addresses, one byte each in the low
    // bits, least significant first. For example, 0x44332211 becomes 0x11, 0x22, 0x33, 0x44 at
    // 0x809800 through 0x809803.
    ASSERT_EQ(eeburn::Burn_Word(0x809800, 0x44332211), NO_ERR);
    EXPECT_EQ(word(0x809800), 0x11u);
    EXPECT_EQ(word(0x809801), 0x22u);
    EXPECT_EQ(word(0x809802), 0x33u);
    EXPECT_EQ(word(0x809803), 0x44u);

    uint32_t words[32] = {};
    // Reads 32 words from the destination so that draw_screen renders the dump the program would
    // show.
    ASSERT_EQ(getmem(0x809800, 32, words), NO_ERR);
    eeburn::draw_screen(words);
    // Row 11 is the first dump row. It shows four words, then after "->" their low bytes packed
    // back into one value, here 44332211.
    const std::string first_dump = platform::headless_line(11);
    EXPECT_EQ(first_dump.substr(0, 61),
              "0x00809800 > 00000011 00000022 00000033 00000044  -> 44332211");
}

TEST_F(Eeburn, DataPollingWaitsOutTheDevicesWriteCycle)
{
    // The EEPROM model. Each case below sets its write cycle and its stuck bits.
    vboard::Eeprom& e = vboard::eeprom(*board);
    struct Case {
        // Reads for which the device stays busy after a write.
        uint32_t cycle_reads;
        // Bits forced high on read-back, so the written value never compares equal.
        uint8_t stuck;
        MSGS result;
    };
    // Cycles of 0, 5 and 99 reads end within Burn_Byte's polling. A stuck 0x40 bit makes every
    // read differ from 0xA5.
    const Case cases[] = {
        {0, 0, NO_ERR},
        {5, 0, NO_ERR},
        {99, 0, NO_ERR},
        {150, 0, VERIFY_ERR},  // a cycle longer than the 100 polls
        {3, 0x40, VERIFY_ERR}, // a stuck bit never verifies
    };
    // Each case writes to a new byte address, so a value left by an earlier case can't pass a
    // later case's verify.
    uint32_t address = vboard::kEepromBase;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycle_reads);
        e.cycle_reads = c.cycle_reads;
        e.stuck_high = c.stuck;
        // Clears a busy state left by a case that failed mid-cycle, so every case starts with the
        // device idle.
        e.busy = false;
        // 0x1A5 has bit 8 set. Only its low byte, 0xA5, is expected to land.
        EXPECT_EQ(eeburn::Burn_Byte(address, 0x1A5), c.result);
        address += 1;
    }
    // The device keeps the low byte and reads bits 8-31 as 0.
    EXPECT_EQ(word(vboard::kEepromBase), 0xA5u);
}

TEST_F(Eeburn, AFailedWriteIsReportedAtOnce)
{
    // The link dies once words_moved passes its present count, so the very first transfer
    // Burn_Byte makes fails.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    EXPECT_NE(eeburn::Burn_Byte(0x809800, 0x12), NO_ERR);
    // The link's own error comes back rather than VERIFY_ERR, so Burn_Byte stops at the failed
    // write instead of going on to poll.
    EXPECT_NE(eeburn::Burn_Byte(0x809800, 0x12), VERIFY_ERR);
}

// The value programmed at each 4-word step from `address`, packed back.
uint32_t packed_at(vboard::Board& board, uint32_t address)
{
    // Repacks the four bytes in the order Burn_Word spreads them. Masking with 0xFF ignores
    // anything in bits 8-31.
    uint32_t packed = 0;
    for (uint32_t k = 0; k < 4; ++k)
        packed |= (vboard::peek(board, address + k) & 0xFF) << (8 * k);
    return packed;
}

TEST_F(Eeburn, ImagesRefusedProgramNothing)
{
    struct Case {
        const char* name;
        std::string text;
        MSGS result;
    };
    // Every image is refused before a single write. A header other than FILE2HEX gives OPEN_ERR, a
    // value past 32 bits (hex, decimal, huge or negative) gives EXT_MSG_ERR, and an absent file
    // gives FATAL_OPEN.
    const Case cases[] = {
        {"k52", "FILE2HEX_K52\n0x1\n", OPEN_ERR},
        {"wide", "FILE2HEX\n0x11\n0x100000000\n", EXT_MSG_ERR},
        {"decimal", "FILE2HEX\n0x11\n4294967296 ; one past\n", EXT_MSG_ERR},
        {"huge", "FILE2HEX\n0x11\n99999999999999999999999999\n", EXT_MSG_ERR},
        {"below", "FILE2HEX\n0x11\n-4294967296\n", EXT_MSG_ERR},
        {"missing", "", FATAL_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "missing" case writes no file, so its name can't be opened.
        if (!c.text.empty())
            write_file(std::string(c.name) + ".hex", c.text);
        EXPECT_EQ(eeburn::Burn_Hex_File(c.name), c.result);
        // The valid first value 0x11 was not burned even though the bad line comes later, so the
        // whole file is checked before programming starts.
        EXPECT_EQ(word(0x809800), 0u) << "nothing programmed";
    }
    // The refusal names the line that overflowed.
    EXPECT_EQ(eeburn::Burn_Hex_File("decimal"), EXT_MSG_ERR);
    EXPECT_STREQ(Error_Strg(EXT_MSG_ERR), "Line 3: number over 32 bits");
}

TEST_F(Eeburn, EachLineGivesOneValueAndNoneGivesZero)
{
    // The first 119 characters of a line count: the number after them, and
    // the rest of a longer line, are skipped rather than read as lines.
    const std::string padded(119, ' ');
    // A comment after a value is ignored. The blank line and "zz no number" each give 0, and so
    // does 0x77, which the 119 spaces push past the counted part. "0x55" followed by 300 spaces
    // gives only 0x55. Both 0xFFFFFFFF and -1 give 0xFFFFFFFF. The last line has no newline and
    // still counts.
    write_file("lines.hex", "FILE2HEX\r\n"
                            "0x11223344 ; a comment\r\n"
                            "\n"
                            "zz no number\n" +
                            padded + "0x77\n" +
                            "0x55" + std::string(300, ' ') + "0x66\n" +
                            "0xFFFFFFFF\n"
                            "-1\n"
                            "0x99");
    ASSERT_EQ(eeburn::Burn_Hex_File("lines"), NO_ERR);
    const uint32_t expected[] = {0x11223344, 0, 0, 0, 0x55, 0xFFFFFFFF, 0xFFFFFFFF, 0x99};
    for (uint32_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(packed_at(*board, 0x809800 + 4 * i), expected[i]) << "value " << i;
    // A ninth slot of zero shows that neither the tail of the long line nor the end of the file
    // produced an extra value.
    EXPECT_EQ(packed_at(*board, 0x809800 + 4 * std::size(expected)), 0u) << "nothing more";
}

TEST_F(Eeburn, ALibraryImageIsBurnedIntoTheEepromAndReadsBackWordForWord)
{
    // A fixture program converted by the library into an image.
    fs::copy_file(fs::path(KAV_SOURCE_DIR) / "tests/fixtures/kav/PROG.KAV", dir / "prog.kav");
    // Load_File writes the .hex image into dir. The loop below accepts either case of extension,
    // so the test doesn't depend on which one is used.
    ASSERT_EQ(Load_File("prog.kav", FILE2HEX), NO_ERR);
    std::string image_name;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".hex" || entry.path().extension() == ".HEX")
            image_name = entry.path().filename().string();
    ASSERT_FALSE(image_name.empty());
    std::ifstream in(dir / image_name);
    std::string line;
    std::vector<uint32_t> values;
    // Skips the header line. Base 0 in strtoul reads both 0x and decimal forms of the lines that
    // follow.
    std::getline(in, line);
    while (std::getline(in, line))
        values.push_back(static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 0)));
    ASSERT_FALSE(values.empty());

    // Burns into the EEPROM model instead of plain memory, with a 4-read write cycle on every
    // byte, so data polling runs across the whole image.
    eeburn::state.eeprom_address = vboard::kEepromBase;
    vboard::eeprom(*board).cycle_reads = 4;
    ASSERT_EQ(eeburn::Burn_Hex_File("prog"), NO_ERR);
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint32_t packed = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t byte = word(vboard::kEepromBase + 4 * static_cast<uint32_t>(i) + k);
            // Each EEPROM location keeps a single byte, so bits above the low 8 must read 0.
            ASSERT_EQ(byte >> 8, 0u);
            packed |= byte << (8 * k);
        }
        EXPECT_EQ(packed, values[i]) << i;
    }
    EXPECT_EQ(values.back(), 0u) << "the final zero is programmed too";
}

TEST_F(Eeburn, NamesAddressesAndBusControlWords)
{
    struct Name {
        const char* typed;
        const char* name;
    };
    // hex_name replaces whatever follows the last dot of the final path part with ".HEX", or
    // appends it when there is no dot. Dots in folder names are left alone.
    const Name names[] = {
        {"prog", "prog.HEX"},          {"prog.bin", "prog.HEX"},
        {"../img/prog", "../img/prog.HEX"}, {"a.b/prog.x.y", "a.b/prog.HEX"},
    };
    for (const Name& n : names)
        EXPECT_EQ(eeburn::hex_name(n.typed), n.name);
    // A 79-character name still gets its whole extension.
    const std::string long_name(79, 'n');
    EXPECT_EQ(eeburn::hex_name(long_name), long_name + ".HEX");

    // As checked here, hits_host_port is false at 0x809800 and at 0xF00000 - 33. It is true at
    // 0xF00000 - 32, at 0xF00000 - 16 and at 0xF00010.
    EXPECT_FALSE(eeburn::hits_host_port(0x809800));
    EXPECT_TRUE(eeburn::hits_host_port(0xF00000 - 16));
    EXPECT_TRUE(eeburn::hits_host_port(0xF00000 - 32));
    EXPECT_FALSE(eeburn::hits_host_port(0xF00000 - 33));
    EXPECT_TRUE(eeburn::hits_host_port(0xF00010));

    // set_wait_states ORs 0xF8 into both bus-control words and keeps their other bits: 0x0100
    // becomes 0x01F8 and 0x1000 becomes 0x10F8.
    vboard::poke(*board, 0x808060, 0x0100);
    vboard::poke(*board, 0x808064, 0x1000);
    EXPECT_EQ(eeburn::set_wait_states(), NO_ERR);
    EXPECT_EQ(word(0x808060), 0x01F8u);
    EXPECT_EQ(word(0x808064), 0x10F8u);

    // A read that fails writes nothing back, and names itself.
    vboard::poke(*board, 0x808060, 0x0100);
    vboard::poke(*board, 0x808064, 0x1000);
    // The link dies before the first read, so the read fails ahead of any write.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
    const char* call = nullptr;
    // The optional out-parameter receives the name of the call that failed.
    EXPECT_NE(eeburn::set_wait_states(&call), NO_ERR);
    EXPECT_STREQ(call, "getmem");
    // Both words are unchanged, so neither was written after the failed read.
    EXPECT_EQ(word(0x808060), 0x0100u);
    EXPECT_EQ(word(0x808064), 0x1000u);
}

TEST_F(Eeburn, KeysMoveTheWindowAndHoldTheBounds)
{
    struct Case {
        uint16_t key;
        int delay;
        uint32_t eeprom;
        uint32_t window;
    };
    // write_delay stays within 0 to 10: + at the top and - at the bottom leave it unchanged.
    eeburn::state.write_delay = 10;
    platform::headless_push_key(0x4E2B); // keypad + at 10
    // Burn_Keys returns true while the program should go on; only Q, further down, makes it false.
    ASSERT_TRUE(eeburn::Burn_Keys());
    EXPECT_EQ(eeburn::state.write_delay, 10);
    eeburn::state.write_delay = 0;
    platform::headless_push_key(0x4A2D); // keypad - at 0
    ASSERT_TRUE(eeburn::Burn_Keys());
    EXPECT_EQ(eeburn::state.write_delay, 0);

    // PgDn moves the window 32 words, from 0x809800 to 0x809820. Up moves it back 4 words, to
    // 0x80981C.
    platform::headless_push_key(0x5100); // PgDn
    ASSERT_TRUE(eeburn::Burn_Keys());
    EXPECT_EQ(eeburn::state.window_address, 0x809820u);
    platform::headless_push_key(0x4800); // Up
    ASSERT_TRUE(eeburn::Burn_Keys());
    EXPECT_EQ(eeburn::state.window_address, 0x80981Cu);

    // An address whose window reaches the host port is refused; both come back.
    platform::headless_push_key(0x1E61); // A
    // EFFFF0 lies in the range hits_host_port reports, so both addresses keep their values and a
    // warning waits for a key.
    platform::headless_push_text("EFFFF0\r");
    platform::headless_push_key(0x3920); // the key that ends the warning's wait
    ASSERT_TRUE(eeburn::Burn_Keys());
    EXPECT_EQ(eeburn::state.eeprom_address, 0x809800u);
    EXPECT_EQ(eeburn::state.window_address, 0x80981Cu);
    // Returning true here shows that the leftover key is not taken as a quit.
    ASSERT_TRUE(eeburn::Burn_Keys()); // that key was left waiting: it acts now

    // Text that is no hexadecimal number leaves the address alone.
    platform::headless_push_key(0x1E61);
    platform::headless_push_text("xyz\r");
    ASSERT_TRUE(eeburn::Burn_Keys());
    EXPECT_EQ(eeburn::state.eeprom_address, 0x809800u);

    platform::headless_push_key(0x1E61);
    // A valid address moves both the EEPROM destination and the window to it.
    platform::headless_push_text("400000\r");
    ASSERT_TRUE(eeburn::Burn_Keys());
    EXPECT_EQ(eeburn::state.eeprom_address, 0x400000u);
    EXPECT_EQ(eeburn::state.window_address, 0x400000u);

    platform::headless_push_key(0x1071); // Q
    EXPECT_FALSE(eeburn::Burn_Keys());
}

// The program itself, on the headless console: the kernel file beside it.
struct EeburnProgram : Eeburn {
    void SetUp() override
    {
        Eeburn::SetUp();
        // Puts the built K5X.KAV in the test folder, next to the images each test writes.
        fs::copy_file(fs::path(KAV_BINARY_DIR) / "target" / "K5X.KAV", dir / "K5X.KAV");
    }

    int run()
    {
        // A main-style entry takes writable char arrays with argv ending in nullptr. A string
        // literal would be const.
        char name[] = "eeburn";
        char* argv[] = {name, nullptr};
        return eeburn::eeburn_main(1, argv);
    }
};

TEST_F(EeburnProgram, ShowsItsScreenAndEndsWithQ)
{
    vboard::poke(*board, 0x809800, 0x12345678);
    // The delay lets the main loop run several times before the quit key is read.
    platform::headless_push_key_after(50, 0x1071); // Q, after a few redraws
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> seen = platform::headless_lines();
    ASSERT_GE(seen.size(), 25u);
    auto row = [&](int r) { return seen[static_cast<std::size_t>(r)].substr(0, 62); };
    // The start-up values shown are a delay of 3, the name NOFILE.HEX and the address 00809800.
    EXPECT_EQ(row(0).substr(0, 23), "K51KAV EEPROM PROGRAMER");
    EXPECT_EQ(row(1), std::string(62, '-'));
    EXPECT_EQ(row(2).substr(0, 31), "+/- mS per write rate       = 3");
    EXPECT_EQ(row(3).substr(0, 40), "(F)filename (must be *.hex) = NOFILE.HEX");
    EXPECT_EQ(row(4).substr(0, 38), "(A)ddress of EEPROM         = 00809800");
    EXPECT_EQ(row(5).substr(0, 20), "(P)rogram the EEPROM");
    EXPECT_EQ(row(8), std::string(62, '-'));
    EXPECT_EQ(row(9).substr(0, 50), "Memory dump of first 32 words of write destination");
    EXPECT_EQ(row(10), std::string(62, '-'));
    // The dump shows the 0x12345678 poked before the run. The packed value 00000078 keeps only its
    // low byte.
    EXPECT_EQ(row(11).substr(0, 61),
              "0x00809800 > 12345678 00000000 00000000 00000000  -> 00000078");
    EXPECT_EQ(row(20).substr(0, 5), "Note:");
    EXPECT_EQ(row(23).substr(0, 4), "CMD>");
    // Labels in 7, values in 15, on black.
    EXPECT_EQ(platform::PtrScreen[11][0].attr, 0x07);
    EXPECT_EQ(platform::PtrScreen[11][13].attr, 0x07);
    EXPECT_EQ(platform::PtrScreen[11][19].attr, 0x0F);
    EXPECT_EQ(platform::PtrScreen[11][57].attr, 0x0F);
    EXPECT_EQ(platform::PtrScreen[2][30].attr, 0x0F);
    // Running the program sets the same 0xF8 bus-control bits that set_wait_states does.
    EXPECT_EQ(vboard::peek(*board, 0x808064) & 0xF8, 0xF8u);
}

TEST_F(EeburnProgram, AnImageOfMoreValuesThanOneProgrammingTakesSaysHowManyWent)
{
    // 10001 values into external memory; the last one is left out.
    auto value = [](uint32_t i) { return (i + 1) * 2654435761u; };
    std::string many = "FILE2HEX\n";
    for (uint32_t i = 0; i < 10001; ++i)
        many += std::to_string(value(i)) + "\n";
    write_file("many.hex", many);
    eeburn::state.write_delay = 0;
    std::string shown;
    // The hook runs whenever the program waits for a key. It keeps the screen that carries the
    // "-->" note of how many values went.
    platform::headless_on_key_wait([&] {
        const std::string text = platform::screen_text_utf8();
        if (text.find("-->") != std::string::npos)
            shown = text;
    });
    platform::headless_push_key(0x1E61); // A
    // 0x100000 is external memory, which the test sets with write_delay 0.
    platform::headless_push_text("100000\r");
    platform::headless_push_key(0x2166); // F
    platform::headless_push_text("many\r");
    platform::headless_push_key(0x1970); // P
    platform::headless_push_key(0x3920); // read by the message
    platform::headless_push_key_after(50, 0x1071); // Q
    EXPECT_EQ(run(), 0);
    EXPECT_NE(shown.find("HEX->EEPROM Write in progress, please wait"
                         "  --> only 10000 values programmed\n"),
              std::string::npos)
        << shown;
    // Samples every 1111th value across the 10000, then checks the last one programmed and the
    // first one left out.
    for (uint32_t i = 0; i < 10000; i += 1111)
        EXPECT_EQ(packed_at(*board, 0x100000 + 4 * i), value(i)) << "value " << i;
    EXPECT_EQ(packed_at(*board, 0x100000 + 4 * 9999), value(9999));
    EXPECT_EQ(packed_at(*board, 0x100000 + 4 * 10000), 0u) << "the 10001st value is left out";
}

TEST_F(EeburnProgram, AFailedBusSetUpIsReportedAndTheStartUpRepeated)
{
    // The link start-up's words on this board, counted on a run of it; then
    // a fresh board whose link dies when the first bus-control word has been
    // read (four words out, one back), so that its write is lost.
    const uint64_t before = board->words_moved;
    ASSERT_EQ(Init_Communication(10000), NO_ERR);
    const uint64_t start = board->words_moved - before;
    ASSERT_NO_FATAL_FAILURE(fresh_board());
    vboard::poke(*board, 0x808060, 0x0100);
    // Death at start-up plus 5 words falls right after the first bus-control read, so the putmem
    // that writes it fails.
    vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved + start + 5);
    std::string shown;
    platform::headless_on_key_wait([&] {
        const std::string text = platform::screen_text_utf8();
        // Only the first crash screen is kept. The link is restored there so that the repeated
        // start-up can succeed.
        if (shown.empty() && text.find("has crashed!") != std::string::npos) {
            shown = text;
            vboard::faults(*board).dead_after_words = -1; // the link comes back
        }
    });
    platform::headless_push_key(0x3920); // read by the message
    platform::headless_push_key_after(50, 0x1071); // Q
    EXPECT_EQ(run(), 0);
    EXPECT_NE(shown.find("putmem() has crashed!"), std::string::npos) << shown;
    // The crash screen has no program title, so the error came before the window was drawn.
    EXPECT_EQ(shown.find("EEPROM PROGRAMER"), std::string::npos) << "no window before the bus is set up";
    EXPECT_EQ(word(0x808060), 0x01F8u) << "set up by the repeated start-up";
    EXPECT_EQ(word(0x808064) & 0xF8, 0xF8u);
}

TEST_F(EeburnProgram, AFailedWindowReadRestartsWithTheDefaults)
{
    // A nonzero delay set beforehand, expected to survive the restart while the address and file
    // name go back to their defaults.
    eeburn::state.write_delay = 7;
    bool killed = false;
    bool crashed_shown = false;
    platform::headless_on_key_wait([&] {
        const std::string text = platform::screen_text_utf8();
        if (text.find("getmem() has crashed!") != std::string::npos) {
            crashed_shown = true;
            vboard::faults(*board).dead_after_words = -1; // the link comes back
        } else if (!killed && text.find("New address") != std::string::npos) {
            killed = true; // the next window read finds the link dead
            vboard::faults(*board).dead_after_words = static_cast<int64_t>(board->words_moved);
        }
    });
    platform::headless_push_key(0x1E61); // A, then 400000
    platform::headless_push_text("400000\r");
    platform::headless_push_key(0x3920); // read by the crash message
    platform::headless_push_key_after(50, 0x1071); // Q
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(crashed_shown);
    // After the failed read the address is back at 0x809800, not 400000, and the name is back at
    // NOFILE.HEX.
    EXPECT_EQ(eeburn::state.eeprom_address, 0x809800u);
    EXPECT_EQ(eeburn::state.file_name, "NOFILE.HEX");
    // write_delay is not among the values the restart resets.
    EXPECT_EQ(eeburn::state.write_delay, 7);
}

} // namespace
