// KAV5A's options with their limits, and the names of the source and the
// list file.
#include "assembler/kav5a.h"

#include "asmcore/disasm.h"
#include "asmcore/reset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kav5a;

namespace {

struct Parsed {
    Options options;
    int quiet, pause, errors, warnings, ldp, ext;
};

Parsed parse(std::vector<const char*> args)
{
    reset_kav5a();
    asmcore::reset_asmcore();
    args.insert(args.begin(), {"kav5a", "prog"});
    Parsed p{};
    p.options = apply_options(static_cast<int>(args.size()), args.data());
    p.quiet = quiet;
    p.pause = pause_at_end;
    p.errors = error_limit;
    p.warnings = warning_limit;
    p.ldp = asmcore::LDP_as_LDI;
    p.ext = asmcore::ext_codes;
    return p;
}

TEST(Kav5aOptions, LettersAnywhereInAnArgument)
{
    const struct {
        std::vector<const char*> args;
        int quiet, pause, errors, warnings, ext;
    } cases[] = {
        {{}, 1, 0, 4, 4, 0},
        {{"E"}, 1, 0, 1, 4, 0},          // no digit gives 0, clamped to 1
        {{"e40"}, 1, 0, 32, 4, 0},
        {{"w200"}, 1, 0, 4, 128, 0},
        {{"E10", "W0x20"}, 1, 0, 10, 32, 1},  // the X of 0x20 is an option letter too
        {{"E010"}, 1, 0, 8, 4, 0},       // base-prefix: octal
        {{"VERBOSE"}, 0, 0, 1, 4, 0},    // its V and its E
        {{"QP"}, 1, 1, 4, 4, 0},
        {{"qv"}, 0, 0, 4, 4, 0},         // V after Q within one argument
        {{"v", "q"}, 1, 0, 4, 4, 0},     // the later argument wins
        {{"x"}, 1, 0, 4, 4, 1},
        {{"W-5"}, 1, 0, 4, 5, 0},        // the number begins at the first digit
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const char* a : c.args)
            trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.options.usage);
        EXPECT_FALSE(p.options.selftest);
        EXPECT_EQ(p.quiet, c.quiet);
        EXPECT_EQ(p.pause, c.pause);
        EXPECT_EQ(p.errors, c.errors);
        EXPECT_EQ(p.warnings, c.warnings);
        EXPECT_EQ(p.ext, c.ext);
    }
}

TEST(Kav5aOptions, UsageAndSelfTest)
{
    EXPECT_TRUE(parse({"HELP"}).options.usage);
    EXPECT_TRUE(parse({"Q", "a?"}).options.usage);
    EXPECT_TRUE(parse({"/h"}).options.usage);
    const Parsed d = parse({"d"});
    EXPECT_TRUE(d.options.selftest);
    EXPECT_EQ(d.ldp, 1);
    EXPECT_EQ(parse({}).ldp, 0);
}

TEST(Kav5aOptions, SourceAndListNames)
{
    const struct {
        const char* argument;
        const char* source;
        const char* list;
    } cases[] = {
        {"prog", "PROG.ASM", "PROG.kav"},
        {"prog.src", "PROG.SRC", "PROG.kav"},
        {"a.b.c", "A.B.C", "A.kav"},
        {"../v1.2/prog", "../V1.2/PROG.ASM", "../V1.2/PROG.kav"},  // a dot in a folder name is no extension
        {"dir\\x", "DIR\\X.ASM", "DIR\\X.kav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::string source = source_name(c.argument);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(list_name(source), c.list);
    }
}

} // namespace
