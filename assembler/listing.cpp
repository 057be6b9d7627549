// The list file: made whole or not at all, and the lines that KAV5A writes
// into it itself: the header, the two pass lines after each pass, and the
// summary of entry point, symbols and sections that only a run without
// errors gets.
#include "assembler/kav5a.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "COMMON/helptext.h"
#include "COMMON/loadstate.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "platform/dos.h"
#include "platform/dos_output.h"

namespace kav5a {

using namespace common;

namespace {

// The list file being written; the core writes through asmcore::list_file.
platform::OutputFile list_output;
// Kept only for the fatal message that finish_list_file shows when the commit fails.
std::string list_output_name;

// Sets a 64 KiB full buffer for the list file in open_list_file.
constexpr std::size_t LIST_BUFFER = 1 << 16;

// A name right-justified in 16 columns; a longer one whole.
std::string right16(const char* name, std::size_t length)
{
    std::string s(name, length);
    // A 5-character name such as "sect1" gets 11 leading blanks.
    if (s.size() < 16)
        s.insert(0, 16 - s.size(), ' ');
    return s;
}

// Gives "0x" and eight lowercase hex digits, so 0x809802 becomes "0x00809802". The 10 characters
// and the terminator fit in the 16-byte buffer.
std::string hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

char type_char(int numt)
{
    // numt 1 to 5 become the digits '1' to '5', and 7 becomes '6'. Every other value, 6 included,
    // becomes '0'.
    if (numt >= 1 && numt <= 5)
        return static_cast<char>('0' + numt);
    return numt == 7 ? '6' : '0';
}

char addressable_char(int symt)
{
    // symt 1, 2 and 3 become '0', '1' and '2'; any other value becomes '?'.
    switch (symt) {
    case 1:
        return '0';
    case 2:
        return '1';
    case 3:
        return '2';
    default:
        return '?';
    }
}

std::string section_name(const segments& row)
{
    return std::string(row.name, strnlen(row.name, sizeof row.name));
}

void write_symbols()
{
    List_Print(">>>>\n>>>> Symbol reference table           Type  Addressable\n");
    for (int i = 0; i < last_ref; ++i) {
        const XREF_TABLE& s = SYM[i];
        // Skips rows with no name pointer or an empty name, so .define names emptied by
        // clear_defines are not listed. Rows with symt 0 are skipped too.
        if (!s.sptr || !s.sptr[0] || s.symt == 0)
            continue;
        const std::string line = ">>>> ref " + right16(s.sptr, std::strlen(s.sptr)) + " " +
                                 hex8(static_cast<std::uint32_t>(s.value)) + "  " + type_char(s.numt) +
                                 "     " + addressable_char(s.symt) + "\n";
        List_Print(line.c_str());
    }
}

void write_sections()
{
    List_Print(">>>>\n>>>>        Output section start       end         length\n");
    for (int i = 0; i < last_segment; ++i) {
        segments& row = SEG[i];
        // The length is recomputed here as offs minus start in unsigned arithmetic, so a section
        // that wrapped past 32 bits still shows its word count. For example, start 0xFFFFFFFE and
        // offs 0x00000001 give 3.
        row.length = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.offs) - static_cast<std::uint32_t>(row.start));
        const std::string name = section_name(row);
        const std::string line = ">>>> sect " + right16(name.c_str(), name.size()) + " " +
                                 hex8(static_cast<std::uint32_t>(row.start)) + "  " +
                                 hex8(static_cast<std::uint32_t>(row.offs)) + "  " +
                                 hex8(static_cast<std::uint32_t>(row.length)) + "\n";
        List_Print(line.c_str());
    }
    List_Print(">>>>\n");
}

void write_overlaps()
{
    // Each pair is tested once, with j always after i. The later row's name is printed first,
    // right-justified.
    for (int i = 0; i < last_segment; ++i)
        for (int j = i + 1; j < last_segment; ++j) {
            if (!sect_overlap(i, j))
                continue;
            const std::string later = section_name(SEG[j]);
            const std::string line = ">>>> over " + right16(later.c_str(), later.size()) +
                                     " <=overlays=> " + section_name(SEG[i]) + "\n";
            List_Print(line.c_str());
        }
}

} // namespace

std::string cannot_open_text(const std::string& name)
{
    const std::string why = list_output.reason();
    // Without a system reason the message carries no ": " part.
    const std::string reason = why.empty() ? "" : ": " + why;
    return ">>>> FATAL ERROR: >> CAN NOT OPEN " + name + reason + "\r\n";
}

bool open_list_file(const std::string& name, const std::string& source)
{
    // The file is opened first so that path() is known for the same-file check. When it names the
    // source, discard drops the new file and the source is left untouched.
    if (!list_output.open(name) || platform::dos_same_file(source, list_output.path())) {
        list_output.discard();
        return false;
    }
    list_output_name = name;
    // Must come before anything is written to the stream.
    std::setvbuf(list_output.get(), nullptr, _IOFBF, LIST_BUFFER);
    asmcore::list_file = list_output.get();
    return true;
}

bool finish_list_file()
{
    if (!list_output)
        return true;
    // Cleared before the commit so that the body-line writers, which test list_file for null, stop
    // writing into the committed stream.
    asmcore::list_file = nullptr;
    if (list_output.commit())
        return true;
    // Shown with screen_print because List_Print would no longer reach a list file.
    screen_print(cannot_open_text(list_output_name).c_str());
    return false;
}

void write_header(const std::string& source)
{
    char line[128];
    std::snprintf(line, sizeof line, ">>>> KAV5A K5x Vessari Assembler Rev %2.2f\n",
                  static_cast<double>(KAV5_rev));
    List_Print(line);

    // The fixed 24-character form: weekday, month, day, hh:mm:ss, year.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[64];
    // %e pads a one-digit day with a blank, which keeps the fixed width.
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
    List_Print((std::string(">>>> ") + date + "\n").c_str());

    List_Print((">>>> File " + source + "\n>>>>\n").c_str());
}

void write_pass_lines(int pass)
{
    char text[160];
    std::snprintf(text, sizeof text, ">>>>\n>>>> PASS %d Complete\n", pass);
    List_Print(text);
    std::snprintf(text, sizeof text, ">>>> Errors: %d  Warnings: %d\n>>>>\n", asmcore::err_count,
                  asmcore::warn_count);
    List_Print(text);
}

void write_summary()
{
    // Screen_On and Screen_Restore around the ENTRY line put it on the screen even in quiet mode.
    // Symbols and sections then follow the user's quiet setting.
    Screen_On();
    List_Print((">>>> ENTRY " + hex8(ENTRY) + "\n").c_str());
    Screen_Restore();
    write_symbols();
    write_sections();
    // From here on, the overlap lines and the END line always echo on the screen.
    quiet = 0;
    write_overlaps();
    // Called before the END line so that it waits until Asm_Finish has committed the list file.
    Hold_Screen();
    List_Print(">>>>\n>>>> END KAV\n");
}

} // namespace kav5a
