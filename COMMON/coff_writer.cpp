// The COFF writer: turns a list file (KAV2COFF) or a block of target memory
// (MEM2COFF) into a COFF file that the reader, and other COFF tools, load:
// file and optional header, 40-byte section headers, raw data and the labels
// as plain symbols.
#include "COMMON/coff.h"

#include "COMMON/hexfile.h"
#include "COMMON/kavfile.h"
#include "COMMON/kernel.h"
#include "COMMON/loadfile.h"
#include "COMMON/symbols.h"
#include "platform/dos.h"
#include "platform/dos_output.h"

#include <sys/types.h>

#include <cstring>
#include <vector>

namespace common {

namespace {

constexpr uint64_t HEADERS_SIZE = FILE_HDR_SIZE + OPTN_HDR_SIZE;

bool write_bytes(std::FILE* f, const uint8_t* p, std::size_t n)
{
    return std::fwrite(p, 1, n, f) == n;
}

// The section rows the file describes: the list file's, or one for the block.
MSGS fill_sections(const std::string& name, uint32_t first, uint32_t count, TASK task)
{
    if (task == KAV2COFF)
        return loadsegments(name.c_str());
    last_segment = 1;
    std::memset(SEG[0].name, 0, sizeof SEG[0].name);
    std::memcpy(SEG[0].name, "MEM2COFF", 8);
    SEG[0].start = static_cast<int32_t>(first);
    SEG[0].length = static_cast<int32_t>(count);
    return NO_ERR;
}

int section_count()
{
    return last_segment < 0 ? 0 : (last_segment > SEG_ROWS ? SEG_ROWS : last_segment);
}

// Headers of every section, their data placed one after another behind them.
// False when the data would not fit the 32-bit offsets of the format.
bool section_headers(std::vector<SECT_HDR1>& out)
{
    const int n = section_count();
    uint64_t offset = HEADERS_SIZE + SECT_HDR0_SIZE * uint64_t(n);
    for (int i = 0; i < n; ++i) {
        SECT_HDR1 h;
        std::memcpy(h.name, SEG[i].name, strnlen(SEG[i].name, sizeof h.name));
        h.radd = h.vadd = uint32_t(SEG[i].start);
        h.size = uint32_t(SEG[i].length);
        h.fptr = uint32_t(offset);
        offset += 4 * uint64_t(h.size);
        if (offset > 0xFFFFFFFFu)
            return false;
        out.push_back(h);
    }
    return true;
}

bool write_headers(std::FILE* f, const std::vector<SECT_HDR1>& sections)
{
    FILE_HDR0 fh;
    fh.mgc = COFF_MAGIC;
    fh.sect = static_cast<uint16_t>(sections.size());
    fh.nsym = uint32_t(last_ref - post_boot_sym); // placeholders until the end
    fh.optn = OPTN_HDR_SIZE;
    OPTN_HDR oh;
    oh.mgc = OPTN_MAGIC_DOS;
    oh.vers = 0x100;
    oh.entry = ENTRY;
    uint8_t b[HEADERS_SIZE];
    encode_file_hdr(fh, b);
    encode_optn_hdr(oh, b + FILE_HDR_SIZE);
    if (!write_bytes(f, b, sizeof b))
        return false;
    for (const SECT_HDR1& h : sections) {
        uint8_t sb[SECT_HDR0_SIZE];
        encode_sect_hdr0(h, sb);
        if (!write_bytes(f, sb, sizeof sb))
            return false;
    }
    return true;
}

// Each section's words from the list file. A section whose word lines do
// not hold exactly its length in words would shift every later section's
// data away from the offset its header gives, so it is refused, as is one
// whose walk or write failed.
MSGS list_data(std::FILE* f, const std::string& name, const std::vector<SECT_HDR1>& sections)
{
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::memset(section_name, 0, sizeof section_name);
        std::memcpy(section_name, SEG[i].name, strnlen(SEG[i].name, sizeof SEG[i].name));
        const off_t before = ftello(f);
        const MSGS rc = write_seg_val(name.c_str(), KAV2COFF, f);
        const off_t after = ftello(f);
        if (rc != NO_ERR || before < 0 || after - before != off_t(4) * off_t(sections[i].size))
            return KAV_COFF;
    }
    return NO_ERR;
}

MSGS memory_data(std::FILE* f, uint32_t first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        const MSGS rc = getmem(first + i, 1, &word);
        if (rc != NO_ERR)
            return rc;
        uint8_t b[4];
        put_u32(b, word);
        if (!write_bytes(f, b, sizeof b))
            return MEM_COFF;
    }
    return NO_ERR;
}

// The labels inside the converted range, as plain 8-character symbols.
// Returns the number written, or -1 when the file takes no more.
long write_symbols(std::FILE* f, uint32_t first, uint32_t count, TASK task)
{
    const int from = task == MEM2COFF ? 0 : post_boot_sym;
    const int32_t low = int32_t(first);
    const int32_t high = int32_t(first + count);
    long written = 0;
    for (int r = from < 0 ? 0 : from; r < last_ref && r < SYM_ROWS; ++r) {
        const XREF_TABLE& row = SYM[r];
        if (row.symt != 2 || row.value <= low)
            continue;
        if (task == MEM2COFF && row.value >= high)
            continue;
        SYMB_TBL e;
        if (row.sptr)
            std::memcpy(e.sname, row.sptr, strnlen(row.sptr, sizeof e.sname));
        e.svalu = row.value;
        e.sectn = 1;
        e.stype = 5;
        e.sclass = C_LABEL;
        uint8_t b[SYMB_SIZE];
        encode_symb(e, b);
        if (!write_bytes(f, b, sizeof b))
            return -1;
        ++written;
    }
    return written;
}

MSGS write_coff(std::FILE* f, const std::string& name, uint32_t first, uint32_t count, TASK task)
{
    const MSGS failed_write = task == KAV2COFF ? KAV_COFF : MEM_COFF;
    MSGS rc = fill_sections(name, first, count, task);
    if (rc != NO_ERR)
        return rc;
    std::vector<SECT_HDR1> sections;
    if (!section_headers(sections))
        return failed_write;
    if (!write_headers(f, sections))
        return failed_write;
    rc = task == KAV2COFF ? list_data(f, name, sections) : memory_data(f, first, count);
    if (rc != NO_ERR)
        return rc;
    const off_t symb = ftello(f);
    const long nsym = write_symbols(f, first, count, task);
    if (symb < 0 || symb > off_t(0xFFFFFFFF) || nsym < 0)
        return failed_write;
    uint8_t b[8];
    put_u32(b, uint32_t(symb));
    put_u32(b + 4, uint32_t(nsym));
    if (fseeko(f, 8, SEEK_SET) != 0 || !write_bytes(f, b, sizeof b))
        return failed_write;
    return NO_ERR;
}

} // namespace

MSGS CVT2COFF(const char* name, uint32_t first, uint32_t count, TASK task)
{
    if (task != KAV2COFF && task != MEM2COFF)
        return UNKN_ERR;
    const std::string in_name = name ? name : "";
    const std::string out_name = derived_name(in_name, "out");
    platform::OutputFile out;
    const bool opened = out.open(out_name);
    // "prog.out" given as a list file would be replaced by its own conversion.
    if (task == KAV2COFF && platform::dos_same_file(in_name, out.path()))
        return KAV_COFF;
    if (!opened)
        return failed_because(FATAL_OPEN, out.reason());
    const MSGS failed_write = task == KAV2COFF ? KAV_COFF : MEM_COFF;
    MSGS rc = write_coff(out.get(), in_name, first, count, task);
    // A failed conversion leaves the old file as it was, and no file with
    // placeholder fields.
    if (rc == NO_ERR && !out.commit())
        rc = failed_write;
    if (rc == failed_write)
        rc = failed_because(failed_write, out.reason());
    if (rc == NO_ERR)
        Output_file = out.path();
    return rc;
}

} // namespace common
