#pragma once
// A sound clip: one decoded sound in two OpenAL mono buffers, the left
// channel in the first and the right channel in the second, so that the two
// channels can be placed apart by two voices. A one-channel sound goes whole
// into both buffers. The loaders read "content/audio/" + folder + name with
// ".ogg" or ".wav"; the decoders beneath them work on bytes and make no
// OpenAL call, so they can be fuzzed and measured on their own.
#include "core/lmImmutableRefBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decoded PCM: 16-bit signed samples, interleaved when there are two channels.
struct lmAudioClipPcm {
    std::vector<int16_t> samples;
    int channels = 0;
    int rate = 0;
};

class lmAudioClip {
public:
    enum class Result {
        Missing,  // the file could not be opened
        Refused,  // the file is not one the loader can play (one debug line)
        TooLong,  // longer than kMaxFrames (one debug line)
        Loaded,   // decoded and uploaded
    };

    // The longest clip: a minute at 48 kHz, 11 MB of 16-bit stereo PCM that
    // decodes in well under a second under the script lock. Longer sounds
    // (music, ambience) play as streams, decoded piece by piece.
    static constexpr uint32_t kMaxFrames = 60 * 48000;

    lmAudioClip() = default;
    lmAudioClip(uint32_t leftBuffer, uint32_t rightBuffer) : left(leftBuffer), right(rightBuffer) {}

    Result LoadOggVorbis(const std::string& folder, const std::string& name) const;
    Result LoadWav(const std::string& folder, const std::string& name) const;
    // Both buffers with the samples (split by channel) at the rate.
    void Upload(const lmAudioClipPcm& pcm) const;
    // Both buffers emptied, so a clip whose files failed plays silence
    // rather than whatever a reused buffer held before.
    void UploadSilence() const;

    // Decodes a whole Ogg Vorbis file. Refused (with no line) when the bytes
    // do not open as Ogg Vorbis; a read error part-way prints "Error loading
    // sound: <name>". More than two channels is refused with a line, and more
    // than kMaxFrames is too long, with a line and without decoding more than
    // that.
    static Result DecodeOggVorbis(lmImmutableRefBuffer* bytes, const std::string& name, lmAudioClipPcm* out);
    // Reads a RIFF/WAVE file of 8- or 16-bit PCM with one or two channels.
    // "not RIFF" and "not WAVE" go to standard output only; other refusals,
    // and data of more than kMaxFrames, write one debug line naming the file.
    static Result ParseWav(const unsigned char* bytes, size_t size, const std::string& name, lmAudioClipPcm* out);

    uint32_t left = 0;
    uint32_t right = 0;

private:
    static void TooLong(const std::string& name);
};
