// KAV5A, the assembler program: its settings and the routines around the
// assembler core that read the options, run the two passes over the source
// and its included files, and write the list file's own lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "COMMON/msgs.h"

namespace kav5a {

constexpr int ERROR_LIMIT_MAX = 32;
constexpr int WARNING_LIMIT_MAX = 128;
constexpr int INCLUDE_DEPTH_MAX = 8;

// The program's settings, one record per run.
struct Kav5aState {
    char quiet = 1;         // 1: List_Print does not echo on the screen
    char quiet_save = 1;    // quiet as Screen_On found it
    char pause_at_end = 0;  // wait for a key before ending
    int error_limit = 4;    // errors a pass tolerates
    int warning_limit = 4;  // warnings a pass tolerates
    int include_depth = 0;  // included files being assembled; 0 in the main file
    bool screen_held = false; // the screen's text waits in held_screen
    std::string held_screen;  // the end line and what follows it, until the list file is in place
};
extern Kav5aState kav5a_state;

// The settings by their own names.
inline constexpr char& quiet = kav5a_state.quiet;
inline constexpr char& quiet_save = kav5a_state.quiet_save;
inline constexpr char& pause_at_end = kav5a_state.pause_at_end;
inline constexpr int& error_limit = kav5a_state.error_limit;
inline constexpr int& warning_limit = kav5a_state.warning_limit;
inline constexpr int& include_depth = kav5a_state.include_depth;

// ---- screen and list file ---------------------------------------------------

// Writes a text on the screen; a line feed starts a new line.
void screen_print(const char* text);

// Writes a text unchanged into the list file and, unless quiet, on the screen.
void List_Print(const char* text);

void Screen_On();       // echo on, remembering the setting
void Screen_Restore();  // the setting Screen_On found

// From here on the screen's text waits until the list file is in place
// (Asm_Finish): the end line says the assembly is done, which a list file
// that cannot be written would belie.
void Hold_Screen();

// Puts the list file in place and shows the text held back for it, or the
// fatal error instead when it cannot be; waits for a key when asked to
// pause and restores the terminal; answers the exit status, 1 when the
// list file could not be written whole.
int Asm_Finish(int status);

// Asm_Finish, then ends the program with its status from wherever it is
// called (platform::end_program); main closes the other files.
[[noreturn]] void Asm_Exit(int status);

// ---- options ------------------------------------------------------------------

struct Options {
    bool usage = false;     // ? or H: show the usage text
    bool selftest = false;  // D: run the disassembler self-test
};

// Applies the option letters of every argument after the file name and
// clamps the limits.
Options apply_options(int argc, const char* const* argv);

// The usage text with the version filled in.
std::string usage_text();

// Clears the screen, shows the usage text, ends with status 0.
[[noreturn]] void Asm_Usage();

// The source name as the assembler reads it ("prog" -> "PROG.ASM") and the
// list file's name derived from it ("PROG.kav").
std::string source_name(const char* argument);
std::string list_name(const std::string& source);

// ---- passes ---------------------------------------------------------------------

// Assembles a line the program itself supplies (a set-up directive), with
// no look-ahead.
void assemble_own_line(const char* line);

// Empties the section table for a new pass and opens the default section.
void Init_Pass();

// Assembles one file (the source or an included one) in the pass. Answers
// NO_LINE for an empty file, d_end when a .end or the limits ended the
// pass, TOO_MANY_ERR when the source had errors, else NO_ERR.
common::MSGS Assemble_File(const char* name, int pass);

// Empties the names of the .define symbols, so that they are not found
// again and not listed.
void clear_defines();

// 1 when the non-empty sections of rows i and j overlap.
int sect_overlap(int i, int j);

// ---- list file ------------------------------------------------------------------

// Starts the list file: its lines go to a file that replaces an old list
// file only when finish_list_file puts it in place. False when no file
// can be made under that name, and when that file is the source itself
// ("X.KAV" as the source gives the list file "X.kav", which is written
// over its one case twin).
bool open_list_file(const std::string& name, const std::string& source);

// Puts the list file in place, however the run ended, so that a failed
// assembly still leaves its messages. False, with the failure shown, when
// a write or the close failed (a full disk): the old list file, or none,
// then stays. True when no list file was open.
bool finish_list_file();

// ">>>> FATAL ERROR: >> CAN NOT OPEN name", the program's message for a
// list file it cannot make, with the system's reason when the list file
// failed for one (": No space left on device").
std::string cannot_open_text(const std::string& name);


void write_header(const std::string& source);
void write_pass_lines(int pass);
void write_summary();

// The whole run of the program; answers the exit status unless it ended
// on the way.
int run(int argc, const char* const* argv);

// A fresh record: every setting back to its initial value.
void reset_kav5a();

} // namespace kav5a
