// KAV_WAV's reading of a file to play: any file is refused, with what is
// wrong with it, or read as a header whose sample format is one the
// converter knows, the rate taken from it gives usable timer settings, and
// the data where its data chunk says the samples begin turns into one block
// of samples within the file's bounds.
#include "KAV5APPS/kav_wav.h"
#include "COMMON/msgs.h"
#include "fuzz_folder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BLOCK = 256;

void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz_folder("kav5_wav_fuzz") + "/IN.WAV";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    kav_wav::reset_kav_wav();
    const common::MSGS rc = kav_wav::Read_Wave_Header(path);
    long data_at = 0;
    if (std::FILE* again = std::fopen(path.c_str(), "rb")) {
        data_at = kav_wav::read_play_header(again).data_at;
        std::fclose(again);
    }
    std::remove(path.c_str());
    if (rc != common::NO_ERR) {
        // A file just written opens: its refusal says what is wrong with it.
        const std::string prefix = "Can not play " + path + ": ";
        const std::string text = common::Error_Strg(common::EXT_MSG_ERR);
        require(rc == common::EXT_MSG_ERR && text.size() > prefix.size() &&
                text.compare(0, prefix.size(), prefix) == 0);
        return 0;
    }
    require(size >= kav_wav::kHeaderBytes);
    require(data_at >= 20); // past "RIFF", its size, "WAVE" and a chunk's id and size
    // 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo.
    constexpr int frame_bytes[] = {1, 2, 2, 4};
    require(kav_wav::state.format_code >= 0 && kav_wav::state.format_code <= 3);
    require(kav_wav::state.frame_size == frame_bytes[kav_wav::state.format_code]);

    kav_wav::Autoset_Rate(false);
    require(kav_wav::state.TA > 0 && kav_wav::state.TB > 0 && kav_wav::state.TIM0 > 0);

    // The data where the samples begin, as many whole frames as one block
    // holds; a copy of exactly that length lets the sanitizers see any read
    // past it.
    const std::size_t from = std::min(size, static_cast<std::size_t>(data_at));
    const std::size_t rest = size - from;
    const int frames = static_cast<int>(std::min<std::size_t>(rest / kav_wav::state.frame_size, BLOCK));
    std::vector<uint8_t> bytes(data + from, data + from + std::size_t(frames) * kav_wav::state.frame_size);
    std::array<int16_t, BLOCK> samples{};
    kav_wav::Wave_To_Samples(bytes.data(), frames, BLOCK, kav_wav::state.format_code, samples.data());
    return 0;
}
