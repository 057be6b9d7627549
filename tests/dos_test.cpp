// DOS name matching: case-blind lookup per component, both separators,
// creation keeping the given case, and the small host queries.
#include "platform/dos.h"
#include "platform/program_end.h"

#include "file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

using test_files::read_file;

namespace {

struct DosTest : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        root = test_files::make_temp_folder("kav5-dos-");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "Sub" / "deeper");
        touch("prog.kav", "kav");
        touch("Sub/Mixed.Out", "coff");
        touch("Sub/deeper/x.hex", "hex");
    }
    void TearDown() override { fs::remove_all(root); }
    void touch(const std::string& rel, const std::string& text)
    {
        std::ofstream(root / rel) << text;
    }
    std::string at(const std::string& rel) const { return (root / rel).string(); }
};

// A name given, the file dos_find finds for it ("" for none), and the name
// upper-cased as DOS showed it, which finds that same file.
struct NameCase {
    std::string given, found, upper;
};

// Checks every case from inside `folder`, then goes back.
void expect_names(const fs::path& folder, const std::vector<NameCase>& cases)
{
    const fs::path old = fs::current_path();
    fs::current_path(folder);
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(dos_find(c.given).value_or(""), c.found);
        EXPECT_EQ(dos_exists(c.given), !c.found.empty());
        EXPECT_EQ(dos_upper_name(c.given), c.upper);
        EXPECT_EQ(dos_find(dos_upper_name(c.given)).value_or(""), c.found);
    }
    fs::current_path(old);
}

} // namespace

TEST_F(DosTest, FindsExistingNamesWhateverTheirCase)
{
    struct Case { std::string asked, found; } cases[] = {
        {"prog.kav", "prog.kav"},
        {"PROG.KAV", "prog.kav"},
        {"SUB/MIXED.OUT", "Sub/Mixed.Out"},
        {"sub\\mixed.out", "Sub/Mixed.Out"},
        {"SUB\\DEEPER/X.HEX", "Sub/deeper/x.hex"},
    };
    for (const auto& c : cases) {
        auto hit = dos_find(at(c.asked));
        ASSERT_TRUE(hit) << c.asked;
        EXPECT_EQ(fs::path(*hit), root / c.found) << c.asked;
        EXPECT_TRUE(dos_exists(at(c.asked))) << c.asked;
    }
    // The whole path upper-cased, as the loader does, still resolves.
    std::string upper = at("prog.kav");
    for (char& ch : upper) ch = char(std::toupper((unsigned char)ch));
    if (!fs::exists(upper)) {
        ASSERT_TRUE(dos_find(upper));
        EXPECT_EQ(fs::path(*dos_find(upper)), root / "prog.kav");
    }
}

TEST_F(DosTest, MissingNamesAndDirectoriesAreNotFiles)
{
    EXPECT_FALSE(dos_find(at("prog.out")));
    EXPECT_FALSE(dos_find(at("nodir/prog.kav")));
    EXPECT_FALSE(dos_exists(at("Sub")));      // a directory is no file
    EXPECT_FALSE(dos_find(""));
    EXPECT_FALSE(dos_fopen(at("none.kav"), "r"));
}

// Reading opens regular files only: a folder, a device or a FIFO is no file
// and must not block the reader (a FIFO without a writer would).
TEST_F(DosTest, OnlyRegularFilesOpenForReading)
{
    ASSERT_EQ(::mkfifo(at("pipe.asm").c_str(), 0600), 0);
    for (const std::string& name : {at("Sub"), at("PIPE.ASM"), std::string("/dev/null"), std::string("/dev/zero")})
        EXPECT_FALSE(dos_fopen(name, "rb")) << name;
    File f = dos_fopen(at("PROG.KAV"), "r");
    ASSERT_TRUE(f);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, f.get()), 3u);  // reads block again
    EXPECT_STREQ(text, "kav");
}

TEST_F(DosTest, ExactCaseWinsOverOtherVariants)
{
    touch("PROG.KAV", "upper");
    EXPECT_EQ(read_file(*dos_find(at("PROG.KAV"))), "upper");
    EXPECT_EQ(read_file(*dos_find(at("prog.kav"))), "kav");
    // A variant in neither exact case: the one that keeps the case given
    // furthest from the left.
    EXPECT_EQ(read_file(*dos_find(at("Prog.Kav"))), "upper");
}

// Case twins: "sub/prog.kav" beside "SUB/PROG.KAV", and "prog.kav" beside
// "PROG.KAV" in one folder. The name as given is found first, part by part,
// and the name the loader upper-cases still finds that file.
TEST_F(DosTest, TheNameAsGivenWinsOverItsCaseTwins)
{
    fs::create_directories(root / "twins" / "sub");
    fs::create_directories(root / "twins" / "SUB");
    fs::create_directories(root / "twins" / "pair");
    fs::create_directories(root / "twins" / "empty");
    fs::create_directories(root / "twins" / "EMPTY");
    touch("twins/sub/prog.kav", "sub");
    touch("twins/SUB/PROG.KAV", "SUB");
    touch("twins/pair/prog.kav", "lower");
    touch("twins/pair/PROG.KAV", "upper");
    touch("twins/empty/prog.kav", "empty");
    const std::vector<NameCase> cases = {
        {"sub/prog.kav", "sub/prog.kav", "sub/PROG.KAV"},
        {"SUB/PROG.KAV", "SUB/PROG.KAV", "SUB/PROG.KAV"},
        {"sub\\prog.kav", "sub/prog.kav", "sub\\PROG.KAV"},
        {"Sub/Prog.Kav", "SUB/PROG.KAV", "SUB/PROG.KAV"}, // neither exact: "S" and "P" as given
        {"pair/prog.kav", "pair/prog.kav", "PAIR/prog.kav"},
        {"pair/PROG.KAV", "pair/PROG.KAV", "PAIR/PROG.KAV"},
        {"empty/prog.kav", "empty/prog.kav", "empty/PROG.KAV"}, // the folder as typed, not its empty twin
        {"./pair/../sub/prog.kav", "./pair/../sub/prog.kav", "./PAIR/../sub/PROG.KAV"},
        {"sub/new.hex", "", "sub/NEW.HEX"},
        {"nodir/prog.kav", "", "NODIR/PROG.KAV"},
    };
    expect_names(root / "twins", cases);
    // Outputs go into the folder typed; the file keeps the case given.
    const fs::path old = fs::current_path();
    fs::current_path(root / "twins");
    EXPECT_EQ(dos_output_path(dos_upper_name("sub/out.hex")), "sub/OUT.HEX");
    EXPECT_EQ(dos_output_path(dos_upper_name("SUB/out.hex")), "SUB/OUT.HEX");
    EXPECT_EQ(dos_output_path("empty/OUT.hex"), "empty/OUT.hex");
    fs::current_path(old);
    // Absolute names resolve part by part from the root alike.
    EXPECT_EQ(dos_find(at("twins/sub/prog.kav")).value_or(""), at("twins/sub/prog.kav"));
    EXPECT_EQ(read_file(dos_find(dos_upper_name(at("twins/sub/prog.kav"))).value_or("")), "sub");
}

// A file and a folder whose names differ in case never stand for each
// other: a folder part matches folders, the file read matches files. Among
// several of the right kind the case typed decides, from the left, so that
// a stem typed and an extension added ("prog" + ".KAV") find the stem's
// file.
TEST_F(DosTest, FoldersAndFilesMatchOnlyTheirOwnKind)
{
    fs::create_directories(root / "v" / "PROG.KAV");
    touch("v/prog.kav", "file");
    fs::create_directories(root / "u" / "SUB");
    touch("u/sub", "a file named sub");
    touch("u/SUB/prog.kav", "in the folder");
    fs::create_directories(root / "t");
    touch("t/prog.kav", "lower");
    touch("t/PROG.KAV", "upper");
    touch("t/a.kav", "lower a");
    touch("t/A.KAV", "upper a");
    const std::vector<NameCase> cases = {
        {"v/Prog.kav", "v/prog.kav", "V/PROG.KAV"},
        {"v/prog.KAV", "v/prog.kav", "V/PROG.KAV"},
        {"v/PROG.KAV", "v/prog.kav", "V/PROG.KAV"}, // the folder of that very name is no file
        {"u/sub/prog.kav", "u/SUB/prog.kav", "U/SUB/PROG.KAV"},
        {"u/sub", "u/sub", "U/SUB"},
        {"t/prog.KAV", "t/prog.kav", "T/prog.KAV"},
        {"t/a.KAV", "t/a.kav", "T/a.KAV"},
        {"t/A.kav", "t/A.KAV", "T/A.KAV"},
        {"t/Prog.kav", "t/PROG.KAV", "T/PROG.KAV"},
        {"v/PROG.KAV/x", "", "V/PROG.KAV/X"},
    };
    expect_names(root, cases);
    const fs::path old = fs::current_path();
    fs::current_path(root);
    EXPECT_TRUE(dos_fopen("v/PROG.KAV", "r"));
    fs::current_path(old);
}

// Where an output goes: the name given when anything but a folder holds
// it; the one file (or link to a file) of that name in another case, which
// is that file as on DOS; and beside two or more twins the name given
// again, so that none of them is replaced. A folder twin, a link to a
// folder or a dangling link is no file to replace; a folder of the very
// name leaves the name to its file twin, as reading finds that twin.
TEST_F(DosTest, OutputsTakeTheNameOrItsOnlyCaseTwin)
{
    fs::create_directories(root / "o" / "dir.hex");
    fs::create_directories(root / "o" / "DIR2.HEX");
    fs::create_directories(root / "o" / "images");
    fs::create_directory_symlink("images", root / "o" / "flink.HEX");
    fs::create_symlink("nowhere", root / "o" / "gone.hex");
    fs::create_directories(root / "o" / "PAIR.hex");
    touch("o/pair.hex", "");
    touch("o/one.hex", "");
    touch("o/two.hex", "");
    touch("o/TWO.HEX", "");
    touch("o/exact.hex", "");
    touch("o/EXACT.HEX", "");
    touch("o/beside.hex", "");
    fs::create_symlink(root / "o" / "one.hex", root / "o" / "link.hex");
    const struct Case {
        std::string given, path;
    } cases[] = {
        {"o/NEW.hex", "o/NEW.hex"},
        {"o/ONE.hex", "o/one.hex"},
        {"o/LINK.HEX", "o/link.hex"},
        {"o/Two.hex", "o/Two.hex"},
        {"o/EXACT.HEX", "o/EXACT.HEX"},
        {"o/Dir.hex", "o/Dir.hex"},
        {"o/DIR2.HEX", "o/DIR2.HEX"}, // held by a folder: the output is refused there
        {"O/Beside.HEX", "o/beside.hex"},
        {"nodir/x.hex", "nodir/x.hex"},
        {"o/FLINK.hex", "o/FLINK.hex"}, // a link to a folder is as a folder
        {"o/GONE.HEX", "o/GONE.HEX"}, // a dangling link is no twin
        {"o/gone.hex", "o/gone.hex"}, // but the name's own
        {"o/PAIR.hex", "o/pair.hex"}, // where reading finds it
    };
    const fs::path old = fs::current_path();
    fs::current_path(root);
    for (const Case& c : cases)
        EXPECT_EQ(dos_output_path(c.given), c.path) << c.given;
    EXPECT_EQ(dos_find("o/PAIR.hex").value_or(""), "o/pair.hex");
    fs::current_path(old);
}

TEST_F(DosTest, RelativeNamesResolveFromTheCurrentDirectory)
{
    fs::path old = fs::current_path();
    fs::current_path(root);
    EXPECT_EQ(dos_find("PROG.KAV").value_or(""), "prog.kav");
    EXPECT_EQ(dos_find("./sub/../PROG.KAV").value_or(""), "./Sub/../prog.kav");
    EXPECT_EQ(dos_output_path("DASMFILE.FIL"), "DASMFILE.FIL");
    fs::current_path(old);
}

TEST(DosHost, ProgramDirAndComspec)
{
    std::string dir = dos_program_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::is_directory(dir));

    std::string saved_comspec = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
    std::string saved_shell = std::getenv("SHELL") ? std::getenv("SHELL") : "";
    ::setenv("COMSPEC", "/bin/custom", 1);
    EXPECT_EQ(dos_comspec(), "/bin/custom");
    ::unsetenv("COMSPEC");
    ::setenv("SHELL", "/bin/bash", 1);
    EXPECT_EQ(dos_comspec(), "/bin/bash");
    ::unsetenv("SHELL");
    EXPECT_EQ(dos_comspec(), "/bin/sh");
    if (!saved_comspec.empty()) ::setenv("COMSPEC", saved_comspec.c_str(), 1);
    if (!saved_shell.empty()) ::setenv("SHELL", saved_shell.c_str(), 1);
    EXPECT_GT(dos_free_memory(), 0u);
}

// A program ended from deep inside unwinds to run_program with its status,
// running the destructors on the way; a body that returns gives its own.
TEST(ProgramEnd, UnwindsToMainWithTheStatus)
{
    bool unwound = false;
    struct Guard {
        bool* flag;
        ~Guard() { *flag = true; }
    };
    const int status = platform::run_program([&] {
        Guard guard{&unwound};
        platform::end_program(3);
        return 0;
    });
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(unwound);
    EXPECT_EQ(platform::run_program([] { return 7; }), 7);
}
