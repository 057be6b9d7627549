// KAV5A on a generated source of a million lines: both passes and the list
// file, in process with a headless screen; prints lines per second.
#include "assembler/kav5a.h"

#include "platform/console.h"
#include "platform/console_testing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr long SOURCE_LINES = 1000000;

// A mix of what sources hold: instructions of several classes, a parallel
// pair, data, comments, a label now and then.
const char* const kPattern[] = {
    "        LDI     5,R0",
    "        ADDI    R1,R2",
    "        MPYF3   *AR0++,*AR1++,R0",
    "||      ADDF3   R2,R3,R2",
    "; a comment line",
    "        LDF     1.5,R3",
    "        STI     R0,*+AR2(3)",
    "        .word   1,2,0x30",
    "        SUBI3   R1,R2,R3",
    "        NOP                     ; trailing comment",
};

void write_source(const fs::path& path)
{
    std::ofstream out(path);
    out << "        .start  \"code\",0x809800\n        .sect   \"code\"\n";
    long lines = 2;
    for (long i = 0; lines < SOURCE_LINES; ++i) {
        if (i % 100000 == 0)
            out << "L" << i / 100000 << "      NOP\n";
        else
            out << kPattern[i % (sizeof kPattern / sizeof kPattern[0])] << "\n";
        ++lines;
    }
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/kav5a_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    write_source(dir / "BENCH.ASM");
    fs::current_path(dir);
    platform::console_use_headless(50);

    const char* argv[] = {"kav5a", "BENCH", "Q"};
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    const int status = kav5a::run(3, argv);
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Processor time too: on a busy machine the wall clock says little.
    std::printf("kav5a: %ld source lines, two passes, status %d, %.3f s: %.0f lines/s (processor %.3f s: %.0f lines/s)\n",
                SOURCE_LINES, status, seconds, SOURCE_LINES / seconds, cpu, SOURCE_LINES / cpu);
    std::printf("list file: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(dir / "BENCH.kav")));
    fs::current_path("/");
    fs::remove_all(dir);
    return status;
}
