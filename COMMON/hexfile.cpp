// HEX boot images and the target data sink.
//
// An image is a text file: a title line naming the board ("FILE2HEX" for
// the K51, "FILE2HEX_K52" for the K52), then one word per line, "0x%08lx  "
// and a comment: the bus width, the bus-control words, a one-word dummy
// block at the entry point, one block (size, start, on the K52 a strobe
// word, data) per section, and 0 to end. The same words go over the link
// when a program is booted.
//
// An image is read and checked whole before anything goes to the board, so
// that a bad image is refused with nothing sent.
#include "COMMON/hexfile.h"

#include "COMMON/kernel.h"
#include "COMMON/link.h"
#include "COMMON/loadfile.h"
#include "COMMON/strhelp.h"
#include "COMMON/symbols.h"
#include "platform/dos.h"
#include "platform/dos_output.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace common {
namespace {

// Words that the smart load writes in one memory transaction; a longer
// block goes in pieces of this size.
constexpr uint32_t MAX_BLOCK = 10000;

// Characters of a line that matter; the rest of a longer line is a comment.
constexpr std::size_t LINE_KEEP = 256;

// Bus width, the first word of every boot stream.
constexpr uint32_t BUS_WIDTH = 8;

const char* image_title()
{
    return TARGET == 0 ? "FILE2HEX" : "FILE2HEX_K52";
}

// Bus-control words after the bus width: STRB0 on the K51; IOSTRB, STRB0
// and STRB1 on the K52.
std::size_t control_words()
{
    return TARGET == 0 ? 1 : 3;
}

// One line without its line feed, at most LINE_KEEP characters kept. False
// at the end of the file. `whole` tells whether a line feed ended it, as
// it ends every line a writer finished.
bool read_line(std::FILE* f, std::string& line, bool* whole = nullptr)
{
    line.clear();
    int c = std::fgetc(f);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(f))
        if (line.size() < LINE_KEEP)
            line.push_back(static_cast<char>(c));
    if (whole)
        *whole = c == '\n';
    return true;
}

// The number at the start of a line: "0x" hexadecimal, a leading "0" octal,
// else decimal, an unsigned 32-bit value followed by the end of the line or
// a blank before its comment. Anything else is no number.
bool parse_number(const std::string& line, uint32_t& value)
{
    std::size_t pos = 0;
    return read_prefixed_number(line, pos, value) &&
           (pos == line.size() || line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r');
}

// A block of an image: where its data words stand in the stream.
struct Block {
    uint32_t start;
    std::size_t data; // index of its first data word in Image::stream
    uint32_t size;
};

// The words of an image from the bus width up to the terminating 0.
struct Image {
    std::vector<uint32_t> stream;
    std::vector<Block> blocks;
};

// The next number of the image into the stream; false at the end of the
// file or for a line that holds no number.
bool next_word(std::FILE* f, Image& image, uint32_t& value)
{
    std::string line;
    if (!read_line(f, line) || !parse_number(line, value))
        return false;
    image.stream.push_back(value);
    return true;
}

// A block's size, or the terminating 0, in a line of its own: an image cut
// inside the line ("0x0" of "0x00000010  Section Size") would read as the
// end of the image and load without its last blocks.
bool next_size(std::FILE* f, Image& image, uint32_t& size)
{
    std::string line;
    bool whole = false;
    if (!read_line(f, line, &whole) || !whole || !parse_number(line, size))
        return false;
    image.stream.push_back(size);
    return true;
}

// True when a line after the terminating 0 begins with a number: the
// blocks ended early (a block of size 0 written for an empty section reads
// as the end), and the words of those lines would never reach the board.
// Lines without a number (blank ones, notes) change nothing.
bool words_follow(std::FILE* f)
{
    std::string line;
    while (read_line(f, line)) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])))
            return true;
    }
    return false;
}

// Reads the title line and the whole stream. A title for the other board,
// a line without a number, an image that ends before its terminating 0, or
// inside a size line, and one with words after it are refused with OPEN_ERR.
MSGS read_image(const char* name, Image& image)
{
    platform::File f = platform::dos_fopen(name, "rb");
    if (!f)
        return FATAL_OPEN;
    std::string title;
    read_line(f.get(), title);
    title = title.substr(0, title.find_first_of("\r\n"));
    if (title != image_title())
        return OPEN_ERR;

    uint32_t value = 0;
    for (std::size_t i = 0; i < 1 + control_words(); ++i)
        if (!next_word(f.get(), image, value))
            return OPEN_ERR;
    for (;;) {
        uint32_t size = 0;
        if (!next_size(f.get(), image, size))
            return OPEN_ERR;
        if (size == 0)
            return words_follow(f.get()) ? OPEN_ERR : NO_ERR;
        Block block{0, 0, size};
        if (!next_word(f.get(), image, block.start))
            return OPEN_ERR;
        if (TARGET != 0 && !next_word(f.get(), image, value)) // the strobe word
            return OPEN_ERR;
        block.data = image.stream.size();
        for (uint32_t n = 0; n < size; ++n)
            if (!next_word(f.get(), image, value))
                return OPEN_ERR;
        image.blocks.push_back(block);
    }
}

// The K51 boot loader lives in 0x809800-0x809801: a block that reaches
// either word cannot be booted.
bool reaches_boot_loader(const Image& image)
{
    if (TARGET != 0)
        return false;
    for (const Block& b : image.blocks)
        if (b.start <= 0x809801u && uint64_t{b.start} + b.size > 0x809800u)
            return true;
    return false;
}

// The boot: reset the board, then the whole stream, with the guard held
// throughout so that no other program's words come between. The bus width
// goes out as the two single bytes 8 and 0 on the K51 and as a word on the
// K52, as a list-file or COFF boot sends it.
MSGS boot_image(const Image& image)
{
    if (reaches_boot_loader(image))
        return BOOT_RNG;
    LinkGuard guard;
    MSGS rc = KAV_reset();
    if (rc != EXT_MSG_OK)
        return rc;
    if (TARGET == 0) {
        rc = xmit_byte(static_cast<int8_t>(BUS_WIDTH));
        if (rc == NO_ERR)
            rc = xmit_byte(0);
    } else {
        rc = xmit_long(BUS_WIDTH);
    }
    for (std::size_t i = 1; i < image.stream.size() && rc == NO_ERR; ++i)
        rc = xmit_long(image.stream[i]);
    return rc;
}

// Words of a block as one kernel memory write: command, count, address, 1,
// data.
MSGS write_piece(const Image& image, std::size_t data, uint32_t address, uint32_t count)
{
    disable_Mtask();
    MSGS rc = NO_ERR;
    for (uint32_t word : {uint32_t{CMD_PUTMEM}, count, address, uint32_t{1}})
        if (rc == NO_ERR)
            rc = xmit_long(word);
    for (uint32_t n = 0; n < count && rc == NO_ERR; ++n)
        rc = xmit_long(image.stream[data + n]);
    enable_Mtask();
    return rc;
}

// One block, in memory writes of at most MAX_BLOCK words each.
MSGS load_block(const Image& image, const Block& block)
{
    for (uint32_t done = 0; done < block.size;) {
        const uint32_t count = std::min(block.size - done, MAX_BLOCK);
        const MSGS rc = write_piece(image, block.data + done, block.start + done, count);
        if (rc != NO_ERR)
            return rc;
        done += count;
    }
    return NO_ERR;
}

// The smart load: every block into target memory through the kernel; the
// first block's start is the entry point, which becomes the program counter.
MSGS smart_load(const Image& image)
{
    for (std::size_t b = 0; b < image.blocks.size(); ++b) {
        if (b == 0)
            ENTRY = image.blocks[0].start;
        const MSGS rc = load_block(image, image.blocks[b]);
        if (rc != NO_ERR)
            return rc;
    }
    if (current_seg >= 0 && current_seg < SEG_ROWS)
        SEG[current_seg].offs = static_cast<int32_t>(ENTRY);
    PC_Appli = ENTRY;
    return putmem(DEBUG_CTXT + CTXT_PC, 1, &ENTRY);
}

// The image written by a memory save: the name with the extension "hex".
std::string mem_image_name(const std::string& name)
{
    return derived_name(name, "hex");
}

// The boot header of an image: bus set-up and the dummy block at ENTRY.
MSGS write_header(std::FILE* out)
{
    MSGS rc = NO_ERR;
    const auto line = [&](uint32_t word, const char* comment) {
        if (rc == NO_ERR)
            rc = data2target(word, 0, FILE2HEX, comment, out);
    };
    line(BUS_WIDTH, "Bus Width");
    if (TARGET == 0) {
        line(STRB0, "Bus Control ws=7");
    } else {
        line(IOSTRB, "IOSTRB");
        line(STRB0, "STRB0");
        line(STRB1, "STRB1");
    }
    line(1, "Dummy Section size");
    line(ENTRY, "Dummy Start Address");
    if (TARGET != 0)
        line(STRB(ENTRY, 0, 0, 0), "Dummy STRBx ctrl");
    line(0, "Dummy Data");
    return rc;
}

// The block of a memory save: its header, then the words read from the
// board one at a time. A failed read ends it with the read's code. A save
// of no words writes no block: its size 0 would end the image before the
// lines of the block.
MSGS write_memory_block(std::FILE* out, uint32_t first, uint32_t count)
{
    if (count == 0)
        return NO_ERR;
    MSGS rc = data2target(count, 0, FILE2HEX, "Section Size", out);
    if (rc == NO_ERR)
        rc = data2target(first, 0, FILE2HEX, "Section start MEM2HEX", out);
    if (rc == NO_ERR && TARGET != 0)
        rc = data2target(STRB(first, 0, 0, 0), 0, FILE2HEX, "STRBx ctrl", out);
    for (uint32_t n = 0; n < count && rc == NO_ERR; ++n) {
        uint32_t word = 0;
        rc = getmem(first + n, 1, &word);
        if (rc == NO_ERR)
            rc = data2target(word, first + n, FILE2HEX, "", out);
    }
    return rc;
}

} // namespace

MSGS data2target(uint32_t word, uint32_t address, TASK task, const char* comment, std::FILE* out)
{
    switch (task) {
    case LOAD:
        return putmem(address, 1, &word);
    case BOOT:
        // A K51 board cannot be booted with words at these two addresses.
        if (TARGET == 0 && (address == 0x809800u || address == 0x809801u))
            return BOOT_RNG;
        return xmit_long(word);
    case FILE2HEX:
        if (!out)
            return UNKN_ERR;
        if (std::fprintf(out, "0x%08lx  %s\n", static_cast<unsigned long>(word),
                         comment ? comment : "") < 0)
            return FILE_HEX;
        return NO_ERR;
    case KAV2COFF:
        if (!out)
            return UNKN_ERR;
        for (int i = 0; i < 4; ++i)
            if (std::fputc(static_cast<int>((word >> (8 * i)) & 0xFF), out) == EOF)
                return KAV_COFF;
        return NO_ERR;
    case SLOAD:
        return NO_ERR;
    default:
        return UNKN_ERR;
    }
}

MSGS Save_Mem_HEX(const char* name, uint32_t first, uint32_t count)
{
    platform::OutputFile image;
    if (!image.open(mem_image_name(name ? name : "")))
        return failed_because(MEM_HEX, image.reason());
    std::FILE* out = image.get();
    MSGS rc = std::fprintf(out, "%s\n", image_title()) < 0 ? MEM_HEX : NO_ERR;
    if (rc == NO_ERR)
        rc = write_header(out);
    if (rc == NO_ERR)
        rc = write_memory_block(out, first, count);
    if (rc == NO_ERR)
        rc = data2target(0, 0, FILE2HEX, "Terminate Load", out);
    if (rc == FILE_HEX)
        rc = MEM_HEX;
    // A save that fails leaves the old image as it was.
    if (rc == NO_ERR && !image.commit())
        rc = MEM_HEX;
    if (rc == MEM_HEX)
        rc = failed_because(MEM_HEX, image.reason());
    if (rc == NO_ERR)
        Output_file = image.path();
    return rc;
}

bool Hex_Image_Whole(const char* name)
{
    Image image;
    return read_image(name ? name : "", image) == NO_ERR;
}

MSGS Load_Hex_File(const char* name, TASK task)
{
    Image image;
    const MSGS rc = read_image(name ? name : "", image);
    if (rc != NO_ERR)
        return rc;
    return task == BOOTHEX ? boot_image(image) : smart_load(image);
}

} // namespace common
