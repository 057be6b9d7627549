// The run of KAV5A: options, list file and header, pass 1 and pass 2 over
// the source, the summary, and the exit status (1 after any error).
#include "assembler/kav5a.h"

#include <cstdio>
#include <string>

#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/disasm.h"
#include "asmcore/line_asm.h"
#include "asmcore/opcodes.h"
#include "assembler/selftest.h"
#include "platform/console.h"

namespace kav5a {

using namespace common;
using namespace asmcore;

namespace {

// The symbols pass1 and pass2 tell the source which pass runs.
void define_pass_symbols(int pass)
{
    if (pass == 1) {
        assemble_own_line("pass1 .sdef 1");
        assemble_own_line("pass2 .sdef 0");
    } else {
        remove_defines();
        assemble_own_line("pass1 .sdef 0");
        assemble_own_line("pass2 .sdef 1");
    }
}

// The list file, created anew; the program ends when it cannot be, and
// when it would replace the source itself.
void start_list_file(const std::string& name, const std::string& source)
{
    if (!open_list_file(name, source)) {
        screen_print(cannot_open_text(name).c_str());
        Asm_Exit(1);
    }
}

} // namespace

int run(int argc, const char* const* argv)
{
    K5x_mode = 1;
    asm_pass = 0;
    asm_on = 1;
    current_seg = 0;
    asm_console = screen_print;
    fatal_exit_hook = Asm_Exit;
    platform::clrscr();
    Init_Dasm_Hash();

    if (argc < 2)
        Asm_Usage();
    const Options options = apply_options(argc, argv);
    if (options.usage)
        Asm_Usage();
    quiet_save = quiet;
    if (options.selftest) {
        Selftest();
        return 0;
    }

    const std::string source = source_name(argv[1]);
    Screen_On();
    start_list_file(list_name(source), source);
    write_header(source);
    Screen_Restore();

    for (int pass = 1; pass <= 2; ++pass) {
        Init_Pass();
        define_pass_symbols(pass);
        include_depth = 0;
        const MSGS result = Assemble_File(source.c_str(), pass);
        Screen_On();
        write_pass_lines(pass);
        Screen_Restore();
        // A failed pass ends the run here, without the summary.
        if (err_count > 0)
            return 1;
        clear_defines();
        if (result != NO_LINE && result != NO_ERR && result != d_end)
            return 1;
    }

    write_summary();
    set_line_text(src_line, "");
    set_line_text(par_line, "");
    line_no = 1;
    if (global_seen) {
        // The caution counts as an error in the message routine; the run
        // itself succeeded.
        --err_count;
        (void)Asm_Message(W_GLBL, "");
    }
    return err_count > 0 ? 1 : 0;
}

} // namespace kav5a
