// KAV_WAV's reading of a file to play: any file is refused or read as a
// header whose sample format is one the converter knows, the rate taken
// from it gives usable timer settings, and the data after the header turns
// into one block of samples within the data's bounds.
#include "KAV5APPS/kav_wav.h"
#include "COMMON/msgs.h"
#include "fuzz_folder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    std::remove(path.c_str());
    require(rc == common::NO_ERR || rc == common::OPEN_ERR);
    if (rc != common::NO_ERR)
        return 0;
    require(size >= kav_wav::kHeaderBytes);
    // 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo.
    constexpr int frame_bytes[] = {1, 2, 2, 4};
    require(kav_wav::format_code >= 0 && kav_wav::format_code <= 3);
    require(kav_wav::frame_size == frame_bytes[kav_wav::format_code]);

    kav_wav::Autoset_Rate(false);
    require(kav_wav::TA > 0 && kav_wav::TB > 0 && kav_wav::TIM0 > 0);

    // The data after the header, as many whole frames as one block holds;
    // a copy of exactly that length lets the sanitizers see any read past it.
    const std::size_t rest = size - kav_wav::kHeaderBytes;
    const int frames = static_cast<int>(std::min<std::size_t>(rest / kav_wav::frame_size, BLOCK));
    std::vector<uint8_t> bytes(data + kav_wav::kHeaderBytes,
                               data + kav_wav::kHeaderBytes + std::size_t(frames) * kav_wav::frame_size);
    std::array<int16_t, BLOCK> samples{};
    kav_wav::Wave_To_Samples(bytes.data(), frames, BLOCK, kav_wav::format_code, samples.data());
    return 0;
}
