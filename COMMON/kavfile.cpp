// The .KAV list file reader. A list file is the assembler's listing and the
// loadable program at once: one body line per word with its address, and a
// summary at the end with the entry point, the symbols and the sections.
//
// Lines are read whole, with either line end; a line longer than any the
// assembler writes, a number that does not read as one, or a file without
// the summary's end line is a format error. LOADKAVA checks the whole file
// before it writes anything, so a bad file leaves no partial load, boot or
// image behind.
#include "COMMON/kavfile.h"

#include "COMMON/hexfile.h"
#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "platform/dos.h"
#include "platform/dos_output.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace common {

KavFileState kavfile_state;

void reset_kavfile()
{
    kavfile_state = KavFileState{};
}

namespace {

// ---- Reading lines -----------------------------------------------------------

enum class LineRead { Line, End, TooLong };

// Reads one line without its LF or CR LF end.
LineRead next_line(std::FILE* f, std::string& line)
{
    char buf[KAV_LINE_MAX + 3]; // the line, CR, LF and the NUL
    if (!std::fgets(buf, sizeof buf, f))
        return LineRead::End;
    std::size_t n = std::strlen(buf);
    const bool ended = n > 0 && buf[n - 1] == '\n';
    if (!ended && !std::feof(f))
        return LineRead::TooLong;
    if (ended)
        --n;
    if (n > 0 && buf[n - 1] == '\r')
        --n;
    if (n > KAV_LINE_MAX)
        return LineRead::TooLong;
    line.assign(buf, n);
    return LineRead::Line;
}

// ---- Fields ------------------------------------------------------------------

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// A number field: base-prefix notation, ended by a blank or the line's end.
bool read_number(std::string_view s, std::size_t& pos, std::uint32_t& value)
{
    return read_prefixed_number(s, pos, value) && (pos == s.size() || is_blank(s[pos]));
}

// The next blank-separated word after any blanks at `pos`.
std::string_view read_word(std::string_view s, std::size_t& pos)
{
    while (pos < s.size() && is_blank(s[pos]))
        ++pos;
    const std::size_t first = pos;
    while (pos < s.size() && !is_blank(s[pos]))
        ++pos;
    return s.substr(first, pos - first);
}

// One character standing alone as a field.
bool read_char(std::string_view s, std::size_t& pos, char& c)
{
    const std::string_view w = read_word(s, pos);
    if (w.size() != 1)
        return false;
    c = w[0];
    return true;
}

// ---- Line kinds ----------------------------------------------------------------

constexpr std::string_view kEndLine = ">>>> END KAV";
constexpr std::string_view kEntryTag = ">>>> ENTRY ";
constexpr std::string_view kSectTag = ">>>> sect ";
constexpr std::string_view kRefTag = ">>>> ref ";

// Only the summary's own end line ends a file; source text quoted in a body
// line or a message block never does.
bool is_end_line(std::string_view line)
{
    return line == kEndLine;
}

bool starts_with(std::string_view line, std::string_view tag)
{
    return line.substr(0, tag.size()) == tag;
}

// Body lines never begin with ">", so the summary's lines are told by how
// they begin, not by text they may contain.
bool is_entry_line(std::string_view line)
{
    return starts_with(line, kEntryTag);
}

bool is_sect_line(std::string_view line)
{
    return starts_with(line, kSectTag);
}

bool is_ref_line(std::string_view line)
{
    return starts_with(line, kRefTag);
}

// A body line holding a word: "0" in column 11 ("0x" of the word).
bool is_word_line(std::string_view line)
{
    return !line.empty() && line[0] != '>' && line.size() > 11 && line[11] == '0';
}

// ---- Message blocks -------------------------------------------------------------

// A message block quotes the caller's text, the source line and the
// look-ahead line after ">>>> ", so its lines may begin like summary lines
// (a label "sect", "ref" or "ENTRY") or read as the end line. A block runs
// from its header, ">>>> %-12s line %d: ERROR %d  WARNING %d", to the line
// ">>>>".

bool skip_text(std::string_view s, std::size_t& pos, std::string_view text)
{
    if (s.substr(pos, text.size()) != text)
        return false;
    pos += text.size();
    return true;
}

bool skip_digits(std::string_view s, std::size_t& pos)
{
    const std::size_t first = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        ++pos;
    return pos > first;
}

bool is_message_header(std::string_view line)
{
    constexpr std::string_view kLineWord = " line ";
    if (!starts_with(line, ">>>> "))
        return false;
    std::size_t pos = line.rfind(kLineWord);
    if (pos == std::string_view::npos)
        return false;
    pos += kLineWord.size();
    return skip_digits(line, pos) && skip_text(line, pos, ": ERROR ") && skip_digits(line, pos) &&
           skip_text(line, pos, "  WARNING ") && skip_digits(line, pos) && pos == line.size();
}

// Follows the message blocks of a file read line by line from its start.
struct MessageBlocks {
    bool inside = false;

    // True for every line of a block, its header and closing line included.
    bool quoted(std::string_view line)
    {
        if (inside) {
            inside = line != ">>>>";
            return true;
        }
        inside = is_message_header(line);
        return inside;
    }
};

// ---- Walking a file line by line ------------------------------------------------

// What a visitor answers for a line: nothing to go on with the next one, or
// the code that ends the walk.
using LineAnswer = std::optional<MSGS>;
constexpr LineAnswer kNextLine = std::nullopt;

// A malformed line ends the walk with KAV_FILE_ERR.
LineAnswer well_formed(bool ok)
{
    return ok ? kNextLine : LineAnswer(KAV_FILE_ERR);
}

// A failing step ends the walk with its code.
LineAnswer unless_failed(MSGS rc)
{
    return rc == NO_ERR ? kNextLine : LineAnswer(rc);
}

// How a walk ends when no visitor ends it: at the summary's end line, or at
// the end of a file that has none.
struct WalkEnds {
    MSGS end_line = NO_ERR;
    MSGS end_of_file = NO_ERR;
};

// Which lines the message blocks are followed on: every line, or only the
// summary's lines (those that begin with ">"), as the section word walk does.
enum class BlockLines { Every, SummaryOnly };

// Reads `f` from where it stands, line by line, to the summary's end line
// or the end of the file, and hands every line outside a message block to
// `visit`. An overlong line is KAV_FILE_ERR. Message block lines and the end
// line never reach the visitor; with BlockLines::SummaryOnly, body lines
// reach it even inside a block.
template <typename Visit>
MSGS walk_lines(std::FILE* f, WalkEnds ends, BlockLines followed, Visit&& visit)
{
    std::string line;
    MessageBlocks blocks;
    for (;;) {
        switch (next_line(f, line)) {
        case LineRead::End: return ends.end_of_file;
        case LineRead::TooLong: return KAV_FILE_ERR;
        case LineRead::Line: break;
        }
        const bool summary = !line.empty() && line[0] == '>';
        if (followed == BlockLines::Every || summary) {
            if (blocks.quoted(line))
                continue;
            if (is_end_line(line))
                return ends.end_line;
        }
        if (const LineAnswer answer = visit(std::string_view(line)))
            return *answer;
    }
}

bool parse_entry(std::string_view line, std::uint32_t& entry)
{
    std::size_t pos = kEntryTag.size();
    std::uint32_t value = 0;
    if (!read_number(line, pos, value) || pos != line.size())
        return false;
    entry = value;
    return true;
}

struct SectLine {
    std::string_view name;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t length = 0;
};

// A section ends at or after its start: the words between are what a boot
// stream and an image announce for it.
bool parse_sect(std::string_view line, SectLine& sect)
{
    std::size_t pos = kSectTag.size();
    sect.name = read_word(line, pos);
    return !sect.name.empty() && read_number(line, pos, sect.start) && read_number(line, pos, sect.end) &&
           read_number(line, pos, sect.length) && pos == line.size() && sect.end >= sect.start;
}

struct RefLine {
    std::string_view name;
    std::uint32_t value = 0;
    char type = 0;
    char addressable = 0;
};

bool parse_ref(std::string_view line, RefLine& ref)
{
    std::size_t pos = kRefTag.size();
    ref.name = read_word(line, pos);
    return !ref.name.empty() && read_number(line, pos, ref.value) && read_char(line, pos, ref.type) &&
           ref.type >= '0' && ref.type <= '9' && read_char(line, pos, ref.addressable) && pos == line.size();
}

bool parse_word(std::string_view line, std::uint32_t& address, std::uint32_t& value)
{
    std::size_t pos = 0;
    return read_number(line, pos, address) && read_number(line, pos, value);
}

// The name of the section that a directive line selects (".sect" and
// ".brstart" with a quoted name, ".text" and ".data" their own), or nothing
// for any other line. The keyword is matched whole, as the assembler does,
// so a comment mentioning a section directive selects nothing.
std::optional<std::string> selected_section(std::string_view line)
{
    constexpr std::size_t kTextColumn = 22;
    if (line.empty() || line[0] == '>' || line.size() <= kTextColumn)
        return std::nullopt;
    const std::size_t tag = line.find("directive");
    if (tag == std::string_view::npos || tag > 12)
        return std::nullopt;
    const std::string_view text = line.substr(kTextColumn);
    std::size_t i = 0;
    while (i < text.size() && !is_blank(text[i]) && text[i] != ':') // the label
        ++i;
    while (i < text.size() && (is_blank(text[i]) || text[i] == ':' || text[i] == ','))
        ++i;
    std::string keyword;
    for (; i < text.size() && !is_blank(text[i]) && text[i] != ';'; ++i)
        keyword += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]);
    if (keyword == ".text" || keyword == ".data")
        return keyword;
    if (keyword != ".sect" && keyword != ".brstart")
        return std::nullopt;
    const std::size_t open = text.find('"', i);
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
}

// The section the assembler opens by itself at the start of each pass.
constexpr std::string_view kDefaultSection = "Default_sect";

// Section names compare as the section table holds them: at most 15 characters.
bool same_section(std::string_view a, std::string_view b)
{
    constexpr std::size_t kHeld = SEG_NAME - 1;
    return a.substr(0, kHeld) == b.substr(0, kHeld);
}

// Copies a name into a fixed field, cut to fit with its NUL.
template <std::size_t N>
void copy_name(char (&field)[N], std::string_view name)
{
    const std::size_t n = name.size() < N - 1 ? name.size() : N - 1;
    std::memcpy(field, name.data(), n);
    field[n] = '\0';
}

// ---- HEX image of a conversion ---------------------------------------------------

// The image's name: the list file's name with the extension "hex" (a "."
// in a directory name is left alone).
std::string hex_image_name(const std::string& name)
{
    return derived_name(name, "hex");
}

// The boot header: the bus set-up and a one-word block at the entry point.
// On the K51 board a boot sends the bus width as the two single bytes 8 and
// 0; a failed byte ends the boot there. Of the words only the result of the
// last counts: a link that fails on the way fails it too. The dummy data word goes to the entry address, so the K51
// refusal of the boot loader's own words applies to it.
MSGS boot_header(TASK task, std::FILE* out)
{
    // Only the last word's result counts: a link that failed on the way
    // fails that word too.
    const auto word = [&](std::uint32_t value, std::uint32_t address, const char* comment) {
        (void)data2target(value, address, task, comment, out);
    };
    if (TARGET == 0 && task == BOOT) {
        MSGS rc = xmit_byte(8);
        if (rc == NO_ERR)
            rc = xmit_byte(0);
        if (rc != NO_ERR)
            return rc;
    } else {
        word(8, 0, "Bus Width");
    }
    if (TARGET == 0) {
        word(STRB0, 0, "Bus Control ws=7");
    } else {
        word(IOSTRB, 0, "IOSTRB");
        word(STRB0, 0, "STRB0");
        word(STRB1, 0, "STRB1");
    }
    word(1, 0, "Dummy Section size");
    word(ENTRY, 0, "Dummy Start Address");
    if (TARGET != 0)
        word(STRB(ENTRY, 0, 0, 0), 0, "Dummy STRBx ctrl");
    return data2target(0, ENTRY, task, "Dummy Data", out);
}

// The block header of one section; the boot loader does not answer them,
// so their results are not looked at: a link that failed on the way fails
// the section's first word.
void section_header(TASK task, std::FILE* out)
{
    const auto word = [&](std::uint32_t value, const char* comment) {
        (void)data2target(value, 0, task, comment, out);
    };
    const std::string start = std::string("Start Address '") + section_name + "'";
    word(section_offs - section_start, "Section Size");
    word(section_start, start.c_str());
    if (TARGET != 0)
        word(STRB(section_start, 0, 0, 0), "STRBx ctrl");
}

} // namespace

// ---- The readers -------------------------------------------------------------------

MSGS check_kav_file(const char* name)
{
    platform::File f = platform::dos_fopen(name, "r");
    if (!f)
        return OPEN_ERR;
    int sections = 0;
    // An overlong line, or no end line, is a malformed file.
    return walk_lines(f.get(), {NO_ERR, KAV_FILE_ERR}, BlockLines::Every, [&](std::string_view line) {
        std::uint32_t a = 0, b = 0;
        SectLine sect;
        RefLine ref;
        return well_formed(is_entry_line(line) ? parse_entry(line, a)
                           : is_sect_line(line) ? parse_sect(line, sect) && ++sections <= KAV_MAX_SECTIONS
                           : is_ref_line(line)  ? parse_ref(line, ref)
                           : is_word_line(line) ? parse_word(line, a, b)
                                                : true);
    });
}

MSGS getsection(const char* name)
{
    platform::File f = platform::dos_fopen(name, "r");
    if (!f)
        return OPEN_ERR;
    if (std::fseek(f.get(), fpos, SEEK_SET) != 0)
        return d_EOF;
    // The summary stands at the end, however long the program: search to it.
    // fpos never lies inside a message block.
    return walk_lines(f.get(), {d_END, d_EOF}, BlockLines::Every, [&](std::string_view line) -> LineAnswer {
        if (is_entry_line(line))
            return well_formed(parse_entry(line, ENTRY));
        if (!is_sect_line(line))
            return kNextLine;
        SectLine sect;
        if (!parse_sect(line, sect))
            return KAV_FILE_ERR;
        fpos = std::ftell(f.get());
        copy_name(section_name, sect.name);
        section_start = sect.start;
        section_offs = sect.end;
        return NO_ERR;
    });
}

MSGS loadsegments(const char* name)
{
    platform::File f = platform::dos_fopen(name, "r");
    if (!f)
        return FATAL_OPEN;
    last_segment = 0;
    return walk_lines(f.get(), {}, BlockLines::Every, [](std::string_view line) -> LineAnswer {
        if (is_entry_line(line))
            return well_formed(parse_entry(line, ENTRY));
        if (!is_sect_line(line))
            return kNextLine;
        SectLine sect;
        if (!parse_sect(line, sect) || last_segment >= SEG_ROWS)
            return KAV_FILE_ERR;
        segments& row = SEG[static_cast<std::size_t>(last_segment)];
        copy_name(row.name, sect.name);
        row.start = static_cast<std::int32_t>(sect.start);
        row.offs = static_cast<std::int32_t>(sect.end);
        row.length = static_cast<std::int32_t>(sect.length);
        ++last_segment;
        return kNextLine;
    });
}

namespace {

// Passes (address, value) of every word of the section named section_name
// to `take`; its first failure ends the walk and is returned.
template <typename Take>
MSGS for_each_section_word(const char* name, Take&& take)
{
    platform::File f = platform::dos_fopen(name, "r");
    if (!f)
        return OPEN_ERR;
    // Every pass of the assembler begins in its default section, which no
    // directive line selects: its words are the section's from the start.
    bool inside = same_section(section_name, kDefaultSection);
    return walk_lines(f.get(), {}, BlockLines::SummaryOnly, [&](std::string_view line) -> LineAnswer {
        if (is_word_line(line)) {
            if (!inside)
                return kNextLine;
            std::uint32_t address = 0, value = 0;
            if (!parse_word(line, address, value))
                return KAV_FILE_ERR;
            return unless_failed(take(address, value));
        }
        if (const auto selected = selected_section(line))
            inside = same_section(*selected, section_name);
        return kNextLine;
    });
}

} // namespace

MSGS write_seg_val(const char* name, TASK task, std::FILE* out)
{
    return for_each_section_word(name, [&](std::uint32_t address, std::uint32_t value) {
        return data2target(value, address, task, "", out);
    });
}

MSGS read_syms(const char* name)
{
    platform::File f = platform::dos_fopen(name, "r");
    if (!f)
        return OPEN_ERR;
    // The symbols stand in the summary at the end: read to it.
    return walk_lines(f.get(), {}, BlockLines::Every, [](std::string_view line) -> LineAnswer {
        if (!is_ref_line(line))
            return kNextLine;
        RefLine ref;
        if (!parse_ref(line, ref))
            return KAV_FILE_ERR;
        const std::int8_t numt = ref.type >= '2' && ref.type <= '5' ? static_cast<std::int8_t>(ref.type - '0') : 1;
        const std::int8_t symt = ref.addressable == '1' ? 2 : ref.addressable == '2' ? 3 : 1;
        const std::string symbol(ref.name);
        MSGS rc = xref_add(symbol.c_str(), ref.value, numt, symt);
        if (rc == MULT_REF)
            rc = xref_mod2(symbol.c_str(), ref.value, numt, symt);
        return unless_failed(rc);
    });
}

namespace {

// Reads the first line in binary and checks the assembler's signature.
MSGS check_header(const char* name)
{
    platform::File f = platform::dos_fopen(name, "rb");
    if (!f)
        return OPEN_ERR;
    char first[20] = {};
    if (!std::fgets(first, sizeof first, f.get()))
        return KAV_FILE_ERR;
    constexpr std::string_view kSignature = ">>>> KAV5A K5x";
    if (std::string_view(first).substr(0, kSignature.size()) != kSignature)
        return KAV_FILE_ERR;
    return NO_ERR;
}

// What a failed section search means for the load.
MSGS search_failure(MSGS rc)
{
    return rc == d_EOF || rc == d_filelength ? KAV_FILE_ERR : rc;
}

// The K51 boot loader lives in these two words and cannot be booted over.
bool boot_loader_word(std::uint32_t address)
{
    return TARGET == 0 && (address == 0x809800u || address == 0x809801u);
}

// Before a boot or an image is begun: every section's words must number
// its size word (a section switched inside a .loop block does not), and a
// K51 boot must not reach the boot loader's words, the dummy word at the
// entry included. KAV_FILE_ERR or BOOT_RNG, with nothing sent or written.
MSGS check_streamed_sections(const char* name, TASK task)
{
    const bool boot_range = task == BOOT && TARGET == 0;
    fpos = 0;
    for (int s = 0; s < KAV_MAX_SECTIONS; ++s) {
        MSGS rc = getsection(name);
        if (rc == d_END)
            return NO_ERR;
        if (rc != NO_ERR)
            return search_failure(rc);
        if (s == 0 && boot_range && boot_loader_word(ENTRY))
            return BOOT_RNG;
        if (section_offs == section_start)
            continue;
        std::uint32_t words = 0;
        rc = for_each_section_word(name, [&](std::uint32_t address, std::uint32_t) {
            ++words;
            return boot_range && boot_loader_word(address) ? BOOT_RNG : NO_ERR;
        });
        if (rc != NO_ERR)
            return rc;
        if (words != section_offs - section_start)
            return KAV_FILE_ERR;
    }
    return NO_ERR;
}

// The sections of a checked file into target memory (LOAD), over the link
// (BOOT) or into the image `out` (FILE2HEX): the boot header before the
// first, each section's block, then the program counter or the terminator.
MSGS stream_program(const char* name, TASK task, std::FILE* out)
{
    // A boot is one stream: no other program's words may come between.
    std::optional<LinkGuard> guard;
    if (task == BOOT)
        guard.emplace();
    fpos = 0;
    for (int s = 0; s < KAV_MAX_SECTIONS; ++s) {
        MSGS rc = getsection(name);
        if (rc == d_END)
            break;
        if (rc != NO_ERR)
            return search_failure(rc);
        if (s == 0 && task != LOAD) {
            if (task == BOOT) {
                const MSGS reset = KAV_reset();
                if (reset != NO_ERR && reset != EXT_MSG_OK)
                    return reset;
            }
            rc = boot_header(task, out);
            if (rc != NO_ERR)
                return rc;
        }
        if (section_offs == section_start)
            continue;
        if (task != LOAD)
            section_header(task, out);
        rc = write_seg_val(name, task, out);
        if (rc != NO_ERR)
            return rc;
    }

    if (task == LOAD) {
        PC_Appli = ENTRY;
        return putmem(DEBUG_CTXT + CTXT_PC, 1, &ENTRY);
    }
    // A boot whose last word did not reach the board has not booted.
    return data2target(0, 0, task, "Terminate Load", out);
}

} // namespace

MSGS LOADKAVA(const char* name, TASK task)
{
    MSGS rc = check_header(name);
    if (rc != NO_ERR)
        return rc;
    set_DASM_file(name);
    if (task != LOAD && task != BOOT && task != FILE2HEX && task != SLOAD)
        return UNKN_ERR;
    rc = check_kav_file(name);
    if (rc != NO_ERR)
        return rc;
    if (task == SLOAD)
        return search_failure(read_syms(name));
    if (task == BOOT || task == FILE2HEX) {
        rc = check_streamed_sections(name, task);
        if (rc != NO_ERR)
            return rc;
    }

    if (task != FILE2HEX)
        return stream_program(name, task, nullptr);
    // The image replaces an old one only when it is whole.
    platform::OutputFile image;
    const std::string image_name = hex_image_name(name);
    // "prog.kav.hex" would be replaced by its own image.
    if (!image.open(image_name) || platform::dos_same_file(name, image.path()))
        return failed_because(KAV_HEX, image.reason());
    std::fputs(TARGET == 0 ? "FILE2HEX\n" : "FILE2HEX_K52\n", image.get());
    rc = stream_program(name, task, image.get());
    if (rc == FILE_HEX || (rc == NO_ERR && !image.commit()))
        rc = failed_because(KAV_HEX, image.reason());
    if (rc == NO_ERR)
        Output_file = image.path();
    return rc;
}

} // namespace common
