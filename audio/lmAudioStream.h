#pragma once
// A stream record: a whole Ogg Vorbis file held compressed in a shared byte
// buffer, the read position of the decoder's callbacks, the PCM frame a loop
// goes back to, and where the bytes came from. Copies share the bytes (each
// holds one reference) and keep read positions of their own, so every
// playing source decodes independently.
#include "core/lmImmutableRefBuffer.h"

#include <cstdint>
#include <string>

class lmAudioStream {
public:
    lmAudioStream() = default;
    // Takes its own reference on data (which may be null).
    lmAudioStream(lmImmutableRefBuffer* data, uint32_t loopSample, std::string name, std::string path);
    lmAudioStream(const lmAudioStream& other);
    lmAudioStream& operator=(const lmAudioStream& other);
    ~lmAudioStream();

    // The whole file in a new buffer (one reference for the caller), or null
    // when it cannot be opened or read, or is no regular file (one line).
    static lmImmutableRefBuffer* ReadFile(const std::string& path);

    const unsigned char* Bytes() const { return data ? data->GetData() : nullptr; }

    lmImmutableRefBuffer* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t loopSample = 0;
    std::string name;
    std::string path;
};
