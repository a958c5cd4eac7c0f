// WAVE bytes from anywhere through the clip's reader: a result is either a
// refusal or samples of one or two channels that fill whole frames of the
// data the file holds.
#include "audio/lmAudioClip.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmAudioClipPcm pcm;
    const lmAudioClip::Result result = lmAudioClip::ParseWav(data, size, "fuzz", &pcm);
    if (result == lmAudioClip::Result::Loaded) {
        if ((pcm.channels != 1 && pcm.channels != 2) || pcm.rate < 1 || pcm.samples.size() % pcm.channels != 0 ||
            pcm.samples.size() > size)
            std::abort();
    }
    return 0;
}
