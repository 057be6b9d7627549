// KAV_WAV, the WAV player and recorder.
// The program's modules are a library that the tests link too; this file
// alone makes the executable.
#include "KAV5APPS/kav_wav.h"
#include "platform/program_end.h"

int main(int argc, char** argv)
{
    return platform::run_program([&] { return kav_wav::kav_wav_main(argc, argv); });
}
