// The environment box: version, loaded file, link settings, symbol table
// use and memory, one line each.
#include "debugger/infobox.h"

#include "debugger/breakpoints.h"
#include "debugger/globals.h"

#include "COMMON/helptext.h"
#include "COMMON/link.h"
#include "COMMON/loadstate.h"
#include "COMMON/symbols.h"
#include "asmcore/disasm.h"
#include "platform/dos.h"

#include <cstdarg>
#include <cstdio>

namespace debugger {

namespace {

void line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends one formatted row followed by "\r\n"; vsnprintf cuts any row longer than 255 characters
// to fit buf.
void line(std::string& text, const char* format, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    text += buf;
    text += "\r\n";
}

} // namespace

std::string Environment_Text()
{
    std::string t;
    // Bytes taken in the symbol pool, the distance from its start to symbol_ptr; e.g. a pointer
    // 0x1234 bytes in reads "4660 of" here and "0000:1234" in the pointer row.
    const unsigned long pool_used = static_cast<unsigned long>(common::symbol_ptr - common::symbols.data());
    // No segments here: the pool's base is 0000:0000, its pointer the offset
    // of the next free byte and the stack its address, each as two halves.
    const unsigned long stack = static_cast<unsigned long>(Entry_Stack & 0xFFFFFFFFu);
    // Read once so that Coreleft and FarCoreleft show the same figure.
    const long long free_memory = static_cast<long long>(platform::dos_free_memory());
    line(t, "KAV5 Version    = %2.2f", static_cast<double>(common::KAV5_rev));
    line(t, "File name       = %s", common::DASM_file.c_str());
    line(t, "COFF version    = %d", common::CoffVer);
    line(t, "Port            = 0x%3X", static_cast<unsigned>(common::port));
    // Only a WSHIFT of -4 reads as nibble mode; every other value shows as bi-directional.
    line(t, "Port mode       = %s", common::WSHIFT == -4 ? "NIBBLE (8/4)" : "BI-DIR (8/8)");
    // Narrowed to 16 bits first so that a negative DIR_ prints as four hex digits rather than
    // eight.
    line(t, "DIR ctrl bits   = 0x%04x", static_cast<unsigned>(static_cast<uint16_t>(common::DIR_)));
    line(t, "IO Delays       = %d", common::timeout);
    line(t, "Windows detect  = %s", common::Windows_Detected ? "YES" : "NO");
    line(t, "PG6 Ext codes   = %s", asmcore::ext_codes ? "ON" : "OFF");
    line(t, "BP's set        = %d", BP_Count);
    line(t, "LastRef         = %d", common::last_ref);
    line(t, "String Table Use= %lu of %d bytes", pool_used, static_cast<int>(common::SYMBOL_POOL));
    line(t, "String Tbl base = %04X:%04X", 0u, 0u);
    line(t, "String Tbl Ptr  = %04lX:%04lX", pool_used >> 16, pool_used & 0xFFFF);
    line(t, "x86 stack       = %04lx:%04lx", stack >> 16, stack & 0xFFFF);
    line(t, "Coreleft        = %lld", free_memory);
    line(t, "FarCoreleft     = %lld", free_memory);
    return t;
}

common::MSGS Show_Environment()
{
    const std::string text = Environment_Text();
    // text stays alive until Help_Menu returns, since only its c_str() pointer is passed.
    return common::Help_Menu(" KAV5D ENVIRONMENT ", text.c_str(), 10, 60, 3, 20);
}

} // namespace debugger
