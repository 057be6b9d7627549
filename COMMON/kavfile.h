// The .KAV list file reader: loads a program into target memory, boots it or
// converts it into a HEX boot image (LOADKAVA), reads its symbols only
// (read_syms), walks its sections (getsection) and fills the section table
// and passes one section's words to the word sink (loadsegments,
// write_seg_val, also used by the COFF writer).
#pragma once

#include "COMMON/loadstate.h"
#include "COMMON/msgs.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace common {

constexpr std::size_t SECTION_NAME = 20;  // characters of section_name, NUL included
constexpr std::size_t KAV_LINE_MAX = 255; // longest line a list file may hold, above any the assembler writes
constexpr int KAV_MAX_SECTIONS = 32;      // sections LOADKAVA handles at most

// Reader state shared by LOADKAVA and getsection, one record per program.
struct KavFileState {
    char section_name[SECTION_NAME] = ""; // name of the section found last
    std::uint32_t section_start = 0;      // its first address
    std::uint32_t section_offs = 0;       // its end (one past the last word)
    long fpos = 0;                        // file position just after the section line found last
};
extern KavFileState kavfile_state;

// The reader state by its own names.
inline constexpr char (&section_name)[SECTION_NAME] = kavfile_state.section_name;
inline constexpr std::uint32_t& section_start = kavfile_state.section_start;
inline constexpr std::uint32_t& section_offs = kavfile_state.section_offs;
inline constexpr long& fpos = kavfile_state.fpos;

// Checks a whole list file before anything is loaded from it: every line
// within KAV_LINE_MAX, every entry, section, symbol and word line readable,
// at most KAV_MAX_SECTIONS sections (the most the assembler writes and the
// section table holds), and the summary's end line present. NO_ERR,
// OPEN_ERR or KAV_FILE_ERR.
MSGS check_kav_file(const char* name);

// Finds the next section line from fpos on; also takes ENTRY from an entry
// line on the way; searches to the end, however long the file. NO_ERR,
// d_END at the end line, d_EOF at the end of the file, OPEN_ERR when the
// file cannot be opened, KAV_FILE_ERR for a malformed line.
MSGS getsection(const char* name);

// Fills SEG and last_segment from all section lines and takes ENTRY.
// NO_ERR, FATAL_OPEN, or KAV_FILE_ERR for a malformed line or more
// sections than SEG holds.
MSGS loadsegments(const char* name);

// Passes every word of the section named section_name to data2target with
// `task`, an empty comment and `out` (may be null). NO_ERR, OPEN_ERR,
// KAV_FILE_ERR for a malformed line, or the sink's first failure.
MSGS write_seg_val(const char* name, TASK task, std::FILE* out);

// Adds the symbols of the ref lines to the symbol table (an existing name is
// updated), reading to the end line however long the file. NO_ERR,
// OPEN_ERR, KAV_FILE_ERR for a malformed line, or the symbol table's failure.
MSGS read_syms(const char* name);

// Loads (LOAD), boots (BOOT), converts to a HEX image (FILE2HEX) or reads the
// symbols (SLOAD) of a list file. A boot or an image is refused with nothing
// sent or written when a section's words do not number its size
// (KAV_FILE_ERR) or a K51 boot would reach 0x809800-0x809801 (BOOT_RNG); a
// boot holds the multitasking guard for its whole stream.
MSGS LOADKAVA(const char* name, TASK task);

// A fresh record: the reader state back to its initial values.
void reset_kavfile();

} // namespace common
