// The layer resets: after any use, reset_common and reset_asmcore bring every
// module of their layer back to the state a program starts with, and the
// symbol table's pool pointers point into the table's own pool again.
#include "COMMON/reset.h"
#include "asmcore/reset.h"

#include "COMMON/coff.h"
#include "COMMON/dspfloat.h"
#include "COMMON/helptext.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/msgs.h"
#include "COMMON/startup.h"
#include "COMMON/symbols.h"
#include "COMMON/textwin.h"
#include "asmcore/asm_message.h"
#include "asmcore/directives.h"
#include "asmcore/disasm.h"
#include "asmcore/eval.h"
#include "asmcore/fperror.h"
#include "asmcore/opcodes.h"
#include "asmcore/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

void show_nothing(const char*, int, int, int) {}

// One value of every module of both layers, by name.
std::map<std::string, long long> snapshot()
{
    using namespace common;
    using namespace asmcore;
    return {
        {"link port", port},
        {"link WSHIFT", WSHIFT},
        {"kernel FAST_FLAG", FAST_FLAG},
        {"kernel VECTLOC", VECTLOC},
        {"startup test_flag", test_flag},
        {"startup KernelName", std::strcmp(KernelName, "K5X.KAV")},
        {"startup cmd_args", static_cast<long long>(cmd_args.size())},
        {"msgs EXTMSG", static_cast<long long>(std::strlen(EXTMSG))},
        {"symbols last_ref", last_ref},
        {"symbols pool used", symbol_ptr - symbols.data()},
        {"symbols post-boot pool", post_boot_symbols - symbols.data()},
        {"symbols current_seg", current_seg},
        {"dspfloat sfloat_exact_zero", sfloat_exact_zero},
        {"textwin screenmode", screenmode},
        {"helptext header", std::strncmp(Hard_Hlp, "Use: PROG", 9) == 0},
        {"loadstate WSTATE", WSTATE},
        {"loadstate DASM_file", static_cast<long long>(DASM_file.size())},
        {"kavfile fpos", fpos},
        {"coff COFF_OS", COFF_OS},
        {"coff lastHLL", lastHLL},
        {"asm_message KAV5D", KAV5D},
        {"asm_message err_count", err_count},
        {"asm_message src_line", static_cast<long long>(std::strlen(src_line))},
        {"directives asm_on", asm_on},
        {"directives if_level", if_level},
        {"disasm dasm_dp", dasm_dp},
        {"disasm LDP_as_LDI", LDP_as_LDI},
        {"eval rand_value", rand_value},
        {"eval getmem set", eval_getmem != nullptr},
        {"fperror hook replaced", Status_Line_hook != Status_Line_stub},
        {"opcodes K5x_mode", K5x_mode},
        {"tokenizer ARGS", static_cast<long long>(std::strlen(ARGS[3]))},
    };
}

// Leaves every module of both layers changed, as a program run would.
void use_everything()
{
    using namespace common;
    using namespace asmcore;
    ports(0x278);
    WSHIFT = -8;
    FAST_FLAG = 1;
    VECTLOC = 0x809F00;
    test_flag = 1;
    KernelName = "K52.KAV";
    const char* const argv[] = {"PROG", "T=5"};
    set_command_line(2, argv);
    set_extmsg("a composed text");
    ASSERT_EQ(xref_add("LABEL", 1, 1, 2), NO_ERR);
    post_boot_sym = last_ref;
    post_boot_symbols = symbol_ptr;
    current_seg = 0;
    sfloat_exact_zero = 1;
    screenmode = 0x40;
    Edit_Help_Msg("PROG", "", "\r\n");
    WSTATE = 3;
    set_DASM_file("PROG.KAV");
    fpos = 77;
    COFF_OS = DOS_OS;
    lastHLL = 5;
    KAV5D = 1;
    err_count = 2;
    set_line_text(src_line, " NOP");
    asm_on = 0;
    if_level = 3;
    dasm_dp = 0x81;
    LDP_as_LDI = 1;
    rand_value = 1234;
    eval_getmem = getmem;
    Status_Line_hook = show_nothing;
    K5x_mode = 0;
    std::strcpy(ARGS[3], "R0");
}

TEST(LayerReset, BringsEveryModuleBackToItsStart)
{
    common::reset_common();
    asmcore::reset_asmcore();
    const auto fresh = snapshot();
    use_everything();
    // Every value above is one that the use changed.
    const auto used = snapshot();
    for (const auto& [name, value] : fresh)
        EXPECT_NE(used.at(name), value) << name;

    common::reset_common();
    asmcore::reset_asmcore();
    EXPECT_EQ(snapshot(), fresh);
}

// The pool pointers of a fresh table point into the table's own pool, not
// into the record it was copied from: names added afterwards land there.
TEST(LayerReset, SymbolTableTakesNamesAgain)
{
    common::reset_common();
    ASSERT_EQ(common::xref_add("FIRST", 1, 1, 2), common::NO_ERR);
    common::reset_common();
    EXPECT_EQ(common::symbol_ptr, common::symbols.data());
    EXPECT_EQ(common::post_boot_symbols, common::symbols.data());
    ASSERT_EQ(common::xref_add("AGAIN", 2, 1, 2), common::NO_ERR);
    EXPECT_STREQ(common::SYM[0].sptr, "AGAIN");
    EXPECT_EQ(common::SYM[0].sptr, common::symbols.data());
}

} // namespace
