// The file commands' dispatcher and the loads and conversions: LOAD, SLOAD,
// BLOAD, FLF, FILE2HEX, KAV2COFF, HEX2COFF, MEM2HEX, MEM2COFF and MAXFLEN.
// Every file goes through the loader; this decides the order of the tasks
// and the names.
#include "debugger/filecmd.h"

#include "debugger/cmdfile.h"
#include "debugger/command.h"
#include "debugger/filecmd_parts.h"
#include "debugger/globals.h"
#include "debugger/runctl.h"
#include "debugger/status_line.h"

#include "COMMON/hexfile.h"
#include "COMMON/kernel.h"
#include "COMMON/loadfile.h"
#include "COMMON/loadstate.h"
#include "COMMON/startup.h"
#include "asmcore/eval.h"
#include "asmcore/tokenizer.h"
#include "platform/console.h"
#include "platform/dos.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace debugger {

using common::MSGS;

namespace {

// Beyond this length MAXFLEN cautions; the limit starts there.
constexpr std::uint32_t MAX_FILE_LEN_DEFAULT = 2048;
const char* const LOADING_TEXT = "LOADING FILE: PLEASE WAIT";

struct FileCmdState {
    std::uint32_t Max_File_Len = MAX_FILE_LEN_DEFAULT;
    // DASM_file as the command began: the conversions load its symbols again.
    std::string previous_file;
};

FileCmdState state;

} // namespace

std::uint32_t& Max_File_Len = state.Max_File_Len;

namespace {

void show(const char* text) { Status_Line(text, 0x1F, 1, 0); }

void upper(char* s)
{
    for (; *s; ++s)
        *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// A failed symbol load after a program load: shown, the key read.
void show_no_symbols(MSGS rc)
{
    char text[160];
    std::snprintf(text, sizeof text, "No symbols loaded : %s", common::Error_Strg(rc));
    filecmd::show_error_and_key(text);
}

// The fields of a load or conversion, split again from the typed line so
// that blanks separate them; an empty name takes the last loaded file.
MSGS default_name()
{
    char typed[sizeof Last_Cmd];
    copy_text(typed, Last_Cmd);
    asmcore::split_args(typed, 0);
    if (asmcore::ARGS[2][0])
        return common::XTRA_ARG;
    if (asmcore::ARGS[1][0])
        return common::NO_ERR;
    // The kernel file must never be loaded over the running kernel.
    if (!common::DASM_file.empty() && filecmd::no_program(common::DASM_file))
        return common::OPEN_ERR;
    copy_text(asmcore::ARGS[1], asmcore::ARG_SIZE, common::DASM_file.c_str());
    return common::NO_ERR;
}

MSGS load_command()
{
    show(LOADING_TEXT);
    const char* name = asmcore::ARGS[1];
    MSGS rc = common::Load_File(name, common::LOAD);
    if (rc != common::NO_ERR)
        return rc;
    rc = common::Load_File(name, common::SLOAD);
    if (rc != common::NO_ERR)
        show_no_symbols(rc);
    Dasm_Addr = common::PC_Appli;
    return common::NO_ERR;
}

MSGS sload_command()
{
    show(LOADING_TEXT);
    return common::Load_File(asmcore::ARGS[1], common::SLOAD);
}

MSGS bload_command()
{
    show(LOADING_TEXT);
    // The load writes the entry into the context's PC: a target running
    // freely would lose it at its next halt.
    MSGS rc = Hold_Target();
    if (rc == common::NO_ERR)
        rc = common::Load_File(asmcore::ARGS[1], common::LOAD);
    Dasm_Addr = common::PC_Appli;
    return rc;
}

bool is_hex_name(const std::string& name)
{
    const std::string hex = common::derived_name(name, "HEX");
    return common::has_extension(name) && strcasecmp(hex.c_str(), name.c_str()) == 0;
}

// Symbols of the list file beside an image; a failure is shown and kept.
MSGS load_list_symbols(const std::string& name)
{
    const std::string list = common::derived_name(name, "KAV");
    if (!platform::dos_exists(list))
        return common::NO_ERR;
    MSGS rc = common::Load_File(list.c_str(), common::SLOAD);
    if (rc != common::NO_ERR)
        show_no_symbols(rc);
    return rc;
}

// FLF: the HEX image beside a list or COFF file is a cache, rebuilt only
// when its source is newer. Whatever ending the name was given, the source
// is looked for by the base name, so "FLF PROG.HEX" never loads an image
// older than PROG.KAV. Nothing found is shown once and is no failure.
// The cache looked at is the image the load reads; a rebuild loads the
// image the conversion wrote, which replaced that one or, beside two case
// twins, neither of them: nothing is deleted, so that a twin the user
// keeps is never taken for the cache. An image that does not read whole
// (damaged, for the other board, or with blocks that end before its words)
// is no cache: it is made again from its source.
MSGS fast_load()
{
    const std::string name = asmcore::ARGS[1];
    const std::string image = common::derived_name(name, "hex");
    std::string source;
    for (const char* ext : {"KAV", "out", "hex"}) {
        const std::string candidate = common::derived_name(name, ext);
        if (platform::dos_exists(candidate)) {
            source = candidate;
            break;
        }
    }
    if (source.empty()) {
        filecmd::show_error_and_key("KAV, COFF or HEX file not found");
        return common::NO_ERR;
    }
    const bool rebuild =
        !is_hex_name(source) && (!platform::dos_exists(image) ||
                                 platform::dos_file_time_ns(source) > platform::dos_file_time_ns(image) ||
                                 !common::Hex_Image_Whole(image.c_str()));
    std::string loaded = image;
    if (rebuild) {
        show("Updating *.HEX file: PLEASE WAIT");
        MSGS rc = common::Load_File(source.c_str(), common::FILE2HEX);
        if (rc != common::NO_ERR)
            return rc;
        loaded = common::Output_file;
    } else {
        show("Using existing *.HEX cache file");
    }
    MSGS rc = common::Load_File(loaded.c_str(), common::LOADHEX);
    if (rc != common::NO_ERR)
        return rc;
    rc = load_list_symbols(name);
    Dasm_Addr = common::PC_Appli;
    return rc;
}

// FILE2HEX and KAV2COFF: a name already of the target's kind is refused;
// afterwards the symbols of the program loaded before come back.
MSGS convert(const char* banner, const char* target_ext, bool with_symbols, common::TASK task)
{
    show(banner);
    // The kind is told by the name upper-cased; the loader takes the name as
    // typed, so that the file typed is the one converted.
    const char* name = asmcore::ARGS[1];
    std::string upper_name = name;
    upper(upper_name.data());
    if (upper_name.find(target_ext) != std::string::npos)
        return common::OPEN_ERR;
    MSGS rc = with_symbols ? common::Load_File(name, common::SLOAD) : common::NO_ERR;
    if (rc == common::NO_ERR)
        rc = common::Load_File(name, task);
    if (rc != common::NO_ERR)
        return rc;
    // The conversion is done; symbols that do not come back (the previous
    // file gone meanwhile) are no failure of it.
    (void)common::Load_File(state.previous_file.c_str(), common::SLOAD);
    return common::NO_ERR;
}

bool integer_field(int field, std::int32_t& value)
{
    return asmcore::Eval_Expression(asmcore::ARGS[field], value, asmcore::T_LONG) == asmcore::T_LONG;
}

MSGS max_file_len()
{
    std::int32_t value = 0;
    if (!integer_field(1, value))
        return common::EXPR_ERR;
    Max_File_Len = static_cast<std::uint32_t>(value);
    // Compared unsigned as the writers compare it: a negative value lifts
    // every limit and so is cautioned too.
    return Max_File_Len > MAX_FILE_LEN_DEFAULT ? common::MAX_FLEN : common::NO_ERR;
}

bool takes_default_name(int code)
{
    return code == C_LOAD || code == C_SLOAD || code == C_FLF || code == C_BLOAD || code == C_FILE2HEX ||
           code == C_HEX2COFF || code == C_KAV2COFF;
}

} // namespace

namespace filecmd {

void show_error_and_key(const char* text)
{
    Status_Line(text, 0x4F, 1, 0);
    platform::bioskey(0);
}

bool no_program(const std::string& name)
{
    if (name.empty())
        return true;
    const std::size_t slash = name.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    return strcasecmp(last.c_str(), common::KernelName) == 0;
}

std::vector<std::string> typed_words()
{
    std::vector<std::string> words;
    std::string word;
    for (const char* p = Last_Cmd;; ++p) {
        if (*p == '\0' || *p == ' ' || *p == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else {
            word += *p;
        }
    }
    if (!words.empty())
        words.erase(words.begin());
    return words;
}

MSGS load_prestep()
{
    // The first halt may meet a stop notice still waiting on the link, so
    // neither halt's answer tells whether the link works; the writes do.
    (void)common::HALT_CPU();
    (void)common::HALT_CPU();
    const std::pair<common::CTXT_INDEX, std::uint32_t> defaults[] = {
        {common::CTXT_SP, common::SP_DFLT},
        {common::CTXT_DP, 0x80},
        {common::CTXT_IF, 0},
        {common::CTXT_IE, 0xC4},
    };
    for (const auto& [index, value] : defaults) {
        common::CTXT[index] = value;
        const MSGS rc = common::putmem(common::DEBUG_CTXT + index, 1, &common::CTXT[index]);
        if (rc != common::NO_ERR)
            return rc;
    }
    const MSGS rc = common::RUN_CPU();
    return rc != common::NO_ERR ? rc : common::HALT_CPU();
}

MSGS mem_to_file(int code)
{
    show(code == C_MEM2HEX ? "Creating *.HEX file: PLEASE WAIT" : "Creating *.OUT file: PLEASE WAIT");
    std::int32_t first = 0, length = 0;
    if (!integer_field(2, first) || !integer_field(3, length))
        return common::EXPR_ERR;
    if (static_cast<std::uint32_t>(length) > Max_File_Len)
        return common::MAX_FLEN2;
    return common::Save_File(asmcore::ARGS[1], static_cast<std::uint32_t>(first),
                             static_cast<std::uint32_t>(length),
                             code == C_MEM2HEX ? common::MEM2HEX : common::MEM2COFF);
}

} // namespace filecmd

namespace {

MSGS run_file_command(int code)
{
    // A program loaded over a context the kernel did not take would start
    // from the wrong stack: a failed pre-step ends the command.
    if (code == C_LOAD || code == C_FLF || code == C_KAV5A) {
        const MSGS rc = filecmd::load_prestep();
        if (rc != common::NO_ERR)
            return rc;
    }
    if (takes_default_name(code)) {
        MSGS rc = default_name();
        if (rc != common::NO_ERR)
            return rc;
    }
    switch (code) {
    case C_LOAD: return load_command();
    case C_SLOAD: return sload_command();
    case C_FLF: return fast_load();
    case C_BLOAD: return bload_command();
    case C_DOS: return filecmd::dos_command();
    case C_EDIT: return filecmd::edit_command();
    case C_KAV5A: return filecmd::kav5a_command();
    case C_SAVE: return filecmd::save_dump();
    case C_FILE2HEX: return convert("Creating *.HEX file: PLEASE WAIT", ".HEX", false, common::FILE2HEX);
    case C_MEM2HEX:
    case C_MEM2COFF: return filecmd::mem_to_file(code);
    case C_HEX2COFF:
        filecmd::show_error_and_key("Please use KAV2COFF or MEM2COFF for direct conversion to COFF");
        return common::NO_ERR;
    case C_KAV2COFF: return convert("Creating *.OUT file: PLEASE WAIT", ".OUT", true, common::KAV2COFF);
    case C_MAXFLEN: return max_file_len();
    case C_TAKE: return Take_File();
    case C_CSAVE: return Save_Context(0, code);
    case C_CSAVEALL:
    case C_CSAVEALLCOFF: return Save_Context(1, code);
    default: return common::UNKN_ERR;
    }
}

} // namespace

MSGS Exec_File_Command(int code)
{
    state.previous_file = common::DASM_file;
    const MSGS rc = run_file_command(code);
    // A load that could not record its file still loaded it; the user
    // learns once why KAV_HLL will not find it.
    const std::string notice = common::Take_Record_Notice();
    if (!notice.empty())
        filecmd::show_error_and_key(notice.c_str());
    return rc;
}

void reset_filecmd() { state = FileCmdState{}; }

} // namespace debugger
