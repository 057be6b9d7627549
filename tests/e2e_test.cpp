// End to end as a board user works: DSP sources assembled by kav5a, then
// loaded, booted, converted into HEX images and loaded and booted again by
// kav5load on the virtual board (K51 and K52), each program run as its own
// process; the words in target memory are checked against the code and
// data lines of the list file the assembler wrote.
#include "COMMON/loadfile.h"
#include "vboard/residency.h"
#include "file_text.h"
#include "saved_board.h"
#include "script_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kAssembler = fs::path(KAV_BINARY_DIR) / "assembler" / "kav5a";
const fs::path kLoader = fs::path(KAV_BINARY_DIR) / "KAV5APPS" / "kav5load";

using test_files::read_file;
using test_files::write_file;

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

struct EndToEnd : ::testing::Test {
    fs::path dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/e2e_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        write_file(dir / "filter.asm", kFilter);
        write_file(dir / "tbl.inc", kTable);
        write_file(dir / "faulty.asm", kFaulty);
    }

    void TearDown() override { fs::remove_all(dir); }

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
        EXPECT_EQ(r.out, "BOOTLOADING 'filter.HEX'\nFILE 'filter.HEX' BOOTLOADED WITH NO ERROR\n");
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
    EXPECT_EQ(r.out, "\n>>>> NOLOAD V1.2/filter.HEX\n");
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
        {{"cut.kav", "FILE2HEX"}, "\n>>>> FILE2HEX conversion error for cut.kav\n"},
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

} // namespace
