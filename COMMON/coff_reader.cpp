// The COFF reader: checks the headers, passes every section's words to the
// word sink (into target memory, over the link to the boot loader, into a
// HEX image, or nowhere), builds the source-line table HLL from the line
// numbers and loads the symbols through the symbol filter.
#include "COMMON/coff.h"

#include "COMMON/hexfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/symbols.h"
#include "platform/dos.h"
#include "platform/dos_output.h"

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace common {

CoffState coff_state;

namespace {

const char* const HLL_MARKER = ">> End HLL functions <<";
const char* const CINIT_COMMENT = "Start Address '.cinit->.bss -CR model";

// One load in progress.
struct CoffLoad {
    std::string name;
    TASK task = LOAD;
    platform::File in;
    platform::OutputFile image; // the HEX image of FILE2HEX
    uint16_t magic = COFF_MAGIC;
    std::vector<SECT_HDR1> sections;
    bool has_bss = false;
    uint32_t bss = 0;        // load address of ".bss"
    std::unordered_set<std::string> in_table; // names this load found or put in the symbol table
};

// The names of the load in progress that are in the symbol table: a file
// may name one symbol a hundred thousand times, and each would search the
// whole table again to find it there.
std::unordered_set<std::string>* names_in_table = nullptr;

bool read_exact(std::FILE* f, uint8_t* buf, std::size_t n)
{
    return std::fread(buf, 1, n, f) == n;
}

bool seek_to(std::FILE* f, uint64_t offset)
{
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// A section that puts words into target memory. One of size 0 (the
// assembler's empty default section, say) has none: a block for it would
// open with the size 0 that ends a boot stream, and every block after it
// would be lost to the boot loader and to the smart load.
bool has_data(const SECT_HDR1& h) { return h.fptr != 0 && h.size != 0; }

MSGS sink(CoffLoad& c, uint32_t word, const char* comment, uint32_t address = 0)
{
    return data2target(word, address, c.task, comment, c.image.get());
}

// The words that open a block of the boot stream: its size, its first
// address and, on the K52 board, the strobe word for that address.
MSGS send_block_header(TASK task, std::FILE* out, uint32_t size, uint32_t start,
                       const char* comment)
{
    MSGS rc = data2target(size, 0, task, "Section Size", out);
    if (rc == NO_ERR)
        rc = data2target(start, 0, task, comment, out);
    if (rc == NO_ERR && TARGET == 1)
        rc = data2target(STRB(start, 0, 0, 0), 0, task, "STRBx ctrl", out);
    return rc;
}

// ---- Headers ------------------------------------------------------------------

MSGS read_file_header(CoffLoad& c)
{
    uint8_t b[FILE_HDR_SIZE] = {};
    const std::size_t got = std::fread(b, 1, sizeof b, c.in.get());
    COFF_OS = DOS_OS;
    CoffVer = 0;
    const uint16_t first = got >= 2 ? get_u16(b) : 0;
    if (got >= 2 && first == COFF_MAGIC_FIX)
        return FIX_COFF;
    if (got >= 2 && first >= COFF_VERSION0 && first <= COFF_VERSION0 + COFF_MAX_VERSION) {
        CoffVer = first - COFF_VERSION0;
        uint8_t m[2];
        if (got < sizeof b || !read_exact(c.in.get(), m, sizeof m))
            return FORMAT_ERR;
        c.magic = get_u16(m);
        if (c.magic != COFF_MAGIC)
            return FORMAT_ERR;
    } else if (got < 2 || first != COFF_MAGIC) {
        COFF_OS = INV_COFF_MGC;
        return INV_COFF_MGC;
    }
    set_DASM_file(c.name);
    if (got < sizeof b)
        return FORMAT_ERR;
    f_hdr0 = decode_file_hdr(b);
    if (f_hdr0.sect > COFF_MAX_SECTIONS)
        return MAX_SECTN;
    return NO_ERR;
}

MSGS read_optional_header(CoffLoad& c)
{
    if (f_hdr0.optn == 0)
        return NO_ERR;
    if (f_hdr0.optn != OPTN_HDR_SIZE)
        return BAD_OPTN_HDR;
    uint8_t b[OPTN_HDR_SIZE];
    if (!read_exact(c.in.get(), b, sizeof b))
        return FORMAT_ERR;
    const OPTN_HDR o = decode_optn_hdr(b);
    if (o.mgc == OPTN_MAGIC_DOS)
        COFF_OS = DOS_OS;
    else if (o.mgc == OPTN_MAGIC_UNIX)
        COFF_OS = UNIX_OS;
    else
        return BAD_OPTN_HDR;
    ENTRY = o.entry;
    return NO_ERR;
}

MSGS read_section_headers(CoffLoad& c)
{
    const std::size_t size = CoffVer == 0 ? SECT_HDR0_SIZE : SECT_HDR1_SIZE;
    uint8_t b[SECT_HDR1_SIZE];
    for (int i = 0; i < f_hdr0.sect; ++i) {
        if (!read_exact(c.in.get(), b, size))
            return FORMAT_ERR;
        SECT_HDR1 h = size == SECT_HDR0_SIZE ? decode_sect_hdr0(b) : decode_sect_hdr1(b);
        if (name8(h.name) == ".bss") {
            c.has_bss = true;
            c.bss = h.radd;
        }
        c.sections.push_back(h);
    }
    // A file without an optional header names no entry: take the start of
    // its first section with data, so that a LOAD does not keep the entry
    // of the program read before.
    if (f_hdr0.optn == 0) {
        ENTRY = 0;
        for (const SECT_HDR1& h : c.sections)
            if (has_data(h)) {
                ENTRY = h.radd;
                break;
            }
    }
    return NO_ERR;
}

// ---- The HEX image of FILE2HEX ---------------------------------------------

MSGS open_image(CoffLoad& c)
{
    const std::string image_name = derived_name(c.name, "hex");
    // "prog.hex" holding a COFF file would be its own image.
    if (!c.image.open(image_name) || platform::dos_same_file(c.name, c.image.path()))
        return failed_because(COFF_HEX, c.image.reason());
    std::fputs(TARGET == 1 ? "FILE2HEX_K52\n" : "FILE2HEX\n", c.image.get());
    return NO_ERR;
}

// ---- The boot stream ----------------------------------------------------------

MSGS send_boot_header(CoffLoad& c)
{
    if (c.task == BOOT) {
        // A board that fails the reset test may still take every word (HPACK
        // stuck low), so the boot would look like a success: stop here.
        const MSGS reset = KAV_reset();
        if (reset != NO_ERR && reset != EXT_MSG_OK)
            return reset;
        if (TARGET == 0) {
            MSGS rc = xmit_byte(8);
            if (rc == NO_ERR)
                rc = xmit_byte(0);
            if (rc != NO_ERR)
                return rc;
        }
    }
    struct Word {
        uint32_t value;
        const char* comment;
    };
    std::vector<Word> words;
    if (!(c.task == BOOT && TARGET == 0))
        words.push_back({8, "Bus Width"});
    if (TARGET == 0) {
        words.insert(words.end(), {{STRB0, "Bus Control ws=7"},
                                   {1, "Dummy Section Size"},
                                   {ENTRY, "Dummy Start Address"}});
    } else {
        words.insert(words.end(), {{IOSTRB, "IOSTRB"},
                                   {STRB0, "STRB0"},
                                   {STRB1, "STRB1"},
                                   {1, "Dummy Section size"},
                                   {ENTRY, "Dummy Start Address"},
                                   {STRB(ENTRY, 0, 0, 0), "Dummy STRBx ctrl"}});
    }
    for (const Word& w : words) {
        const MSGS rc = sink(c, w.value, w.comment);
        if (rc != NO_ERR)
            return rc;
    }
    return sink(c, 0, "Dummy Data", ENTRY); // the dummy block's word, at the entry
}

// ---- Sections -----------------------------------------------------------------

MSGS load_section(CoffLoad& c, const SECT_HDR1& h)
{
    const std::string name = name8(h.name);
    const bool cinit = (h.flag & STYP_COPY) && name == ".cinit";
    const bool records = cinit && h.nrel == 0;
    // A relocated ".cinit" copy is plain data for ".bss"; without a ".bss"
    // section it stays at its own load address.
    const uint32_t start = cinit && !records && c.has_bss ? c.bss : h.radd;
    // Records name their own addresses: Read_Secn gives each its own block.
    if (c.task != LOAD && !records) {
        char comment[48];
        if (cinit)
            std::snprintf(comment, sizeof comment, "%s", CINIT_COMMENT);
        else
            std::snprintf(comment, sizeof comment, "Start Address '%8s'", name.c_str());
        const MSGS rc = send_block_header(c.task, c.image.get(), h.size, start, comment);
        if (rc != NO_ERR)
            return rc;
    }
    if (!seek_to(c.in.get(), h.fptr))
        return ACCESS_ERR;
    return Read_Secn(start, h.size, c.in.get(), c.magic, c.task, records, c.image.get());
}

MSGS load_sections(CoffLoad& c)
{
    for (const SECT_HDR1& h : c.sections) {
        if (!has_data(h))
            continue;
        const MSGS rc = load_section(c, h);
        if (rc != NO_ERR)
            return rc;
    }
    return c.task == LOAD ? NO_ERR : sink(c, 0, "Terminate Load");
}

// ---- Line numbers -------------------------------------------------------------

// Adds a row to HLL; false when the table is full. Every line entry takes
// a row, so a full table ends the line pass however many entries a file
// claims.
bool add_hll_row(uint32_t address, uint16_t line)
{
    if (lastHLL >= HLL_LAST)
        return false;
    HLL[++lastHLL] = LINE_TBL{address, line};
    return true;
}

// The name loadsymbol gives the entry in `s`.
std::string symbol_row_name()
{
    std::string name = name8(s.sname);
    if (!HLL_file.empty())
        name += ":" + HLL_file;
    return name;
}

// A line entry that marks a function: loads the function's symbol, takes
// its first source line from the ".bf" entry after it and adds the
// function's entry and start rows.
MSGS function_rows(CoffLoad& c, uint32_t index, uint16_t& first_line)
{
    std::FILE* f = c.in.get();
    const off_t back = ftello(f);
    if (back < 0 || !seek_to(f, uint64_t(f_hdr0.symb) + SYMB_SIZE * uint64_t(index)))
        return ACCESS_ERR;
    uint8_t b[SYMB_SIZE];
    if (!read_exact(f, b, sizeof b))
        return ACCESS_ERR;
    s = decode_symb(b);
    const SYMB_TBL function = s;
    int aux_read = 0;
    const MSGS rc = loadsymbol(f, &aux_read);
    if (rc != NO_ERR)
        return rc;
    const int row = s.sname[0] ? ref_offs(symbol_row_name().c_str()) : -1;
    if (read_exact(f, b, sizeof b) && name8(reinterpret_cast<const char*>(b)) == ".bf") {
        if (!read_exact(f, aux.data(), aux.size()))
            return ACCESS_ERR;
        first_line = aux_cline(aux);
    }
    if (!seek_to(f, uint64_t(back)))
        return ACCESS_ERR;
    if (!add_hll_row(row >= 0 ? uint32_t(row) : HLL_NO_SYMBOL, 0) ||
        !add_hll_row(uint32_t(function.svalu), first_line))
        return ACCESS_ERR;
    return NO_ERR;
}

MSGS section_lines(CoffLoad& c, const SECT_HDR1& h)
{
    if (h.nlin == 0)
        return NO_ERR;
    if (!seek_to(c.in.get(), h.lent))
        return ACCESS_ERR;
    uint16_t first_line = 0; // carries over until the next ".bf"
    uint8_t b[LINE_SIZE];
    for (uint32_t i = 0; i < h.nlin; ++i) {
        if (!read_exact(c.in.get(), b, sizeof b))
            return ACCESS_ERR;
        const LINE_TBL e = decode_line(b);
        if (e.HLL_line == 0) {
            const MSGS rc = function_rows(c, e.DSP_addr, first_line);
            if (rc != NO_ERR)
                return rc;
        } else if (!add_hll_row(e.DSP_addr, static_cast<uint16_t>(e.HLL_line + first_line))) {
            return ACCESS_ERR;
        }
    }
    return NO_ERR;
}

MSGS line_pass(CoffLoad& c)
{
    lastHLL = 0;
    HLL_file.clear();
    if (f_hdr0.flag & F_LNNO)
        return NO_ERR;
    for (const SECT_HDR1& h : c.sections) {
        const MSGS rc = section_lines(c, h);
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

// ---- Symbols ------------------------------------------------------------------

MSGS symbol_pass(CoffLoad& c)
{
    std::FILE* f = c.in.get();
    if (!seek_to(f, f_hdr0.symb))
        return ACCESS_ERR;
    uint8_t b[SYMB_SIZE];
    for (int counter = 0; uint32_t(counter) < f_hdr0.nsym; ++counter) {
        if (!read_exact(f, b, sizeof b))
            return ACCESS_ERR;
        s = decode_symb(b);
        const MSGS rc = loadsymbol(f, &counter);
        if (rc != NO_ERR)
            return rc;
    }
    return NO_ERR;
}

MSGS load(CoffLoad& c)
{
    if (!platform::dos_exists(c.name))
        return ACCESS_ERR;
    c.in = platform::dos_fopen(c.name, "rb");
    if (!c.in)
        return OPEN_ERR;
    MSGS rc = read_file_header(c);
    if (rc == NO_ERR)
        rc = read_optional_header(c);
    if (rc == NO_ERR)
        rc = read_section_headers(c);
    // The image is made only for a file accepted as COFF.
    if (rc == NO_ERR && c.task == FILE2HEX)
        rc = open_image(c);
    {
        // A boot is one stream: no other program's words may come between.
        std::optional<LinkGuard> guard;
        if (c.task == BOOT)
            guard.emplace();
        if (rc == NO_ERR && (c.task == BOOT || c.task == FILE2HEX))
            rc = send_boot_header(c);
        if (rc == NO_ERR)
            rc = load_sections(c);
    }
    if (rc == NO_ERR)
        rc = line_pass(c);
    if (rc != NO_ERR)
        return rc;
    // A table too full for the marker is reported by the symbol pass.
    (void)xref_add(HLL_MARKER, 0, 1, 1);
    HLL_file.clear();
    rc = symbol_pass(c);
    if (rc != NO_ERR || c.task != LOAD)
        return rc;
    PC_Appli = ENTRY;
    const uint32_t pc = ENTRY;
    return putmem(DEBUG_CTXT + CTXT_PC, 1, &pc);
}

} // namespace

MSGS Read_Secn(uint32_t first, uint32_t count, std::FILE* f, uint16_t magic, TASK task,
               int record, std::FILE* out)
{
    const std::size_t width = magic == COFF_MAGIC_FIX ? 2 : 4;
    auto read_word = [&](uint32_t& w) {
        uint8_t b[4];
        if (!read_exact(f, b, width))
            return false;
        w = width == 2 ? get_u16(b) : get_u32(b);
        return true;
    };
    auto pass_words = [&](uint32_t address, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w;
            if (!read_word(w))
                return DATA_ERR;
            const MSGS rc = data2target(w, address + i, task, "", out);
            if (rc != NO_ERR)
                return rc;
        }
        return NO_ERR;
    };
    if (!record)
        return pass_words(first, count);

    // ".cinit" records: count, address, count words; a count of 0 ends them.
    // A record must fit in what is left of the section.
    uint32_t left = count;
    while (left > 0) {
        uint32_t n = 0;
        uint32_t address = 0;
        if (!read_word(n))
            return DATA_ERR;
        --left;
        if (n == 0)
            return NO_ERR;
        if (left == 0 || !read_word(address))
            return DATA_ERR;
        --left;
        if (n > left)
            return DATA_ERR;
        if (task != LOAD) {
            const MSGS rc = send_block_header(task, out, n, address, CINIT_COMMENT);
            if (rc != NO_ERR)
                return rc;
        }
        const MSGS rc = pass_words(address, n);
        if (rc != NO_ERR)
            return rc;
        left -= n;
    }
    return NO_ERR;
}

MSGS loadsymbol(std::FILE* f, int* counter)
{
    const int cls = s.sclass;
    int8_t numt = 1;
    bool keep = false;
    if (s.s_aux == 0) {
        keep = s.sname[0] != 0 && s.sectn > 0 &&
               (cls == C_EXT || cls == C_STAT || cls == C_LABEL || cls == C_FCN);
    } else {
        if (!read_exact(f, aux.data(), aux.size()))
            return ACCESS_ERR;
        ++*counter;
        if (s.sname[0] == 0)
            return NO_ERR; // named in the string table, which is not read
        const int base = s.stype & 15;
        const int derived = (s.stype >> 4) & 3;
        numt = (base == 6 || base == 7 || base == 11) ? 2 : 1;
        if (derived == 0) {
            keep = base >= 2 && base <= 7;
            if (keep)
                numt = base <= 5 ? 1 : 2;
        } else if (derived == 2) {
            keep = true;
            numt = 1;
        }
        if (s.sectn < 1)
            keep = false;
        if ((cls == C_EXT || cls == C_STAT) && (!aux_head_zero(aux) || s.stype == 0x24))
            keep = true;
        if (cls == C_FILE)
            HLL_file = aux_fname(aux);
    }
    if (!keep)
        return NO_ERR;
    const std::string name = symbol_row_name();
    if (names_in_table && names_in_table->count(name))
        return NO_ERR; // as xref_add's MULT_REF
    const MSGS rc = xref_add(name.c_str(), uint32_t(s.svalu), numt, 2);
    if (rc != NO_ERR && rc != MULT_REF)
        return rc;
    if (names_in_table)
        names_in_table->insert(name);
    return NO_ERR;
}

MSGS LOADCOFF(const char* name, TASK task)
{
    CoffLoad c;
    c.task = task;
    c.name = name ? name : "";
    if (!has_extension(c.name))
        c.name += OUTEXT; // a "." in a directory name is no extension
    names_in_table = &c.in_table;
    MSGS rc = load(c);
    names_in_table = nullptr;
    c.in.reset();
    // The image replaces an old one only when the conversion went through
    // and every line of it was written.
    if (task == FILE2HEX && (rc == FILE_HEX || (rc == NO_ERR && !c.image.commit())))
        rc = failed_because(COFF_HEX, c.image.reason());
    if (task == FILE2HEX && rc == NO_ERR)
        Output_file = c.image.path();
    return rc;
}

void reset_coff()
{
    coff_state = CoffState{};
}

} // namespace common
