// Host-time cost of the COFF reader on files of a few MB built to make it
// work hard: 64 sections whose line-number pointers all lead to one table
// of 1,000,000 entries (6 MB), the entries marking a function, marking a
// function named in the string table, or lines of code; and a file of
// 333,000 symbols under 1000 names. Each is read for its symbols
// (SLOAD) and loaded into a virtual board (LOAD); every read must end in
// well under a second, the source-line table being full after 511 rows.
#include "COMMON/coff.h"
#include "COMMON/kernel.h"
#include "COMMON/loadstate.h"
#include "COMMON/symbols.h"
#include "support/coff_fixture.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace coff_fixture;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kEntries = 1000000;
constexpr int kSections = 64;
constexpr int kRounds = 3;

enum class Entries { functions, unnamed_functions, lines };

// A small program whose 64 sections all point at one table of kEntries
// line-number entries.
Bytes shared_line_table(Entries kind)
{
    Program p = sample(1); // 48-byte headers: 32-bit line counts
    if (kind == Entries::unnamed_functions) {
        p.symbols[1].name.clear();
        p.symbols[1].string_offset = 4;
    }
    const uint32_t main = symbol_index(p, kind == Entries::unnamed_functions ? "" : "_main");
    const Line entry = kind == Entries::lines ? Line{"", 0x809900, 1} : Line{"", main, 0};
    p.sections[0].lines.assign(kEntries, entry);
    while (p.sections.size() < kSections)
        p.sections.push_back(Section{"s" + std::to_string(p.sections.size()), 0, 0, false, {}, 0, 0, {}});
    Layout layout;
    Bytes bytes = build(p, &layout);
    const uint32_t table = get_u32(bytes, layout.section_headers + 28);
    for (std::size_t i = 1; i < p.sections.size(); ++i) {
        set_u32(bytes, layout.section_headers + 48 * i + 28, table);
        set_u32(bytes, layout.section_headers + 48 * i + 36, kEntries);
    }
    return bytes;
}

// 333,000 symbol entries: labels under 1000 names that differ only in
// their last characters, so that most are looked up in a table of 1000.
Bytes many_symbols()
{
    Program p = sample();
    p.sections[0].lines.clear();
    p.symbols.clear();
    char name[16];
    for (int i = 0; i < 333000; ++i) {
        std::snprintf(name, sizeof name, "_l%05d", i % 1000);
        p.symbols.push_back(Symbol{name, 0, 0x809900 + i, 1, 0, 6, {}});
    }
    return build(p);
}

void write(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// The best of kRounds reads, in seconds; the result code of the last.
double seconds(const std::string& path, common::TASK task, common::MSGS& rc)
{
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        common::reset_symbols();
        common::reset_coff();
        auto board = vboard::make_board(vboard::BoardKind::K51);
        vboard::start_kernel(*board);
        vboard::use_board(*board);
        common::DEBUG_CTXT = vboard::kContextAddress;
        const auto t0 = Clock::now();
        rc = common::LOADCOFF(path.c_str(), task);
        const std::chrono::duration<double> dt = Clock::now() - t0;
        best = std::min(best, dt.count());
    }
    return best;
}

void report(const char* what, const std::string& path)
{
    for (const common::TASK task : {common::SLOAD, common::LOAD}) {
        common::MSGS rc = common::NO_ERR;
        const double s = seconds(path, task, rc);
        std::printf("%-34s %-5s %8.3f ms  code %3d  rows %3d  %s\n", what, task == common::LOAD ? "LOAD" : "SLOAD",
                    s * 1000, int(rc), common::lastHLL, s < 1.0 ? "under a second" : "OVER A SECOND");
    }
}

} // namespace

int main()
{
    char folder[] = "/tmp/kav5_coff_bench_XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/BENCH.OUT";
    const struct {
        const char* what;
        Entries kind;
    } tables[] = {
        {"1,000,000 function entries", Entries::functions},
        {"1,000,000 unnamed function entries", Entries::unnamed_functions},
        {"1,000,000 line entries", Entries::lines},
    };
    for (const auto& t : tables) {
        write(path, shared_line_table(t.kind));
        report(t.what, path);
    }
    write(path, many_symbols());
    report("333,000 symbols, 1000 names", path);
    std::remove(path.c_str());
    ::rmdir(folder);
    return 0;
}
