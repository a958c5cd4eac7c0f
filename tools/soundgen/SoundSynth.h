#pragma once
// Sound files made from PCM in memory: Ogg Vorbis through libvorbisenc and
// 16-bit PCM RIFF/WAVE. The build's sound generator writes the demo's sounds
// with them, and the audio tests and benchmarks make their fixtures from
// known samples the same way.
#include <cstdint>
#include <string>
#include <vector>

// Interleaved 16-bit samples (frames x channels) as a whole Ogg Vorbis file
// at the given VBR quality (-0.1 .. 1.0). Empty when the encoder refuses the
// layout. The file keeps the exact frame count.
std::string TwEncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate, float quality = 0.4f);

// Interleaved 16-bit samples as a canonical 44-byte-header PCM WAVE file.
std::string TwEncodeWav16(const std::vector<int16_t>& samples, int channels, int rate);

// A sine tone of frames frames in every channel, or only in channel `only`
// (the others silent) when it is 0 or above.
std::vector<int16_t> TwSineTone(int frames, double hz, int rate, double amplitude, int channels, int only = -1);
