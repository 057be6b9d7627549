// KAV_WAV: sample conversions, autoset, names, WAV headers both ways and
// hand-written WAV fixtures.
#include "KAV5APPS/kav_wav.h"

#include "COMMON/link.h"
#include "app_fixture.h"
#include "COMMON/msgs.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace common;
using namespace kav_wav;

namespace {

// A WAV header written byte by byte from the format's description.
std::string wav_bytes(uint16_t tag, uint16_t channels, uint32_t fs, uint16_t bits,
                      const std::string& data)
{
    auto u32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return "RIFF" + u32(static_cast<uint32_t>(data.size() + 36)) + "WAVE" + "fmt " + u32(16) +
           u16(tag) + u16(channels) + u32(fs) + u32(fs * align) + u16(align) + u16(bits) +
           "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

struct KavWav : ::testing::Test {
    fs::path dir;
    test_files::TempFolder folder;

    void SetUp() override
    {
        app_test::reset_host();
        reset_kav_wav();
        ASSERT_TRUE(folder.make("kav_wav_test_", true));
        dir = folder.path;
    }

    void TearDown() override
    {
        folder.remove();
    }

    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
};

TEST(WavConversions, EachFormatGivesSixteenBitMono)
{
    int16_t out[8];
    const uint8_t mono8[] = {128, 255, 0};
    Wave_To_Samples(mono8, 3, 8, 0, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 32512);
    EXPECT_EQ(out[2], -32768);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(out[i], 0) << "the rest of the block is silence";

    const uint8_t stereo8[] = {255, 128, 0, 1};
    Wave_To_Samples(stereo8, 2, 2, 1, out);
    EXPECT_EQ(out[0], 16256);
    EXPECT_EQ(out[1], (-32768 + -32512) >> 1);

    const uint8_t mono16[] = {0x34, 0x12, 0x00, 0x80};
    Wave_To_Samples(mono16, 2, 2, 2, out);
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(out[1], -32768);

    // Left -3 and right 0: the mean shifted arithmetically is -2.
    const uint8_t stereo16[] = {0xFD, 0xFF, 0x00, 0x00, 0xFF, 0x7F, 0xFF, 0x7F};
    Wave_To_Samples(stereo16, 2, 2, 3, out);
    EXPECT_EQ(out[0], -2);
    EXPECT_EQ(out[1], 32767);
}

TEST(WavAutoset, RatesFromTheHeaderAndStandardRatesForRecording)
{
    struct Case { uint32_t fs; int32_t tim0; };
    const Case cases[] = {{44100, 2}, {22050, 4}, {11025, 8}, {8000, 11}, {4000, 23}, {96000, 1}};
    for (const Case& c : cases) {
        reset_kav_wav();
        state.TA = 7;
        state.TB = 30;
        state.wave_hdr.fs = c.fs;
        Autoset_Rate(false);
        EXPECT_EQ(state.TA, 4) << c.fs;
        EXPECT_EQ(state.TB, 18) << c.fs;
        EXPECT_EQ(state.TIM0, c.tim0) << c.fs;
    }
    // A rate of 0 (or one that reads negative) leaves the settings alone.
    for (uint32_t fs : {0u, 0x80000000u}) {
        reset_kav_wav();
        state.TA = 7, state.TB = 30, state.TIM0 = 5;
        state.wave_hdr.fs = fs;
        Autoset_Rate(false);
        EXPECT_EQ(state.TA, 7);
        EXPECT_EQ(state.TB, 30);
        EXPECT_EQ(state.TIM0, 5);
    }
    // Recording from the initial settings: 12500000 / 144 snaps to 44100.
    reset_kav_wav();
    Autoset_Rate(true);
    EXPECT_EQ(state.wave_hdr.fs, 44100u);
    EXPECT_EQ(state.TIM0, 2);
}

TEST(WavNames, UpperCasedWithTheExtensionOfTheLastPart)
{
    struct Case { const char* typed; const char* name; };
    const Case cases[] = {
        {"song", "SONG.WAV"}, {"song.old", "SONG.WAV"}, {"../song", "../SONG.WAV"},
        {"a.b/c", "A.B/C.WAV"}, {"x.wav", "X.WAV"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wav_name(c.typed), c.name);
    const std::string typed(42, 'q');
    EXPECT_EQ(wav_name(typed), std::string(42, 'Q') + ".WAV");
}

// A folder beside its case twin keeps the case typed, so that the name
// still leads into it.
TEST(WavNames, AFolderBesideItsCaseTwinKeepsTheCaseTyped)
{
    test_files::TempFolder folder("kav_wav_names_", true);
    ASSERT_FALSE(folder.path.empty());
    fs::create_directories("sub");
    fs::create_directories("SUB");
    EXPECT_EQ(wav_name("sub/song"), "sub/SONG.WAV");
    EXPECT_EQ(wav_name("SUB/song"), "SUB/SONG.WAV");
    EXPECT_EQ(wav_name("other/song"), "OTHER/SONG.WAV");
}

// An extensible header (fmt chunk of 40 bytes, sub-format GUID beginning
// with `sub`), an optional LIST chunk, then the data chunk.
std::string extensible_bytes(uint16_t sub, uint16_t channels, uint16_t bits, const std::string& data, bool list)
{
    auto u32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    static const char kGuidRest[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    const std::string fmt = u16(0xFFFE) + u16(channels) + u32(8000) + u32(8000u * align) + u16(align) + u16(bits) +
                            u16(22) + u16(bits) + u32(3) + u16(sub) + std::string(kGuidRest, 14);
    std::string chunks = "fmt " + u32(static_cast<uint32_t>(fmt.size())) + fmt;
    if (list)
        chunks += "LIST" + u32(5) + "INFOx" + std::string(1, '\0'); // an odd size, padded
    chunks += "data" + u32(static_cast<uint32_t>(data.size())) + data;
    return "RIFF" + u32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST_F(KavWav, HeaderTestOnHandWrittenFiles)
{
    struct Case {
        const char* name;
        std::string bytes;
        MSGS rc;
        int code, frame;
        const char* message; // the text of EXT_MSG_ERR
    };
    const std::string ext_m16 = extensible_bytes(1, 1, 16, "abcd", true);
    const std::vector<Case> cases = {
        {"m8.wav", wav_bytes(1, 1, 8000, 8, "ab"), NO_ERR, 0, 1, nullptr},
        {"s8.wav", wav_bytes(1, 2, 8000, 8, "ab"), NO_ERR, 1, 2, nullptr},
        {"m16.wav", wav_bytes(1, 1, 8000, 16, "ab"), NO_ERR, 2, 2, nullptr},
        {"s16.wav", wav_bytes(1, 2, 44100, 16, "abcd"), NO_ERR, 3, 4, nullptr},
        {"xm16.wav", ext_m16, NO_ERR, 2, 2, nullptr},
        {"xs8.wav", extensible_bytes(1, 2, 8, "ab", false), NO_ERR, 1, 2, nullptr},
        {"float.wav", wav_bytes(3, 1, 8000, 32, "abcd"), EXT_MSG_ERR, 1, 2,
         "Can not play float.wav: format tag 3 is not PCM"},
        {"xfloat.wav", extensible_bytes(3, 1, 32, "abcd", true), EXT_MSG_ERR, 1, 2,
         "Can not play xfloat.wav: format tag 3 is not PCM"},
        {"adpcm.wav", wav_bytes(2, 1, 8000, 4, "ab"), EXT_MSG_ERR, 1, 2,
         "Can not play adpcm.wav: format tag 2 is not PCM"},
        {"short.wav", wav_bytes(1, 1, 8000, 8, "").substr(0, 30), EXT_MSG_ERR, 1, 2,
         "Can not play short.wav: the file ends inside its header"},
        {"empty.wav", "", EXT_MSG_ERR, 1, 2, "Can not play empty.wav: the file ends inside its header"},
        {"xcut.wav", ext_m16.substr(0, 62), EXT_MSG_ERR, 1, 2,
         "Can not play xcut.wav: the file ends inside its header"},
        {"junk.wav", std::string(44, 'x'), EXT_MSG_ERR, 1, 2,
         "Can not play junk.wav: the file is not a RIFF WAVE file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        EXPECT_EQ(Read_Wave_Header(c.name), c.rc);
        EXPECT_EQ(state.format_code, c.code);
        EXPECT_EQ(state.frame_size, c.frame);
        if (c.message) {
            EXPECT_STREQ(Error_Strg(EXT_MSG_ERR), c.message);
        }
    }
    EXPECT_EQ(Read_Wave_Header("missing.wav"), OPEN_ERR);
    // Found whatever the case of its name.
    EXPECT_EQ(Read_Wave_Header("M8.WAV"), NO_ERR);

    // The extensible header reads as its plain PCM fields.
    ASSERT_EQ(Read_Wave_Header("xm16.wav"), NO_ERR);
    EXPECT_EQ(state.wave_hdr.format_tag, 1);
    EXPECT_EQ(state.wave_hdr.channels, 1);
    EXPECT_EQ(state.wave_hdr.fs, 8000u);
    EXPECT_EQ(state.wave_hdr.block_align, 2);
    EXPECT_EQ(state.wave_hdr.bits_per_sample, 16);
    EXPECT_EQ(state.wave_hdr.data_size, 4u);
}

// A RIFF file of the given chunks, each padded to an even size.
std::string riff_bytes(const std::vector<std::pair<std::string, std::string>>& chunks)
{
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string body = "WAVE";
    for (const auto& [id, payload] : chunks) {
        body += id + u32(static_cast<uint32_t>(payload.size())) + payload;
        if (payload.size() % 2)
            body += '\0';
    }
    return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}

// The payload of a plain fmt chunk, with `extra` bytes after its 16.
std::string fmt_payload(uint16_t tag, uint16_t channels, uint32_t fs, uint16_t bits,
                        const std::string& extra = "")
{
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return u16(tag) + u16(channels) + u32(fs) + u32(fs * align) + u16(align) + u16(bits) + extra;
}

using Chunk = std::pair<std::string, std::string>; // id and payload

// A chunk, `empties` empty LIST chunks, then another chunk.
std::vector<Chunk> chunk_run(const Chunk& first, int empties, const Chunk& last)
{
    std::vector<Chunk> chunks(static_cast<std::size_t>(empties) + 2, {"LIST", ""});
    chunks.front() = first;
    chunks.back() = last;
    return chunks;
}

// Files as tools write them: the fmt and data chunks found wherever they
// stand, the samples taken from the data chunk, and the header the screen
// shows made of those chunks.
TEST_F(KavWav, ChunksAreFoundWhereverTheyStand)
{
    const std::string samples = "ABCDEFGH"; // four 16-bit frames
    const std::string fmt = fmt_payload(1, 1, 22050, 16);
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The sizes a writer that streams puts before it knows the length.
    const std::string streamed =
        "RIFF" + u32(0xFFFFFFFF) + "WAVE" + "fmt " + u32(16) + fmt + "data" + u32(0xFFFFFFFF) + samples;
    struct Case {
        const char* name;
        std::string bytes;
        long data_at;           // where the samples begin
        uint32_t data_size = 8; // as the header says
        uint32_t riff_size = 0; // as the header says; 0: the file's length less 8
    };
    const std::vector<Case> cases = {
        {"list.wav",
         riff_bytes({{"fmt ", fmt}, {"LIST", "INFOISFT\x0e\0\0\0Lavf58.76.100\0"s}, {"data", samples}}), 78},
        {"odd.wav", riff_bytes({{"fmt ", fmt}, {"LIST", "INFOx"}, {"data", samples}}), 58},
        {"first.wav", riff_bytes({{"data", samples}, {"fmt ", fmt}}), 20},
        {"fmt18.wav",
         riff_bytes({{"fmt ", fmt_payload(1, 1, 22050, 16, std::string(2, '\0'))}, {"data", samples}}), 46},
        {"fact.wav", riff_bytes({{"fact", "\4\0\0\0"s}, {"fmt ", fmt}, {"data", samples}}), 56},
        {"stream.wav", streamed, 44, 0xFFFFFFFF, 0xFFFFFFFF},
        // A data chunk that runs past the end of the file holds what the file has.
        {"cut.wav", riff_bytes({{"fmt ", fmt}, {"data", samples + samples}}).substr(0, 52), 44, 16, 52},
        // The data chunk is the 1024th, the last that is looked at.
        {"last.wav", riff_bytes(chunk_run({"fmt ", fmt}, 1022, {"data", samples})), 12 + 24 + 1022 * 8 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        ASSERT_EQ(Read_Wave_Header(c.name), NO_ERR);
        EXPECT_EQ(state.format_code, 2);
        EXPECT_EQ(state.frame_size, 2);
        EXPECT_EQ(state.wave_hdr.riff_size, c.riff_size ? c.riff_size : c.bytes.size() - 8);
        EXPECT_EQ(state.wave_hdr.format_tag, 1);
        EXPECT_EQ(state.wave_hdr.channels, 1);
        EXPECT_EQ(state.wave_hdr.fs, 22050u);
        EXPECT_EQ(state.wave_hdr.bits_per_sample, 16);
        EXPECT_EQ(state.wave_hdr.data_size, c.data_size);
        platform::File f = platform::dos_fopen((dir / c.name).string(), "rb");
        ASSERT_TRUE(f);
        const PlayHeader h = read_play_header(f.get());
        EXPECT_EQ(h.data_at, c.data_at);
        EXPECT_EQ(c.bytes.substr(static_cast<std::size_t>(h.data_at), 8), samples);
    }
    // The 44-byte layout reads as it always did, its header byte for byte.
    const std::string plain = wav_bytes(1, 2, 44100, 16, samples);
    write("plain.wav", plain);
    ASSERT_EQ(Read_Wave_Header("plain.wav"), NO_ERR);
    uint8_t back[kHeaderBytes];
    header_to_bytes(state.wave_hdr, back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), kHeaderBytes), plain.substr(0, kHeaderBytes));
}

// Every file that cannot be played is refused with what is wrong with it.
// PCM samples the board cannot be given as 8- or 16-bit mono or stereo are
// refused whatever the header they come in, and the screen shows that
// file's numbers; a file that is no WAV file, or ends inside its header,
// leaves nothing on the screen, neither its bytes nor the previous file's
// header.
TEST_F(KavWav, FilesThatCannotBePlayedAreRefused)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* message; // the text of EXT_MSG_ERR
        uint16_t channels;   // shown
    };
    const std::string fmt16 = fmt_payload(1, 1, 8000, 16);
    const std::vector<Case> cases = {
        {"b24.wav", wav_bytes(1, 1, 44100, 24, "abcdef"),
         "Can not play b24.wav: bits per sample 24 is not 8 or 16", 1},
        {"b32.wav", wav_bytes(1, 2, 44100, 32, "abcdefgh"),
         "Can not play b32.wav: bits per sample 32 is not 8 or 16", 2},
        {"three.wav", wav_bytes(1, 3, 8000, 8, "abc"),
         "Can not play three.wav: channel count 3 is not 1 or 2", 3},
        {"x24.wav", extensible_bytes(1, 2, 24, "abcdef", true),
         "Can not play x24.wav: bits per sample 24 is not 8 or 16", 2},
        {"x6.wav", extensible_bytes(1, 6, 16, std::string(12, 'a'), false),
         "Can not play x6.wav: channel count 6 is not 1 or 2", 6},
        {"text.wav", "This is a text file, as long as a header or longer.\n",
         "Can not play text.wav: the file is not a RIFF WAVE file", 0},
        {"avi.wav", "RIFF" + std::string(4, 'z') + "AVI LIST" + std::string(40, 'q'),
         "Can not play avi.wav: the file is not a RIFF WAVE file", 0},
        {"fmt14.wav", riff_bytes({{"fmt ", fmt16.substr(0, 14)}, {"data", "abcdefghijklmnop"}}),
         "Can not play fmt14.wav: fmt chunk size 14 is less than 16", 0},
        {"manydata.wav", riff_bytes(chunk_run({"fmt ", fmt16}, 1023, {"data", "abcdefgh"})),
         "Can not play manydata.wav: the file has no data chunk in its first 1024 chunks", 0},
        {"manyfmt.wav", riff_bytes(chunk_run({"LIST", ""}, 1023, {"fmt ", fmt16})),
         "Can not play manyfmt.wav: the file has no fmt chunk in its first 1024 chunks", 0},
        // 1024 chunks and the end of the file: the data chunk is missing, not beyond the limit.
        {"nodata1024.wav", riff_bytes(chunk_run({"fmt ", fmt16}, 1022, {"LIST", ""})),
         "Can not play nodata1024.wav: the file has no data chunk", 0},
        {"riffonly.wav", "RIFF" + std::string(4, 'z') + "WAVEjunk" + std::string(40, 'q'),
         "Can not play riffonly.wav: the file ends inside its junk chunk", 0},
        {"garbage.wav", "RIFF" + std::string(4, 'z') + "WAVE\x01\x02\x03\x04" + std::string(40, 'q'),
         "Can not play garbage.wav: the file ends inside a chunk", 0},
        {"nodata.wav", riff_bytes({{"fmt ", fmt_payload(1, 1, 8000, 16)}, {"LIST", "INFOabcdefghijkl"}}),
         "Can not play nodata.wav: the file has no data chunk", 0},
        {"nofmt.wav", riff_bytes({{"LIST", "INFOabcdefghijkl"}, {"data", "abcdefghijklmnop"}}),
         "Can not play nofmt.wav: the file has no fmt chunk", 0},
        {"cutlist.wav",
         riff_bytes({{"fmt ", fmt_payload(1, 1, 8000, 16)}, {"LIST", std::string(40, 'i')}}).substr(0, 60),
         "Can not play cutlist.wav: the file ends inside its LIST chunk", 0},
        {"cutfmt.wav",
         riff_bytes({{"fmt ", fmt_payload(1, 1, 8000, 16, std::string(30, '\0'))}}).substr(0, 50),
         "Can not play cutfmt.wav: the file ends inside its fmt chunk", 0},
        // The pad byte after the odd LIST chunk left out: "data" stands where it belongs.
        {"nopad.wav",
         riff_bytes({{"fmt ", fmt_payload(1, 1, 8000, 16)}, {"LIST", "INFOx"}, {"data", "abcdefgh"}})
             .erase(49, 1),
         "Can not play nopad.wav: the LIST chunk has an odd size and no pad byte after it", 0},
        {"cuthead.wav", riff_bytes({{"fmt ", fmt_payload(1, 1, 8000, 16, "\2\0"s)}}) + "LIST\2\0"s,
         "Can not play cuthead.wav: the file ends inside its header", 0},
        {"short.wav", wav_bytes(1, 1, 8000, 8, "").substr(0, 30),
         "Can not play short.wav: the file ends inside its header", 0},
    };
    write("good.wav", wav_bytes(1, 2, 44100, 16, "abcd"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read_Wave_Header("good.wav"), NO_ERR);
        write(c.name, c.bytes);
        EXPECT_EQ(Read_Wave_Header(c.name), EXT_MSG_ERR);
        EXPECT_EQ(state.format_code, 3) << "the format stays the previous file's";
        EXPECT_EQ(state.frame_size, 4);
        EXPECT_STREQ(Error_Strg(EXT_MSG_ERR), c.message);
        EXPECT_EQ(state.wave_hdr.channels, c.channels);
        if (c.channels == 0) {
            uint8_t shown[kHeaderBytes];
            header_to_bytes(state.wave_hdr, shown);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(shown), kHeaderBytes),
                      std::string(kHeaderBytes, '\0'));
        }
    }
}

// A recording is made as every output is: a link at its name, to a file
// outside the folder or to nothing, is replaced by the recording, never
// written through; a dangling link in another case is no twin of the name
// and stays; a link to a folder is refused as the folder is, with the reason.
TEST_F(KavWav, RecordingsReplaceLinksNeverWriteThroughThem)
{
    write("victim", "precious");
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "rec");
    const std::string head = wav_bytes(1, 1, 8000, 16, "");
    const WAVE_HDR header = header_from_bytes(reinterpret_cast<const uint8_t*>(head.data()));
    const uint8_t samples[4] = {1, 2, 3, 4};
    const struct Case {
        const char* link;
        const char* target;
        const char* name; // recorded into
        MSGS rc;
    } cases[] = {
        {"REC.WAV", "../victim", "REC.WAV", NO_ERR},
        {"NONE.WAV", "../elsewhere/none.wav", "NONE.WAV", NO_ERR},
        {"twin.wav", "../elsewhere/x.wav", "TWIN.WAV", NO_ERR},
        {"DIR.WAV", "../elsewhere", "DIR.WAV", EXT_MSG_ERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, dir / "rec" / c.link);
        Recording r;
        const std::string name = (dir / "rec" / c.name).string();
        ASSERT_EQ(recording_open(r, name, header), c.rc);
        if (c.rc != NO_ERR) {
            EXPECT_EQ(Error_Strg(EXT_MSG_ERR), "Cannot write " + name + ": Is a directory");
            continue;
        }
        ASSERT_EQ(recording_append(r, samples, sizeof samples), NO_ERR);
        ASSERT_EQ(recording_close(r), NO_ERR);
        EXPECT_FALSE(fs::is_symlink(dir / "rec" / c.name));
        EXPECT_EQ(fs::file_size(dir / "rec" / c.name), kHeaderBytes + sizeof samples);
    }
    EXPECT_EQ(fs::read_symlink(dir / "rec" / "twin.wav"), "../elsewhere/x.wav");
    EXPECT_EQ(fs::read_symlink(dir / "rec" / "DIR.WAV"), "../elsewhere");
    EXPECT_EQ(test_files::read_file(dir / "victim"), "precious");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(WavHeader, BytesRoundTripFieldByField)
{
    const std::string bytes = wav_bytes(1, 2, 22050, 16, "");
    const WAVE_HDR h = header_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(h.riff_size, 36u);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.fs, 22050u);
    EXPECT_EQ(h.bytes_per_second, 88200u);
    EXPECT_EQ(h.block_align, 4);
    EXPECT_EQ(h.bits_per_sample, 16);
    uint8_t back[kHeaderBytes];
    header_to_bytes(h, back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), kHeaderBytes), bytes);
}

} // namespace
