// End to end as a board user works: DSP sources assembled by kav5a, then
// loaded, booted, converted into HEX images and loaded and booted again by
// kav5load on the virtual board (K51 and K52), each program run as its own
// process; the words in target memory are checked against the code and
// data lines of the list file the assembler wrote.
#include "COMMON/loadfile.h"
#include "platform/dos.h"
#include "vboard/residency.h"
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kAssembler = fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a";
const fs::path kLoader = fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "kav5load";
const fs::path kDebugger = fs::path(KAV_BINARY_DIR) / "debugger" / "kav5d";

using test_files::read_file;
using test_files::write_file;

// Programs as users write them, each with its sections placed where a K51
// boot may reach them. The assembler's default section stays empty in the
// first, holds the code in the second; the third declares a section it
// never fills.
struct SectionsCase {
    const char* name;
    const char* source;
    uint32_t entry;
};

const SectionsCase kSectionsCases[] = {
    {"EmptyDefaultSection",
     "        .start  \"code\",0x809802\n"
     "        .start  \"data\",0x809a00\n"
     "        .sect   \"data\"\n"
     "xs      .float  1.5,-2.25\n"
     "        .sect   \"code\"\n"
     "        .entry\n"
     "start   LDI     0,R0\n"
     "stop    BR      stop\n",
     0x809802},
    {"CodeInTheDefaultSection",
     "        .entry\n"
     "start   LDI     @xs,R0\n"
     "        ADDI    1,R0\n"
     "stop    BR      stop\n"
     "        .start  \"data\",0x809a00\n"
     "        .sect   \"data\"\n"
     "xs      .word   0x12345678,0x9abcdef0\n",
     0x809802},
    {"SeveralSections",
     "        .start  \"code\",0x809900\n"
     "        .start  \"unused\",0x809980\n"
     "        .start  \"coef\",0x809a00\n"
     "        .start  \"table\",0x809b00\n"
     "        .sect   \"table\"\n"
     "tbl     .word   1,2,3,4\n"
     "        .sect   \"coef\"\n"
     "coefs   .float  0.5,0.25,-0.125\n"
     "        .sect   \"code\"\n"
     "        .entry\n"
     "main    LDI     @coefs,AR0\n"
     "        LDI     @tbl,AR1\n"
     "stop    BR      stop\n",
     0x809900},
};

// A small filter program: three sections, floats and words, an included
// table, a repeat block with a parallel pair, a .loop block, and labels
// used before and after they are defined.
const char* const kFilter =
    "; filter demo for the board\n"
    "        .start  \"code\",0x809A00\n"
    "        .start  \"coef\",0x809C00\n"
    "        .start  \"buf\",0x809D00\n"
    "        .sect   \"coef\"\n"
    "coefs   .float  0.5,0.25,-0.125\n"
    "        .word   0x12345678\n"
    "        .include \"Tbl.Inc\"\n"
    "        .sect   \"code\"\n"
    "        .entry\n"
    "main    LDI     @coefs,AR0\n"
    "        LDI     3,RC\n"
    "        RPTB    done\n"
    "        MPYF3   *AR0++,*AR1++,R0\n"
    "||      ADDF3   R0,R2,R2\n"
    "done    NOP\n"
    "        .loop   3\n"
    "        ADDI    1,R1\n"
    "        .endloop\n"
    "        BR      main\n"
    "        .end\n";

const char* const kTable =
    "; table included\n"
    "tbl     .word   1,2,3,4\n"
    "        .space  2\n"
    "        .word   tbl\n";

// Two faults a user makes: an unknown register (a symbol never defined)
// and an unknown opcode.
const char* const kFaulty =
    "        .start  \"code\",0x809A00\n"
    "        .sect   \"code\"\n"
    "        LDI     5,R99\n"
    "        FOO     R0,R1\n"
    "        .end\n";

using script_run::Outcome;

// The words the list file places in target memory: its code and data
// lines, address and word.
std::map<uint32_t, uint32_t> listed_words(const std::string& list)
{
    std::map<uint32_t, uint32_t> words;
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 21 || line.compare(0, 2, "0x") != 0 || line.compare(11, 2, "0x") != 0)
            continue;
        words[static_cast<uint32_t>(std::stoul(line.substr(0, 10), nullptr, 16))] =
            static_cast<uint32_t>(std::stoul(line.substr(11, 10), nullptr, 16));
    }
    return words;
}

// A list file written by hand from the format's description: one section
// from `start` holding `words` (address, word) in address order.
std::string list_file(const std::string& name, const std::string& section, uint32_t start,
                      const std::vector<std::pair<uint32_t, uint32_t>>& words)
{
    std::ostringstream out;
    char line[100];
    out << ">>>> KAV5A K5x Vessari Assembler Rev 1.22\n>>>> Sun Dec 13 04:11:52 2026\n>>>> File " << name
        << ".ASM\n>>>>\n>>>>\n>>>> PASS 1 Complete\n>>>> Errors: 0  Warnings: 0\n>>>>\n";
    std::snprintf(line, sizeof line, "0x00809802 directive          .start  \"%s\",0x%x\n", section.c_str(), start);
    out << line << "0x00809802 directive          .sect   \"" << section << "\"\n";
    for (const auto& [address, word] : words) {
        std::snprintf(line, sizeof line, "0x%08x 0x%08x <word>\n", address, word);
        out << line;
    }
    const uint32_t end = words.back().first + 1;
    std::snprintf(line, sizeof line, "0x%08x directive          .end\n", end);
    out << line << ">>>>\n>>>> PASS 2 Complete\n>>>> Errors: 0  Warnings: 0\n>>>>\n>>>>\n";
    std::snprintf(line, sizeof line, ">>>> entry  0x%08x\n", start);
    out << line << ">>>>\n>>>>        Output section start       end         length\n"
        << ">>>> sect     Default_sect 0x00809802  0x00809802  0x00000000\n";
    std::snprintf(line, sizeof line, ">>>> sect %16s 0x%08x  0x%08x  0x%08x\n", section.c_str(), start, end, end - start);
    out << line << ">>>>\n>>>>\n>>>> END KAV\n";
    return out.str();
}

// A hundred words, one in each 4K page from 0x100000 up; and 30000 words
// in a row from 0x10000.
std::vector<std::pair<uint32_t, uint32_t>> hundred_pages()
{
    std::vector<std::pair<uint32_t, uint32_t>> words;
    for (uint32_t n = 0; n < 100; ++n)
        words.emplace_back(0x100000 + n * 0x1000, 0xA0000000 | n);
    return words;
}

std::vector<std::pair<uint32_t, uint32_t>> thirty_thousand_words()
{
    std::vector<std::pair<uint32_t, uint32_t>> words;
    for (uint32_t n = 0; n < 30000; ++n)
        words.emplace_back(0x10000 + n, n * 7);
    return words;
}

struct EndToEnd : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;

    void SetUp() override
    {
        ASSERT_TRUE(folder.make("e2e_test_"));
        dir = folder.path;
        write_file(dir / "filter.asm", kFilter);
        write_file(dir / "tbl.inc", kTable);
        write_file(dir / "faulty.asm", kFaulty);
    }

    void TearDown() override { folder.remove(); }

    fs::path state(const std::string& kind) const { return dir / (kind + ".state"); }

    // Runs a program in `cwd` (the test's folder when empty) with no keys
    // waiting, on the virtual board `link` (vboard or vboard:k52) whose
    // state lives in the test's folder.
    Outcome run(const fs::path& program, const std::vector<std::string>& args,
                const std::string& link = "vboard", const fs::path& cwd = {})
    {
        const std::string board_state = state(link == "vboard" ? "k51" : "k52").string();
        script_run::Detached how;
        how.env = {{"KAV5_LINK", link}, {"KAV5_VBOARD_STATE", board_state}};
        const Outcome outcome = script_run::run_detached(program, args, cwd.empty() ? dir : cwd, dir / "out", how);
        // Every program's last line ends with a line feed, before the prompt.
        EXPECT_TRUE(outcome.out.empty() || outcome.out.back() == '\n') << program << ": " << outcome.out;
        return outcome;
    }

    Outcome load(const std::vector<std::string>& args, const std::string& link = "vboard")
    {
        return run(kLoader, args, link);
    }

    // Every listed word is in the board's memory; answers the entry the
    // loader put into the saved context and the boot loader's entry.
    void expect_memory_holds(const std::string& kind, const std::map<uint32_t, uint32_t>& words,
                             uint32_t& context_pc, uint32_t& boot_entry)
    {
        vboard_test::SavedBoard saved;
        const vboard::BoardKind k = kind == "k51" ? vboard::BoardKind::K51 : vboard::BoardKind::K52;
        ASSERT_TRUE(saved.open(state(kind).string(), k)) << saved.error;
        const vboard::Board& board = *saved;
        for (const auto& [address, word] : words)
            EXPECT_EQ(vboard::peek(board, address), word) << std::hex << "at 0x" << address;
        context_pc = vboard::peek(board, vboard::kContextAddress + vboard::kCtxPC);
        boot_entry = vboard::boot_done(board) ? vboard::boot_entry(board) : 0;
    }
};

TEST_F(EndToEnd, AssembledProgramReachesTargetMemoryByEveryRoute)
{
    const Outcome assembled = run(kAssembler, {"filter"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    const std::string list = read_file(dir / "FILTER.kav");
    ASSERT_NE(list.find(">>>> Include Open : Tbl.Inc"), std::string::npos) << list;
    ASSERT_NE(list.find(">>>> END KAV"), std::string::npos);
    const std::map<uint32_t, uint32_t> words = listed_words(list);
    ASSERT_EQ(words.size(), 20u); // 9 code words, 11 data words
    EXPECT_EQ(words.at(0x809C00), 0xFF000000u); // 0.5
    EXPECT_EQ(words.at(0x809C0A), 0x809C04u);   // the table's own address
    EXPECT_EQ(words.at(0x809A08), 0x60809A00u); // BR main

    for (const std::string kind : {"k51", "k52"}) {
        SCOPED_TRACE(kind);
        const std::string link = kind == "k51" ? "vboard" : "vboard:k52";
        const std::string k52 = kind == "k51" ? "" : "K52";
        const auto with_kind = [&](std::vector<std::string> args) {
            if (!k52.empty())
                args.push_back(k52);
            return args;
        };
        uint32_t pc = 0;
        uint32_t entry = 0;

        // Through the kernel, named in another letter case than on disk.
        Outcome r = load(with_kind({"Filter"}), link);
        EXPECT_EQ(r.out, "LOADING 'Filter'\nFILE 'Filter' LOADED WITH NO ERROR\n");
        EXPECT_EQ(r.status, 0);
        expect_memory_holds(kind, words, pc, entry);
        EXPECT_EQ(pc, 0x809A00u);

        // Boot-loaded into a fresh board.
        fs::remove(state(kind));
        r = load(with_kind({"filter.KAV", "boot"}), link);
        EXPECT_EQ(r.out, "BOOTLOADING 'filter.KAV'\nFILE 'filter.KAV' BOOTLOADED WITH NO ERROR\n");
        expect_memory_holds(kind, words, pc, entry);
        EXPECT_EQ(entry, 0x809A00u);

        // Converted, then the image booted into a fresh board.
        fs::remove(state(kind));
        r = load(with_kind({"filter", "FILE2HEX", "BOOT"}), link);
        EXPECT_EQ(r.out, "BOOTLOADING 'FILTER.hex'\nFILE 'FILTER.hex' BOOTLOADED WITH NO ERROR\n");
        expect_memory_holds(kind, words, pc, entry);
        EXPECT_EQ(entry, 0x809A00u);

        // The image loaded through the kernel (the smart load).
        fs::remove(state(kind));
        r = load(with_kind({"filter.hex"}), link);
        EXPECT_EQ(r.out, "LOADING 'filter.hex'\nFILE 'filter.hex' LOADED WITH NO ERROR\n");
        expect_memory_holds(kind, words, pc, entry);
        EXPECT_EQ(pc, 0x809A00u);

        // An image is made for one board kind only.
        const std::string other = kind == "k51" ? "vboard:k52" : "vboard";
        std::vector<std::string> args{"filter.hex", "boot"};
        if (k52.empty())
            args.push_back("K52");
        r = load(args, other);
        EXPECT_EQ(r.out, "BOOTLOADING 'filter.hex'\n\nCan not open file\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A COFF file made by KAV2COFF holds every section of the list file, the
// empty ones too. Its images, made by the debugger's COFF2HEX and by
// kav5load's FILE2HEX alike, carry every section that holds words: the
// image loaded by the debugger over a filled memory, the image booted and
// the COFF file booted each put every word of the program in place.
TEST_F(EndToEnd, ImagesOfCoffFilesCarryEverySection)
{
    for (const SectionsCase& c : kSectionsCases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "p.asm", c.source);
        const Outcome assembled = run(kAssembler, {"p"});
        ASSERT_EQ(assembled.status, 0) << assembled.out;
        const std::map<uint32_t, uint32_t> words = listed_words(read_file(dir / "P.kav"));
        ASSERT_GE(words.size(), 4u);
        for (const auto& [address, word] : words)
            ASSERT_NE(word, 0x5555u) << "the fill would hide a missing word";

        fs::remove(state("k51"));
        script_run::Options o;
        o.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state("k51").string()}};
        const std::string keys =
            "Esc\n"
            "text KAV2COFF P\nEnter\n"
            "text COFF2HEX P.out\nEnter\n"
            "text MM 0x809800,0x400,0x5555\nEnter\n"
            "text LOAD P.hex\nEnter\n"
            "x\n"
            "text QUIT\nEnter\n";
        const script_run::Result debugged = script_run::run(kDebugger, {}, keys, dir, o);
        ASSERT_EQ(debugged.status, 0) << debugged.err;
        // The load went through: an image holds no symbols, which LOAD then
        // says, and that message takes the next key.
        const script_run::Frame* loaded = nullptr;
        for (const script_run::Frame& f : debugged.frames)
            if (!loaded && f.header == "=== key x (line 10)")
                loaded = &f;
        ASSERT_NE(loaded, nullptr) << debugged.screen;
        EXPECT_TRUE(loaded->shows("No symbols loaded : Not a COFF/KAV file")) << loaded->text();
        uint32_t pc = 0;
        uint32_t entry = 0;
        expect_memory_holds("k51", words, pc, entry);
        EXPECT_EQ(pc, c.entry);

        const auto image = platform::dos_find((dir / "P.hex").string());
        ASSERT_TRUE(image);
        const std::string debugger_image = read_file(*image);
        EXPECT_EQ(debugger_image.find("0x00000000  Section Size"), std::string::npos) << debugger_image;
        Outcome r = load({"P.out", "FILE2HEX", "NOLOAD"});
        EXPECT_EQ(r.out, "\n>>>> NOLOAD P.hex\n");
        EXPECT_EQ(read_file(*image), debugger_image);

        fs::remove(state("k51"));
        r = load({"P.hex", "BOOT"});
        EXPECT_EQ(r.out, "BOOTLOADING 'P.hex'\nFILE 'P.hex' BOOTLOADED WITH NO ERROR\n");
        expect_memory_holds("k51", words, pc, entry);
        EXPECT_EQ(entry, c.entry);

        fs::remove(state("k51"));
        r = load({"P.out", "BOOT"});
        EXPECT_EQ(r.out, "BOOTLOADING 'P.out'\nFILE 'P.out' BOOTLOADED WITH NO ERROR\n");
        expect_memory_holds("k51", words, pc, entry);
        EXPECT_EQ(entry, c.entry);
    }

    // The last image as such images were once made: a block of size 0 for
    // the empty section before the others. Its blocks end before its words,
    // so it is damaged: neither loaded nor booted, and said so.
    std::string damaged = read_file(*platform::dos_find((dir / "P.hex").string()));
    damaged.insert(damaged.find("  Section Size") - 10, // the line of the first block's size
                   "0x00000000  Section Size\n0x00809980  Start Address '  unused'\n");
    write_file(dir / "D.hex", damaged);
    fs::remove(state("k51"));
    Outcome r = load({"D.hex"});
    EXPECT_EQ(r.out, "LOADING 'D.hex'\n\nCan not open file\n");
    EXPECT_EQ(r.status, 1);
    {
        vboard_test::SavedBoard saved;
        ASSERT_TRUE(saved.open(state("k51").string())) << saved.error;
        EXPECT_EQ(vboard::peek(*saved, 0x809900), 0u); // nothing of it was sent
    }
    r = load({"D.hex", "BOOT"});
    EXPECT_EQ(r.out, "BOOTLOADING 'D.hex'\n\nCan not open file\n");
    EXPECT_EQ(r.status, 1);
}

// A board of the other kind than the switches say: the start-up says so
// in words and fails, the board's boot loader takes nothing, and the load
// ends with the start-up's reason.
TEST_F(EndToEnd, LoadOntoABoardOfTheOtherKindSaysWhy)
{
    ASSERT_EQ(run(kAssembler, {"filter"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string link;
        std::string kind;
        std::string said;
    } cases[] = {
        {{"filter"}, "vboard:k52", "k52", // the K52 switch forgotten
         "the virtual board is a K52; without the K52 switch it needs KAV5_LINK=vboard"},
        {{"filter", "K52"}, "vboard", "k51", // given for a K51 board
         "the virtual board is a K51; the K52 switch needs KAV5_LINK=vboard:k52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const Outcome r = load(c.args, c.link);
        EXPECT_EQ(r.out, c.said + "\nLOADING 'filter'\n\n" + c.said + "\n");
        EXPECT_EQ(r.status, 1);
        vboard_test::SavedBoard saved;
        const vboard::BoardKind k = c.kind == "k51" ? vboard::BoardKind::K51 : vboard::BoardKind::K52;
        ASSERT_TRUE(saved.open(state(c.kind).string(), k)) << saved.error;
        EXPECT_FALSE(saved->kernel_running);
        EXPECT_EQ(vboard::peek(*saved, 0x809A00), 0u);
    }
}

// The loader copied away from its kernel file: a fresh board cannot be
// started and the load says why; a board whose kernel is still resident
// from an earlier run takes the load all the same.
TEST_F(EndToEnd, LoaderWithoutItsKernelFile)
{
    ASSERT_EQ(run(kAssembler, {"filter"}).status, 0);
    fs::create_directory(dir / "bin");
    const fs::path alone = dir / "bin" / "kav5load";
    fs::copy_file(kLoader, alone);

    Outcome r = run(alone, {"filter"});
    EXPECT_NE(r.out.find("K5X.KAV was not found in the current directory or startup path"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("LOADED WITH NO ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);

    ASSERT_EQ(load({"filter"}).status, 0); // boots the kernel
    r = run(alone, {"filter"});
    EXPECT_NE(r.out.find("FILE 'filter' LOADED WITH NO ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

// The kernel beside a program in a folder deeper than any name a user may
// type: the program's own folder is taken whole.
TEST_F(EndToEnd, KernelFoundBesideTheProgramInADeepFolder)
{
    ASSERT_EQ(run(kAssembler, {"filter"}).status, 0);
    const fs::path deep = dir / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    ASSERT_GT((deep / "K5X.KAV").string().size(), common::FILE_NAME_MAX);
    fs::copy_file(kLoader, deep / "kav5load");
    fs::copy_file(kLoader.parent_path() / "K5X.KAV", deep / "K5X.KAV");

    const Outcome r = run(deep / "kav5load", {"filter"});
    EXPECT_NE(r.out.find("FILE 'filter' LOADED WITH NO ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("File name is too long"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

// A folder is no source: named as the program or as an included file, it
// cannot be opened, and the assembly ends on that, never with a program
// assembled from nothing.
TEST_F(EndToEnd, FolderForASourceCannotBeOpened)
{
    fs::create_directory(dir / "folder.asm");
    Outcome r = run(kAssembler, {"folder"});
    EXPECT_EQ(r.status, 1);
    std::string list = read_file(dir / "FOLDER.kav");
    EXPECT_NE(list.find("  Can not open FOLDER.ASM >>  FATAL ERROR has occured"), std::string::npos) << list;
    EXPECT_EQ(list.find(">>>> END KAV"), std::string::npos);

    fs::create_directory(dir / "parts.inc");
    write_file(dir / "withdir.asm", "        .include \"parts.inc\"\n        NOP\n");
    r = run(kAssembler, {"withdir"});
    EXPECT_EQ(r.status, 1);
    list = read_file(dir / "WITHDIR.kav");
    EXPECT_NE(list.find("  Can not open parts.inc >>  FATAL ERROR has occured"), std::string::npos) << list;
    EXPECT_EQ(list.find(">>>> END KAV"), std::string::npos);
}

TEST_F(EndToEnd, ProgramInAFolderWithADotInItsName)
{
    fs::create_directory(dir / "v1.2");
    fs::rename(dir / "filter.asm", dir / "v1.2" / "Filter.Asm");
    const Outcome assembled = run(kAssembler, {"v1.2/filter"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    ASSERT_TRUE(fs::exists(dir / "v1.2" / "FILTER.kav"));

    Outcome r = load({"V1.2/filter", "file2hex", "noload"});
    EXPECT_EQ(r.out, "\n>>>> NOLOAD v1.2/FILTER.hex\n"); // the image as written
    EXPECT_TRUE(fs::exists(dir / "v1.2" / "FILTER.hex"));
    r = load({"v1.2/filter.hex", "boot"});
    EXPECT_EQ(r.out, "BOOTLOADING 'v1.2/filter.hex'\nFILE 'v1.2/filter.hex' BOOTLOADED WITH NO ERROR\n");
    uint32_t pc = 0;
    uint32_t entry = 0;
    expect_memory_holds("k51", listed_words(read_file(dir / "v1.2" / "FILTER.kav")), pc, entry);
    EXPECT_EQ(entry, 0x809A00u);
}

TEST_F(EndToEnd, WhatAUserGetsWrongEndsWithAMessage)
{
    // A source with errors: the list file keeps the messages but no
    // summary, and the loader refuses it without touching the memory.
    const Outcome assembled = run(kAssembler, {"faulty"});
    EXPECT_EQ(assembled.status, 1);
    const std::string list = read_file(dir / "FAULTY.kav");
    EXPECT_NE(list.find("line 4: ERROR 1  WARNING 0\n>>>>  Unknown opcode"), std::string::npos) << list;
    EXPECT_EQ(list.find(">>>> END KAV"), std::string::npos);

    // A list file cut short in its body, as by a full disk.
    run(kAssembler, {"filter"});
    const std::string whole = read_file(dir / "FILTER.kav");
    write_file(dir / "cut.kav", whole.substr(0, whole.find("0x00809a05")));

    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"faulty"}, "LOADING 'faulty'\n\nKAV5A file format error\n"},
        {{"faulty", "boot"}, "BOOTLOADING 'faulty'\n\nKAV5A file format error\n"},
        {{"cut.kav"}, "LOADING 'cut.kav'\n\nKAV5A file format error\n"},
        {{"cut.kav", "FILE2HEX"}, "\n>>>> FILE2HEX conversion error for cut.kav\nKAV5A file format error\n"},
        {{"nothere.kav", "boot"}, "BOOTLOADING 'nothere.kav'\n\nFile not found\n"},
        {{"nothere.hex"}, "LOADING 'nothere.hex'\n\nFile not found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome r = load(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(fs::exists(dir / "CUT.hex")); // no half-written image
    EXPECT_FALSE(fs::exists(dir / "cut.HEX"));

    vboard_test::SavedBoard saved;
    ASSERT_TRUE(saved.open(state("k51").string())) << saved.error;
    EXPECT_EQ(vboard::peek(*saved, 0x809A00), 0u);
}

// External memory keeps every word loaded into it, however many pages the
// board had taken before.
TEST_F(EndToEnd, EveryLoadedWordIsKeptInExternalMemory)
{
    const auto pages = hundred_pages();
    const auto row = thirty_thousand_words();
    write_file(dir / "P100.KAV", list_file("P100", "pages", 0x100000, pages));
    write_file(dir / "W30K.KAV", list_file("W30K", "words", 0x10000, row));
    for (const char* name : {"P100", "W30K"}) {
        const Outcome r = load({name});
        EXPECT_EQ(r.out, std::string("LOADING '") + name + "'\nFILE '" + name + "' LOADED WITH NO ERROR\n");
        EXPECT_EQ(r.status, 0);
    }
    vboard_test::SavedBoard saved;
    ASSERT_TRUE(saved.open(state("k51").string())) << saved.error;
    for (const auto& [address, word] : pages)
        ASSERT_EQ(vboard::peek(*saved, address), word) << std::hex << address;
    for (const auto& [address, word] : row)
        ASSERT_EQ(vboard::peek(*saved, address), word) << std::hex << address;
}

// A state file on a full disk: the program ends with a message and a failing
// status, never by a signal; and a load whose words the board cannot keep
// fails with the board's message and the link's error.
TEST_F(EndToEnd, FullDiskEndsTheLoadWithAMessage)
{
    write_file(dir / "P100.KAV", list_file("P100", "pages", 0x100000, hundred_pages()));
    const fs::path disk = dir / "disk";
    const fs::path state_file = disk / "state";
    for (const full_disk::Way way : {full_disk::Way::Tmpfs, full_disk::Way::FileSizeLimit}) {
        SCOPED_TRACE(full_disk::name(way));
        for (const std::size_t room : {std::size_t{64 * 1024}, vboard::state_file_size(50)}) {
            fs::create_directory(disk);
            std::optional<full_disk::SmallDisk> small;
            if (way == full_disk::Way::Tmpfs && small.emplace(disk, room).path.empty()) {
                std::cout << "[ SKIPPED  ] on a " << full_disk::name(way) << ": " << small->why << "\n";
                fs::remove_all(disk);
                break;
            }
            script_run::Options options;
            options.env = {{"KAV5_LINK", "vboard"}, {"KAV5_VBOARD_STATE", state_file.string()}};
            const pid_t pid = script_run::start(kLoader, {"P100"}, "", dir, options, [&] {
                if (way == full_disk::Way::FileSizeLimit)
                    full_disk::limit_file_size(room);
            });
            const script_run::Result r = script_run::finish(pid, dir);
            small.reset();
            fs::remove_all(disk);
            EXPECT_EQ(r.status, 1) << r.err;
            const std::string file = "Virtual board state file " + state_file.string() + ": ";
            const std::string error = full_disk::error_text(way) + "\n";
            if (room < vboard::state_file_size(0)) {
                EXPECT_EQ(r.err, file + error);
                continue;
            }
            // One of the hundred pages (the probe of a fresh board takes a
            // page of its own on the way).
            const std::string said = file + "cannot keep the word written at 0x13";
            EXPECT_EQ(r.err.substr(0, said.size()), said) << r.err;
            EXPECT_TRUE(r.err.ends_with("000: " + error)) << r.err;
            EXPECT_NE(r.screen.find("Host I/O xmit error"), std::string::npos) << r.screen;
        }
    }
}

} // namespace
