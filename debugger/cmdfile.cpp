// Command files: TAKE replays one through the interpreter as if typed;
// CSAVE and the full saves write the context (history slots, program,
// window addresses, SP and PC) as a command file that restores it.
#include "debugger/cmdfile.h"

#include "debugger/command.h"
#include "debugger/filecmd_parts.h"
#include "debugger/globals.h"
#include "debugger/redraw.h"
#include "debugger/status_line.h"

#include "COMMON/kernel.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "asmcore/tokenizer.h"
#include "platform/dos.h"
#include "platform/dos_output.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <strings.h>

namespace debugger {

using common::MSGS;

namespace {

const char* const DEFAULT_CMD_FILE = "CMDFILE.SAV";
const char* const FULLSAVE_IMAGE = "FULLSAVE.OUT";
constexpr int FULLSAVE_WORDS = 2048;

struct CmdFileState {
    int take_depth = 0; // replays in progress, one inside the other
    // Set when a TAKE went beyond TAKE_DEPTH_MAX: every replay of the chain
    // then ends; cleared when the outermost one has.
    bool chain_too_deep = false;
};

CmdFileState state;

std::string file_name()
{
    return asmcore::ARGS[1][0] ? asmcore::ARGS[1] : DEFAULT_CMD_FILE;
}

// Everything from a line end or a comment mark on is dropped.
void cut_comments(std::string& line)
{
    for (const char* mark : {"\n", "\r", "/*", "//", ";"}) {
        const std::size_t at = line.find(mark);
        if (at != std::string::npos)
            line.resize(at);
    }
}

bool only_blanks(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Characters of a line kept: enough to tell, after the comment cut, a line
// the interpreter takes from a longer one (a "//" may begin at its end).
constexpr std::size_t LINE_KEPT = DO_LINE_MAX + 2;

// One whole line read, however long, its first LINE_KEPT characters kept;
// false at the end of the file.
bool read_line(std::FILE* f, std::string& line)
{
    line.clear();
    bool any = false;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < LINE_KEPT)
            line += static_cast<char>(c);
    }
    return any;
}

void show_failed_line(int number, const char* text, MSGS rc)
{
    char shown[256];
    std::snprintf(shown, sizeof shown, "Line %d:\"%s\",%s", number, text, common::Error_Strg(rc));
    filecmd::show_error_and_key(shown);
}

MSGS replay(std::FILE* f)
{
    std::string line;
    for (int number = 1; read_line(f, line); ++number) {
        cut_comments(line);
        if (only_blanks(line))
            continue;
        // A line the interpreter cannot hold is refused whole, so that no
        // part of it runs as a command of its own.
        if (line.size() > DO_LINE_MAX) {
            show_failed_line(number, line.c_str(), common::BAD_LENGTH);
            continue;
        }
        char buffer[DO_LINE_MAX + 2];
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        Status_Line(buffer, 0x1F, 1, 0);
        const MSGS rc = Do_Command(buffer, 1);
        if (rc == common::d_end)
            return common::d_end;
        // Too deep a chain of files ends every replay in it; the keyboard
        // command that began it shows the code once.
        if (state.chain_too_deep)
            return common::d_if_lvl;
        if (rc != common::NO_ERR)
            show_failed_line(number, buffer, rc);
    }
    return common::NO_ERR;
}

void print_line(std::FILE* f, const std::string& text) { std::fprintf(f, "%s\n", text.c_str()); }

std::string hex_line(const char* word, std::uint32_t value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%08lx", word, static_cast<unsigned long>(value));
    return text;
}

// The memory-window line for the window's display type; Q format and
// binary have none.
const char* mem_word(MemType type)
{
    switch (type) {
    case MemType::hex: return "MEM   ";
    case MemType::dsp_float: return "MEMF  ";
    case MemType::signed_int: return "MEML  ";
    case MemType::unsigned_int: return "MEMUL ";
    default: return nullptr;
    }
}

// The name an SLOAD line gives for the program loaded last. The loader
// takes names of FILE_NAME_MAX characters and completes a bare one with
// ".KAV", which a list file's longer name got that way: it is written
// bare, so that the replay loads it again.
std::string sload_name()
{
    const std::string& name = common::DASM_file;
    if (filecmd::no_program(name))
        return "";
    if (name.size() > common::FILE_NAME_MAX && strcasecmp(common::derived_name(name, "KAV").c_str(), name.c_str()) == 0)
        return name.substr(0, name.size() - std::strlen(".KAV"));
    return name;
}

// The program lines; a load from the kernel's own file is never written.
void write_program_lines(std::FILE* f, int all, int code)
{
    const std::string name = sload_name();
    if (!all) {
        if (!name.empty())
            print_line(f, "SLOAD " + name);
    } else if (code == C_CSAVEALLCOFF) {
        print_line(f, "LOAD FULLSAVE.OUT");
    } else {
        print_line(f, "FLF FULLSAVE.HEX");
        print_line(f, "SLOAD " + name);
    }
}

// The on-chip memory written as the image the program lines load.
MSGS save_image(int code)
{
    copy_text(asmcore::ARGS[0], asmcore::ARG_SIZE, code == C_CSAVEALLCOFF ? "MEM2COFF" : "MEM2HEX");
    copy_text(asmcore::ARGS[1], asmcore::ARG_SIZE, FULLSAVE_IMAGE);
    std::snprintf(asmcore::ARGS[2], asmcore::ARG_SIZE, "0x%08lX", static_cast<unsigned long>(common::DASMBGN));
    std::snprintf(asmcore::ARGS[3], asmcore::ARG_SIZE, "%d", FULLSAVE_WORDS);
    asmcore::ARGS[4][0] = '\0';
    return filecmd::mem_to_file(code == C_CSAVEALLCOFF ? C_MEM2COFF : C_MEM2HEX);
}

// True when a full save's command file at `path` is the file its own
// image goes to, as the memory save names it: the image would be put in
// place and then replaced by its command file. The letter case does not
// tell two such files apart, as the command file's load line finds either.
bool takes_image_name(const std::string& path, int code)
{
    namespace fs = std::filesystem;
    const fs::path image = platform::dos_output_path(common::derived_name(
        platform::dos_upper_name(FULLSAVE_IMAGE), code == C_CSAVEALLCOFF ? "out" : "hex"));
    std::error_code ours_failed, its_failed;
    const fs::path ours = fs::weakly_canonical(path, ours_failed);
    const fs::path its = fs::weakly_canonical(image, its_failed);
    return !ours_failed && !its_failed && ours.parent_path() == its.parent_path() &&
           ::strcasecmp(ours.filename().c_str(), its.filename().c_str()) == 0;
}

// Every line of the command file; a failed write shows when the file is
// finished.
void write_context(std::FILE* f, int all, int code)
{
    for (int slot = 0; slot < CMD_SLOTS; ++slot) {
        char word[8];
        std::snprintf(word, sizeof word, "CMD%02d ", slot);
        print_line(f, word + std::string(Cmd_Buffer[slot]));
    }
    write_program_lines(f, all, code);
    print_line(f, hex_line("DASM ", Dasm_Addr));
    if (const char* word = mem_word(Mem_Type))
        print_line(f, hex_line(word, Mem_Addr));
    print_line(f, hex_line("SP = ", common::CTXT[common::CTXT_SP]));
    print_line(f, hex_line("PC = ", common::CTXT[common::CTXT_PC]));
}

} // namespace

void reset_cmdfile() { state = CmdFileState{}; }

MSGS Save_Context(int all, int code)
{
    platform::OutputFile f;
    if (!f.open(file_name()))
        return common::failed_because(common::OPEN_ERR, f.reason());
    if (all && takes_image_name(f.path(), code))
        return common::failed_because(common::OPEN_ERR, "the name of its own image");
    write_context(f.get(), all, code);
    // A full save is the command file and its image, and replays only
    // whole: the command file is written out before the image and put in
    // place only after it, so that a part that fails (a full disk, a
    // failed read of the board) leaves both old files as they were.
    if (!f.finish())
        return common::failed_because(common::OPEN_ERR, f.reason());
    if (all) {
        const MSGS rc = save_image(code);
        if (rc != common::NO_ERR)
            return rc;
    }
    if (!f.commit())
        return common::failed_because(common::OPEN_ERR, f.reason());
    return common::NO_ERR;
}

MSGS Take_File()
{
    if (state.take_depth >= TAKE_DEPTH_MAX) {
        state.chain_too_deep = true;
        return common::d_if_lvl;
    }
    platform::File f = platform::dos_fopen(file_name(), "r");
    if (!f)
        return common::OPEN_ERR;
    ++state.take_depth;
    const MSGS rc = replay(f.get());
    if (--state.take_depth == 0)
        state.chain_too_deep = false;
    f.reset();
    if (rc == common::d_end)
        return common::NO_ERR;
    if (rc != common::NO_ERR)
        return rc;
    (void)Redraw_All(); // every line has reported itself
    return common::NO_ERR;
}

} // namespace debugger
