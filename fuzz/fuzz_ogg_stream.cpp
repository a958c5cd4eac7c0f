// A looping stream over bytes from anywhere (a script or plug-in hands them
// over): the first four bytes are the loop sample, the rest the file. Each
// decode returns at most one piece of whole frames, and a stream that has
// nothing to loop over ends rather than spinning.
#include "audio/lmAudio.h"
#include "audio/lmAudioStreamDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t loopSample = 0;
    std::memcpy(&loopSample, data, 4);
    // Small loop samples, where most files have frames, most of the time.
    if (loopSample & 0x80000000u)
        loopSample &= 0xFFFF;
    void* block = std::malloc(size - 4 ? size - 4 : 1);
    std::memcpy(block, data + 4, size - 4);
    lmImmutableRefBuffer* bytes = lmImmutableRefBuffer::WrapBuffer(block, unsigned(size - 4));
    lmAudioStream stream(bytes, loopSample, "fuzz", "script://fuzz");
    bytes->Release();

    lmAudioStreamDecoder decoder;
    if (decoder.Open(&stream, lmAudio::VorbisCallbacks())) {
        if (decoder.GetChannels() < 1 || decoder.GetChannels() > 2 || decoder.GetRate() < 1)
            std::abort();
        std::vector<char> piece(lmAudio::kDecodeBufferSize);
        const uint32_t frame = uint32_t(2 * decoder.GetChannels());
        // A looping stream can go on for ever; a few dozen pieces cover its
        // ends and jumps.
        for (int i = 0; i < 48; ++i) {
            const uint32_t got = decoder.Decode(piece.data(), uint32_t(piece.size()), true);
            if (got > piece.size() || got % frame != 0)
                std::abort();
            if (got == 0)
                break;
        }
    }
    return 0;
}
