// Fuzz target for the expression evaluator: any text, in the assembler's and
// the debugger's mode, must evaluate or fail without a fault, and leave the
// symbol table exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "COMMON/reset.h"
#include "COMMON/symbols.h"
#include "asmcore/asm_message.h"
#include "asmcore/eval.h"
#include "asmcore/reset.h"

namespace {

void quiet(const char*) {}

common::MSGS fake_getmem(std::uint32_t address, std::uint32_t, std::uint32_t* data)
{
    *data = address * 3u;
    return (address & 1u) ? common::RECV_ERR : common::NO_ERR;
}

void set_up_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    common::reset_common();
    asmcore::reset_asmcore();
    asmcore::asm_console = quiet;
    asmcore::eval_getmem = fake_getmem;
    (void)common::xref_add("ABC", 77, 1, 1);
    (void)common::xref_add("LOOP", 0x809810, 1, 2);
    (void)common::xref_add("HALF", 0x40200000, 2, 1);
    (void)common::xref_add("pow", 40, 1, 2);
    (void)common::xref_add("R0", 5, 1, 1);
    (void)common::xref_add("_$x$_1", 9, 1, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    set_up_once();
    if (size == 0)
        return 0;
    // The first byte chooses the mode and the wanted type; the rest is the text.
    const std::uint8_t control = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, std::strlen(text.c_str()));
    asmcore::KAV5D = control & 1;
    const int wanted = (control >> 1) % 4 == 3 ? 7 : (control >> 1) % 4;

    const int last_ref = common::last_ref;
    char* const symbol_ptr = common::symbol_ptr;
    const std::string pool(common::symbols.data(), symbol_ptr);
    const auto end_numt = common::SYM[std::size_t(last_ref)].numt;

    std::int32_t result = 0;
    asmcore::Eval_Expression(text.c_str(), result, wanted);

    if (common::last_ref != last_ref || common::symbol_ptr != symbol_ptr ||
        std::string(common::symbols.data(), symbol_ptr) != pool || common::SYM[std::size_t(last_ref)].numt != end_numt)
        std::abort();
    return 0;
}
