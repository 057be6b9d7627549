// Temporary names and their writers: a name made for an output reads back
// as that output's and this process's; only a name of exactly that form
// with a number that can be a process id is read as a temporary; and a
// process is gone once it has ended, collected or not.
#include "platform/processes.h"
#include "platform/temporaries.h"

#include "support/processes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

using platform::process_gone;
using platform::temporary_owner;

namespace {

long kernel_pid_max()
{
    long value = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> value;
    return value;
}

TEST(TemporaryNames, AMadeNameReadsBackAsItsOutputsAndWriters)
{
    for (const std::string path : {"T.hex", "dir/PROG.kav", "/a.b/.x.kav5-temp.1.abcdef"}) {
        SCOPED_TRACE(path);
        const std::string name = platform::temporary_name(path);
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const std::string base = path.substr(folder.size());
        ASSERT_EQ(name.compare(0, folder.size() + base.size() + 1, folder + "." + base), 0) << name;
        const auto owner = temporary_owner(name.substr(folder.size()));
        ASSERT_TRUE(owner) << name;
        EXPECT_EQ(owner->output, base);
        EXPECT_EQ(owner->writer, long{::getpid()});
    }
    EXPECT_NE(platform::temporary_name("T.hex"), platform::temporary_name("T.hex"));
}

// A user's file is never taken for a temporary: only the exact form, and a
// number below the kernel's pid_max with no leading zero, are read.
TEST(TemporaryNames, OnlyTheExactFormWithAPossibleProcessIdIsRead)
{
    const long limit = kernel_pid_max();
    ASSERT_GT(limit, 1);
    const std::string top = std::to_string(limit - 1);
    struct Case {
        std::string name;
        long writer; // 0: not a temporary
    };
    const Case cases[] = {
        {".T.hex.kav5-temp.1.0a1b2c", 1},
        {".T.hex.kav5-temp." + top + ".ffffff", limit - 1},
        {".T.hex.kav5-temp." + std::to_string(limit) + ".0a1b2c", 0},
        {".T.hex.kav5-temp.4194304.0a1b2c", 0}, // the largest pid_max there is
        {".T.hex.kav5-temp.20240105.0a1b2c", 0},
        {".T.hex.kav5-temp.0.0a1b2c", 0},
        {".T.hex.kav5-temp.012.0a1b2c", 0},
        {".T.hex.kav5-temp.+12.0a1b2c", 0},
        {".T.hex.kav5-temp.-12.0a1b2c", 0},
        {".T.hex.kav5-temp..0a1b2c", 0},
        {".T.hex.kav5-temp.12.0A1B2C", 0},
        {".T.hex.kav5-temp.12.0a1b2", 0},
        {".T.hex.kav5-temp.12.0a1b2c3", 0},
        {".T.hex.kav5-temp.12.0a1b2g", 0},
        {".T.hex.kav5-temp.12", 0},
        {"T.hex.kav5-temp.12.0a1b2c", 0}, // not hidden
        {"..kav5-temp.12.0a1b2c", 0},     // no output
        {".T.hex.kav5-tmp.12.0a1b2c", 0}, // not the mark
        {".T.hex.12.0a1b2c", 0},          // no mark: a name a user may choose
        {"board.state.new.12", 0},        // likewise
        {"board.state.new.20240105", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = temporary_owner(c.name);
        EXPECT_EQ(owner ? owner->writer : 0, c.writer);
        EXPECT_EQ(owner ? owner->output : "T.hex", "T.hex");
    }
}

TEST(ProcessGone, OnlyAnEndedProcessIsGone)
{
    const test_processes::LiveProcess live;
    const test_processes::UncollectedProcess uncollected;
    ASSERT_GT(live.pid, 0);
    ASSERT_GT(uncollected.pid, 0);
    EXPECT_TRUE(process_gone(test_processes::ended_process()));
    EXPECT_TRUE(process_gone(uncollected.pid));
    EXPECT_FALSE(process_gone(live.pid));
    EXPECT_FALSE(process_gone(::getpid()));
    EXPECT_FALSE(process_gone(1)); // another user's, when not run as root
    EXPECT_FALSE(process_gone(0));
    EXPECT_FALSE(process_gone(-1));
}

} // namespace
