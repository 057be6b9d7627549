// WAV files for KAV_WAV: headers read for playing, and recordings that
// stay whole WAV files while they grow.
//
// A recording's header is rewritten after every block with the sizes of
// what the file then holds, the block first and the header after it, and
// the termination signals wait meanwhile: a recording ended by a key, a
// failed transfer, a full disk or a signal is a valid file of the samples
// it got. Only a kill that cannot be held (SIGKILL, a power loss) may leave
// one block more in the file than its header counts.
#include "KAV5APPS/wav_file.h"

#include "COMMON/coff.h"
#include "platform/dos_output.h"
#include "platform/termination.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace common;

namespace kav_wav {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kPcmFmtSize = 16;        // the fmt chunk's fields up to bits per sample
constexpr uint32_t kExtensibleFmtSize = 40; // the fmt chunk with its sub-format GUID
constexpr long kFirstChunk = 12;            // after "RIFF", its size and "WAVE"
constexpr int kMaxChunks = 1024;            // chunks looked through for fmt and data

// The sub-format GUID's bytes after its leading format tag:
// {tttt0000-0000-0010-8000-00AA00389B71}.
const uint8_t kGuidBase[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// True when the text stands in the bytes from `from` up to the next zero
// byte (or the end of what was read).
bool text_before_zero(const uint8_t* bytes, std::size_t from, std::size_t size, const char* text)
{
    std::size_t end = from;
    while (end < size && bytes[end] != 0)
        ++end;
    const std::size_t n = std::strlen(text);
    for (std::size_t i = from; i + n <= end; ++i)
        if (std::memcmp(bytes + i, text, n) == 0)
            return true;
    return false;
}

bool read_at(std::FILE* f, long at, uint8_t* bytes, std::size_t size)
{
    return std::fseek(f, at, SEEK_SET) == 0 && std::fread(bytes, 1, size, f) == size;
}

// Why a walk through the chunks stopped before it found both the fmt and
// the data chunk.
enum class WalkEnd {
    none,       // both found
    end,        // the last chunk ended with the file
    cut_header, // the file ends inside a chunk's id and size
    cut_chunk,  // the file ends inside a chunk (not the data chunk)
    no_pad,     // an odd-sized chunk is not followed by its pad byte
    too_many,   // kMaxChunks chunks and no end
};

// Where the chunks of a RIFF file stand: the fmt chunk's payload and size,
// the data chunk's payload and size, and why the walk stopped early.
struct Chunks {
    bool fmt = false;
    bool data = false;
    WalkEnd end = WalkEnd::none;
    char chunk[4] = {}; // the chunk cut_chunk and no_pad name
    long fmt_at = 0;
    uint32_t fmt_size = 0;
    long data_at = 0;
    uint32_t data_size = 0;
};

long file_size(std::FILE* f) { return std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1; }

// A printable character, as the four of every chunk id are.
bool id_char(int c) { return c >= 0x20 && c <= 0x7E; }

bool chunk_id_at(std::FILE* f, long at)
{
    uint8_t id[4];
    return read_at(f, at, id, sizeof id) && std::all_of(id, id + 4, id_char);
}

// Looks through the chunks after "WAVE" for the first fmt and data chunks,
// in whatever order they stand; a chunk of odd size is followed by a pad
// byte. A data chunk that runs past the end of the file holds the samples
// the file has.
Chunks find_chunks(std::FILE* f)
{
    Chunks c;
    const long size = file_size(f);
    long at = kFirstChunk;
    for (int chunk = 0; !(c.fmt && c.data); ++chunk) {
        if (at >= size) {
            c.end = WalkEnd::end; // a last chunk's pad byte may be missing
            break;
        }
        if (chunk == kMaxChunks) {
            c.end = WalkEnd::too_many;
            break;
        }
        uint8_t head[8];
        if (size - at < 8 || !read_at(f, at, head, sizeof head)) {
            c.end = WalkEnd::cut_header;
            break;
        }
        const uint32_t length = get_u32(head + 4);
        const long chunk_end = at + 8 + static_cast<long>(length);
        if (!c.fmt && std::memcmp(head, "fmt ", 4) == 0) {
            c.fmt = true;
            c.fmt_at = at + 8;
            c.fmt_size = length;
        } else if (!c.data && std::memcmp(head, "data", 4) == 0) {
            c.data = true;
            c.data_at = at + 8;
            c.data_size = length;
        }
        if (chunk_end > size && !(c.data && c.data_at == at + 8)) {
            c.end = WalkEnd::cut_chunk;
            std::memcpy(c.chunk, head, 4);
            break;
        }
        at = chunk_end;
        if (length & 1) {
            // A writer that left the pad byte out puts the next chunk's id
            // where the pad byte belongs.
            if (at + 1 < size && !chunk_id_at(f, at + 1) && chunk_id_at(f, at)) {
                c.end = WalkEnd::no_pad;
                std::memcpy(c.chunk, head, 4);
                break;
            }
            ++at;
        }
    }
    return c;
}

// What a walk that ended before finding a chunk tells: `missing` (no_fmt
// or no_data) when the chunks simply ended.
void ended_early(const Chunks& c, HeaderKind missing, PlayHeader& h)
{
    std::memcpy(h.chunk, c.chunk, 4);
    switch (c.end) {
    case WalkEnd::none:
    case WalkEnd::end: h.kind = missing; break;
    case WalkEnd::cut_header: h.kind = HeaderKind::too_short; break;
    case WalkEnd::too_many:
        h.kind = HeaderKind::too_many;
        std::memcpy(h.chunk, missing == HeaderKind::no_fmt ? "fmt " : "data", 4);
        break;
    case WalkEnd::cut_chunk: h.kind = HeaderKind::cut_chunk; break;
    case WalkEnd::no_pad: h.kind = HeaderKind::no_pad; break;
    }
}

// The id of a chunk as a message names it, without its trailing blanks;
// empty when it is not text.
std::string chunk_name(const char* id)
{
    if (!std::all_of(id, id + 4, id_char))
        return "";
    std::string name(id, 4);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// The format an extensible fmt chunk's sub-format GUID names: its leading
// tag when the rest is the standard base, else the extensible tag itself.
unsigned extensible_format(const uint8_t* fmt, uint32_t size)
{
    if (size < kExtensibleFmtSize)
        return kFormatExtensible; // no sub-format to tell the samples by
    const uint8_t* guid = fmt + 24;
    return std::memcmp(guid + 2, kGuidBase, sizeof kGuidBase) == 0 ? get_u16(guid) : kFormatExtensible;
}

// The samples' width and channels as the board is given them: 8 or 16 bits,
// mono or stereo.
bool playable(const WAVE_HDR& h)
{
    return (h.bits_per_sample == 8 || h.bits_per_sample == 16) && (h.channels == 1 || h.channels == 2);
}

bool write_header(std::FILE* f, const WAVE_HDR& h)
{
    uint8_t bytes[kHeaderBytes];
    header_to_bytes(h, bytes);
    return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(bytes, 1, kHeaderBytes, f) == kHeaderBytes;
}

MSGS write_error(const std::string& name, const std::string& why)
{
    const std::string text = "Cannot write " + name + ": " + why;
    set_extmsg(text.c_str());
    return EXT_MSG_ERR;
}

MSGS write_error(const std::string& name, int error) { return write_error(name, std::strerror(error)); }

// A write of the recording failed: the file is cut back to the samples its
// header counts (freeing a full disk's last blocks), and closed.
MSGS append_failed(Recording& r)
{
    const int error = errno;
    std::FILE* f = r.file.get();
    if (::ftruncate(::fileno(f), static_cast<off_t>(kHeaderBytes + r.header.data_size)) == 0)
        write_header(f, r.header);
    r.file.reset();
    return write_error(r.name, error);
}

} // namespace

void header_to_bytes(const WAVE_HDR& h, uint8_t* b)
{
    std::memcpy(b, h.riff, 4);
    put_u32(b + 4, h.riff_size);
    std::memcpy(b + 8, h.wave, 4);
    std::memcpy(b + 12, h.fmt, 4);
    put_u32(b + 16, h.fmt_size);
    put_u16(b + 20, h.format_tag);
    put_u16(b + 22, h.channels);
    put_u32(b + 24, h.fs);
    put_u32(b + 28, h.bytes_per_second);
    put_u16(b + 32, h.block_align);
    put_u16(b + 34, h.bits_per_sample);
    std::memcpy(b + 36, h.data, 4);
    put_u32(b + 40, h.data_size);
}

WAVE_HDR header_from_bytes(const uint8_t* b)
{
    WAVE_HDR h{};
    std::memcpy(h.riff, b, 4);
    h.riff_size = get_u32(b + 4);
    std::memcpy(h.wave, b + 8, 4);
    std::memcpy(h.fmt, b + 12, 4);
    h.fmt_size = get_u32(b + 16);
    h.format_tag = get_u16(b + 20);
    h.channels = get_u16(b + 22);
    h.fs = get_u32(b + 24);
    h.bytes_per_second = get_u32(b + 28);
    h.block_align = get_u16(b + 32);
    h.bits_per_sample = get_u16(b + 34);
    std::memcpy(h.data, b + 36, 4);
    h.data_size = get_u32(b + 40);
    return h;
}

PlayHeader read_play_header(std::FILE* f)
{
    PlayHeader h;
    uint8_t bytes[kHeaderBytes];
    if (!read_at(f, 0, bytes, kHeaderBytes))
        return h; // too short
    if (!text_before_zero(bytes, 0, kHeaderBytes, "RIFF") || !text_before_zero(bytes, 8, kHeaderBytes, "WAVE")) {
        h.kind = HeaderKind::not_wave;
        return h;
    }
    const Chunks c = find_chunks(f);
    if (!c.fmt) {
        ended_early(c, HeaderKind::no_fmt, h);
        return h;
    }
    if (c.fmt_size < kPcmFmtSize) {
        h.kind = HeaderKind::short_fmt; // no room for the format's fields
        h.header.fmt_size = c.fmt_size;
        return h;
    }
    uint8_t fmt[kExtensibleFmtSize];
    if (!read_at(f, c.fmt_at, fmt, std::min<uint32_t>(c.fmt_size, kExtensibleFmtSize))) {
        h.kind = HeaderKind::cut_chunk;
        std::memcpy(h.chunk, "fmt ", 4);
        return h;
    }
    // The header as the 44-byte layout has it, from the chunks found.
    uint8_t layout[kHeaderBytes];
    std::memcpy(layout, bytes, 12);
    std::memcpy(layout + 12, "fmt ", 4);
    put_u32(layout + 16, c.fmt_size);
    std::memcpy(layout + 20, fmt, kPcmFmtSize);
    std::memcpy(layout + 36, "data", 4);
    put_u32(layout + 40, c.data ? c.data_size : 0);
    h.header = header_from_bytes(layout);
    h.format = h.header.format_tag;
    if (h.format == kFormatExtensible) {
        h.format = extensible_format(fmt, c.fmt_size);
        if (h.format == kFormatPcm)
            h.header.format_tag = kFormatPcm;
    }
    if (h.format != kFormatPcm)
        h.kind = HeaderKind::not_pcm;
    else if (!playable(h.header))
        h.kind = HeaderKind::unplayable;
    else if (!c.data)
        ended_early(c, HeaderKind::no_data, h);
    else {
        h.kind = HeaderKind::pcm;
        h.data_at = c.data_at;
    }
    return h;
}

WAVE_HDR panel_header(const PlayHeader& h)
{
    switch (h.kind) {
    case HeaderKind::pcm:
    case HeaderKind::not_pcm:
    case HeaderKind::unplayable: return h.header;
    case HeaderKind::too_short:
    case HeaderKind::not_wave:
    case HeaderKind::short_fmt:
    case HeaderKind::no_fmt:
    case HeaderKind::no_data:
    case HeaderKind::cut_chunk:
    case HeaderKind::no_pad:
    case HeaderKind::too_many: break;
    }
    return WAVE_HDR{};
}

MSGS refuse_header(const PlayHeader& h, const std::string& name)
{
    std::string why;
    switch (h.kind) {
    case HeaderKind::pcm:
        return NO_ERR;
    case HeaderKind::not_wave: why = "the file is not a RIFF WAVE file"; break;
    case HeaderKind::short_fmt:
        why = "fmt chunk size " + std::to_string(h.header.fmt_size) + " is less than " +
              std::to_string(kPcmFmtSize);
        break;
    case HeaderKind::too_short: why = "the file ends inside its header"; break;
    case HeaderKind::no_fmt: why = "the file has no fmt chunk"; break;
    case HeaderKind::no_data: why = "the file has no data chunk"; break;
    case HeaderKind::cut_chunk: {
        const std::string chunk = chunk_name(h.chunk);
        why = chunk.empty() ? "the file ends inside a chunk" : "the file ends inside its " + chunk + " chunk";
        break;
    }
    case HeaderKind::no_pad: {
        const std::string chunk = chunk_name(h.chunk);
        why = (chunk.empty() ? "a chunk" : "the " + chunk + " chunk") +
              " has an odd size and no pad byte after it";
        break;
    }
    case HeaderKind::too_many:
        why = "the file has no " + chunk_name(h.chunk) + " chunk in its first " + std::to_string(kMaxChunks) +
              " chunks";
        break;
    case HeaderKind::not_pcm: why = "format tag " + std::to_string(h.format) + " is not PCM"; break;
    case HeaderKind::unplayable:
        if (h.header.bits_per_sample != 8 && h.header.bits_per_sample != 16)
            why = "bits per sample " + std::to_string(h.header.bits_per_sample) + " is not 8 or 16";
        else
            why = "channel count " + std::to_string(h.header.channels) + " is not 1 or 2";
        break;
    }
    const std::string text = "Can not play " + name + ": " + why;
    set_extmsg(text.c_str());
    return EXT_MSG_ERR;
}

MSGS recording_open(Recording& r, const std::string& name, const WAVE_HDR& header)
{
    r.name = name;
    r.header = header;
    r.header.data_size = 0;
    r.header.riff_size = 36;
    // Made as every output is and put in place with its header, then
    // written in place as it grows: a link at its name is replaced, never
    // written through.
    platform::OutputFile out;
    if (!out.open(name))
        return write_error(name, out.reason());
    if (write_header(out.get(), r.header))
        r.file = out.commit_open();
    if (!r.file)
        return write_error(name, out.error() != 0 ? out.error() : errno);
    std::setvbuf(r.file.get(), nullptr, _IONBF, 0); // every write reaches the file at once
    return NO_ERR;
}

MSGS recording_append(Recording& r, const uint8_t* bytes, std::size_t size)
{
    const platform::EndingSignalsHeld held;
    std::FILE* f = r.file.get();
    const long end = static_cast<long>(kHeaderBytes + r.header.data_size);
    if (std::fseek(f, end, SEEK_SET) != 0 || std::fwrite(bytes, 1, size, f) != size)
        return append_failed(r);
    WAVE_HDR grown = r.header;
    grown.data_size += static_cast<uint32_t>(size);
    grown.riff_size = grown.data_size + 36;
    if (!write_header(f, grown))
        return append_failed(r);
    r.header = grown;
    return NO_ERR;
}

MSGS recording_close(Recording& r)
{
    std::FILE* f = r.file.release();
    if (f && std::fclose(f) != 0)
        return write_error(r.name, errno);
    return NO_ERR;
}

} // namespace kav_wav
