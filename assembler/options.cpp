// KAV5A's command line: the option letters with their limits, the usage
// text, and the names of the source and of the list file.
#include "assembler/kav5a.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "COMMON/helptext.h"
#include "asmcore/disasm.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace kav5a {

namespace {

std::string upper(std::string s)
{
    // The cast to unsigned char keeps toupper defined for characters with the high bit set.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The number that begins at the first digit after the letter, in
// base-prefix notation; 0 when no digit follows.
int number_after(const std::string& arg, std::size_t letter)
{
    // The search starts after the letter, so "E12" gives 12. A digit further on also counts: in
    // "EW7" both limits become 7.
    const std::size_t digit = arg.find_first_of("0123456789", letter + 1);
    if (digit == std::string::npos)
        return 0;
    // Base 0 follows C prefixes: "E0x10" gives 16 and "E010" gives 8.
    const long long value = std::strtoll(arg.c_str() + digit, nullptr, 0);
    // Clamped into int range before the cast, so a huge number cannot overflow.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Where the file name part of a path begins.
std::size_t base_of(const std::string& path)
{
    // Both slash kinds count as separators, so dots in folder names are ignored.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

Options apply_options(int argc, const char* const* argv)
{
    Options options;
    // argv[1] is the source name, so options start at argv[2]. The letters may be combined in one
    // argument, in any case.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = upper(argv[i]);
        // Returns at once, so arguments after this one are not applied and the limits are not
        // clamped.
        if (arg.find_first_of("?H") != std::string::npos) {
            options.usage = true;
            return options;
        }
        if (arg.find('D') != std::string::npos) {
            asmcore::LDP_as_LDI = 1;
            options.selftest = true;
        }
        if (arg.find('Q') != std::string::npos)
            quiet = 1;
        if (arg.find('X') != std::string::npos)
            asmcore::ext_codes = 1;
        // Tested after Q, so an argument holding both letters ends up verbose.
        if (arg.find('V') != std::string::npos)
            quiet = 0;
        if (arg.find('P') != std::string::npos)
            pause_at_end = 1;
        if (const std::size_t e = arg.find('E'); e != std::string::npos)
            error_limit = number_after(arg, e);
        if (const std::size_t w = arg.find('W'); w != std::string::npos)
            warning_limit = number_after(arg, w);
    }
    // A missing number or 0 gives 1; E99 gives 32, and W500 gives 128.
    error_limit = std::clamp(error_limit, 1, ERROR_LIMIT_MAX);
    warning_limit = std::clamp(warning_limit, 1, WARNING_LIMIT_MAX);
    return options;
}

std::string usage_text()
{
    // snprintf cuts the text to 799 characters.
    char text[800];
    std::snprintf(text, sizeof text,
                  "KAV5A version %2.2f\n------------------\nKAV5A FILE[.ASM] [OPTIONS]\n"
                  "      ? or /H  Display this help menu\n"
                  "      Q        Quiet console update\n"
                  "      V        Verbose console update\n"
                  "      Wxxx     Warning limit xxx (def=5)\n"
                  "      Exxx     Error limit xxx (def=5)\n"
                  "      D        DASM(rand)->ASSM(string) selftest loop\n"
                  "      X        Enable enhanced indirect opcodes for PG-6 support\n"
                  "      P        Pause at end of assembly (hit key to continue)\n"
                  "\nFiles created\n  FILE.KAV      Assembler output - a loadable list file\n",
                  static_cast<double>(common::KAV5_rev));
    return text;
}

void Asm_Usage()
{
    platform::clrscr();
    screen_print(usage_text().c_str());
    Asm_Exit(0);
}

std::string source_name(const char* argument)
{
    std::string name = argument;
    // ".asm" is added only when the file-name part has no dot, so "../src/prog" becomes
    // "../src/prog.asm" before upper-casing.
    if (name.find('.', base_of(name)) == std::string::npos)
        name += ".asm";
    // Upper-cased where that still names the file and folders typed.
    return platform::dos_upper_name(name);
}

std::string list_name(const std::string& source)
{
    // The first dot in the file-name part is the one used: "PROG.ASM" gives "PROG.kav" and
    // "A.B.ASM" gives "A.kav".
    const std::size_t dot = source.find('.', base_of(source));
    if (dot == std::string::npos)
        return source + ".kav";
    return source.substr(0, dot + 1) + "kav";
}

} // namespace kav5a
