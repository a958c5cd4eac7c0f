#pragma once
// The Ogg Vorbis decoder of one playing stream, reading the source's own
// stream record through the device's callbacks. Decode fills a piece of
// 16-bit little-endian PCM; at the end of a looping stream it carries on at
// the loop sample, or from the start when that is 0. Nothing here touches
// OpenAL, so the fuzz targets drive it over raw bytes.
#include "audio/lmAudioStream.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>

class lmAudioStreamDecoder {
public:
    lmAudioStreamDecoder() = default;
    ~lmAudioStreamDecoder() { Close(); }
    lmAudioStreamDecoder(const lmAudioStreamDecoder&) = delete;
    lmAudioStreamDecoder& operator=(const lmAudioStreamDecoder&) = delete;

    // Opens the stream's bytes from the start (its read position goes to 0).
    // False, with one debug line, when they are not Ogg Vorbis or have more
    // than two channels; the decoder is then closed.
    bool Open(lmAudioStream* stream, const ov_callbacks& callbacks);
    void Close();
    bool IsOpen() const { return open; }
    int GetRate() const { return rate; }
    int GetChannels() const { return channels; }
    OggVorbis_File* GetFile() { return &file; }

    // Decodes up to capacity bytes (whole frames) into out and returns how
    // many were written. A looping stream jumps back at its end, once a
    // piece: a second end in the same piece ends it early, so a loop sample
    // near the end costs one seek a piece, and a jump that fails, or that is
    // followed straight away by the end again, ends the stream as if it did
    // not loop, so an empty or broken stream cannot spin. A read error ends
    // the piece early. 0: nothing more to play.
    uint32_t Decode(char* out, uint32_t capacity, bool loop);

private:
    // Back to the loop point: a lapped seek to the loop sample, or for 0 a
    // fresh open from the first byte. False when that is impossible.
    bool Jump();

    OggVorbis_File file{};
    lmAudioStream* stream = nullptr;
    const ov_callbacks* callbacks = nullptr;
    bool open = false;
    int section = 0;  // the link being read
    int rate = 0;
    int channels = 0;
};
