// Ogg Vorbis bytes from anywhere through a clip's decoder: a refusal, or
// whole frames of one or two channels at a real rate.
#include "audio/lmAudioClip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* block = std::malloc(size ? size : 1);
    std::memcpy(block, data, size);
    lmImmutableRefBuffer* bytes = lmImmutableRefBuffer::WrapBuffer(block, unsigned(size));
    lmAudioClipPcm pcm;
    if (lmAudioClip::DecodeOggVorbis(bytes, "fuzz", &pcm) == lmAudioClip::Result::Loaded) {
        if ((pcm.channels != 1 && pcm.channels != 2) || pcm.rate < 1 || pcm.samples.size() % pcm.channels != 0)
            std::abort();
    }
    bytes->Release();
    return 0;
}
