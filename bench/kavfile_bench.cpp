// Host-time speed of the list file reader on a generated list file of
// 100 000 lines (four sections of data lines and the summary): the format
// check, the section table, and the words of every section passed to the
// sink as a HEX image and as one-word memory writes into the virtual board;
// then LOADKAVA end to end (symbols, image, load and boot on the virtual
// board) and the smart load of the image it wrote, whose blocks of about
// 25 000 words go in pieces.
#include "COMMON/hexfile.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/loadstate.h"
#include "COMMON/symbols.h"
#include "support/temp_folder.h"
#include "vboard/port_backend.h"
#include "vboard/vboard.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kLines = 100000;
constexpr int kSections = 4;
constexpr uint32_t kBase = 0x010000; // external memory
constexpr uint32_t kSectionSpacing = 0x8000;

using Clock = std::chrono::steady_clock;

// Writes the list file; returns its number of lines.
int write_list_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return 0;
    int lines = 0;
    const auto line = [&](const char* fmt, auto... args) {
        std::fprintf(f, fmt, args...);
        ++lines;
    };
    line(">>>> KAV5A K5x Vessari Assembler Rev 1.22\n");
    line(">>>> Sat Dec 12 14:30:00 2026\n");
    line(">>>> File BENCH.ASM\n");
    line(">>>>\n");
    const int summary = 8 + kSections; // entry, headings, separators, end line and the sect lines
    const int body = kLines - lines - summary - 2 * kSections;
    const int words = body / kSections;
    for (int s = 0; s < kSections; ++s) {
        const uint32_t start = kBase + s * kSectionSpacing;
        line("0x00809802 directive          .start  \"s%d\",0x%06x\n", s, start);
        line("0x00809802 directive          .sect   \"s%d\"\n", s);
        for (int w = 0; w < words; ++w)
            line("0x%08x 0x%08x <word>\n", start + w, static_cast<uint32_t>(w) * 0x9E3779B9u);
    }
    while (lines < kLines - summary)
        line("0x00809802 nocode     ; filler\n");
    line(">>>> ENTRY 0x%08x\n", kBase);
    line(">>>>\n");
    line(">>>> Symbol reference table           Type  Addressable\n");
    line(">>>>\n");
    line(">>>>        Output section start       end         length\n");
    for (int s = 0; s < kSections; ++s) {
        const uint32_t start = kBase + s * kSectionSpacing;
        line(">>>> sect %16s 0x%08x  0x%08x  0x%08x\n", ("s" + std::to_string(s)).c_str(), start,
             start + words, words);
    }
    line(">>>>\n");
    line(">>>>\n");
    line(">>>> END KAV\n");
    std::fclose(f);
    return lines;
}

// Passes the words of every section to the sink with the task.
common::MSGS all_sections(const std::string& path, common::TASK task, std::FILE* out)
{
    common::MSGS rc = common::loadsegments(path.c_str());
    for (int s = 0; rc == common::NO_ERR && s < common::last_segment; ++s) {
        std::snprintf(common::section_name, sizeof common::section_name, "%s", common::SEG[s].name);
        rc = common::write_seg_val(path.c_str(), task, out);
    }
    return rc;
}

template <typename F>
void report(const char* what, int lines, F run)
{
    const auto t0 = Clock::now();
    const common::MSGS rc = run();
    const std::chrono::duration<double> dt = Clock::now() - t0;
    if (rc != common::NO_ERR) {
        std::printf("%-34s failed with code %d\n", what, static_cast<int>(rc));
        return;
    }
    std::printf("%-34s %12.0f lines per second\n", what, lines / dt.count());
}

} // namespace

int main()
{
    const test_files::TempFolder folder("kavfile_bench_");
    if (folder.path.empty()) {
        std::perror("kavfile bench: a temporary folder");
        return 1;
    }
    const std::filesystem::path& dir = folder.path;
    const std::string list = (dir / "BENCH.KAV").string();
    const int lines = write_list_file(list);
    std::printf("kavfile bench: a list file of %d lines, %d sections\n", lines, kSections);

    report("format check", lines, [&] { return common::check_kav_file(list.c_str()); });
    report("section table", lines, [&] { return common::loadsegments(list.c_str()); });
    report("section words, dropped (SLOAD)", lines, [&] { return all_sections(list, common::SLOAD, nullptr); });

    std::FILE* image = std::fopen((dir / "BENCH.hex").c_str(), "w");
    report("section words to a HEX image", lines, [&] { return all_sections(list, common::FILE2HEX, image); });
    std::fclose(image);

    auto board = vboard::make_board(vboard::BoardKind::K51);
    vboard::start_kernel(*board);
    vboard::use_board(*board);
    report("section words into the board", lines, [&] { return all_sections(list, common::LOAD, nullptr); });

    report("LOADKAVA symbols (SLOAD)", lines, [&] { return common::LOADKAVA(list.c_str(), common::SLOAD); });
    report("LOADKAVA image (FILE2HEX)", lines, [&] { return common::LOADKAVA(list.c_str(), common::FILE2HEX); });
    report("LOADKAVA into the board (LOAD)", lines, [&] { return common::LOADKAVA(list.c_str(), common::LOAD); });
    report("image smart load (LOADHEX)", lines,
           [&] { return common::Load_Hex_File((dir / "BENCH.hex").c_str(), common::LOADHEX); });

    auto fresh = vboard::make_board(vboard::BoardKind::K51); // no kernel: the boot loader listens
    vboard::use_board(*fresh);
    report("LOADKAVA boot (BOOT)", lines, [&] { return common::LOADKAVA(list.c_str(), common::BOOT); });

    return 0;
}
