// The stream decoder on its own, without a device: the exact length of a
// stream, and where a loop takes it.
#include "audio/lmAudio.h"
#include "audio/lmAudioStreamDecoder.h"
#include "tools/soundgen/SoundSynth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

lmImmutableRefBuffer* Wrap(const std::string& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    return lmImmutableRefBuffer::WrapBuffer(block, unsigned(bytes.size()));
}

// Frames decoded in pieces of the streaming thread's size, up to a limit.
std::vector<int16_t> DecodeFrames(lmAudioStream* stream, bool loop, size_t maxFrames, int channels)
{
    lmAudioStreamDecoder decoder;
    EXPECT_TRUE(decoder.Open(stream, lmAudio::VorbisCallbacks()));
    std::vector<int16_t> out;
    std::vector<char> piece(lmAudio::kDecodeBufferSize);
    while (out.size() < maxFrames * channels) {
        const uint32_t got = decoder.Decode(piece.data(), uint32_t(piece.size()), loop);
        if (got == 0)
            break;
        const auto* samples = reinterpret_cast<const int16_t*>(piece.data());
        out.insert(out.end(), samples, samples + got / 2);
    }
    return out;
}

// The largest sample difference between two runs of frames.
int MaxDifference(const std::vector<int16_t>& a, size_t fromA, const std::vector<int16_t>& b, size_t fromB,
                  size_t count)
{
    int worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(int(a[fromA + i]) - int(b[fromB + i])));
    return worst;
}

TEST(AudioStreamDecoder, LoopsFromTheStartOrFromTheLoopSample)
{
    // Tone A for 11,025 frames, then tone B for 22,050: an intro and a loop.
    const int introFrames = 11025, loopFrames = 22050;
    std::vector<int16_t> pcm = TwSineTone(introFrames, 440.0, 44100, 9000.0, 1);
    const std::vector<int16_t> b = TwSineTone(loopFrames, 660.0, 44100, 9000.0, 1);
    pcm.insert(pcm.end(), b.begin(), b.end());
    lmImmutableRefBuffer* bytes = Wrap(TwEncodeOggVorbis(pcm, 1, 44100));
    const size_t total = introFrames + loopFrames;

    lmAudioStream once(bytes, 0, "once", "once");
    const std::vector<int16_t> plain = DecodeFrames(&once, false, 10 * total, 1);
    ASSERT_EQ(total, plain.size());

    // Loop sample 0 reopens: every pass is the same samples again.
    lmAudioStream fromStart(bytes, 0, "start", "start");
    const std::vector<int16_t> restarted = DecodeFrames(&fromStart, true, 3 * total, 1);
    ASSERT_GE(restarted.size(), 3 * total);
    EXPECT_EQ(0, MaxDifference(restarted, 0, plain, 0, total));
    EXPECT_EQ(0, MaxDifference(restarted, total, plain, 0, total));
    EXPECT_EQ(0, MaxDifference(restarted, 2 * total, plain, 0, total));

    // Loop sample N: the intro once, then the loop section over and over
    // (the first block after each jump is lapped into the one before).
    lmAudioStream intro(bytes, introFrames, "intro", "intro");
    const std::vector<int16_t> looped = DecodeFrames(&intro, true, total + 3 * loopFrames, 1);
    ASSERT_GE(looped.size(), total + 3 * loopFrames);
    EXPECT_EQ(0, MaxDifference(looped, 0, plain, 0, total));
    const size_t lap = 2048;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_LE(MaxDifference(looped, total + pass * loopFrames + lap, plain, introFrames + lap, loopFrames - lap),
                  2);
    }
    bytes->Release();
}

TEST(AudioStreamDecoder, EndlessLoopsOverNothingEndInsteadOfSpinning)
{
    // No frames at all, and a loop sample past the end: each call returns.
    lmImmutableRefBuffer* empty = Wrap(TwEncodeOggVorbis({}, 2, 44100));
    lmAudioStream nothing(empty, 0, "nothing", "nothing");
    EXPECT_TRUE(DecodeFrames(&nothing, true, 1000, 2).empty());
    lmImmutableRefBuffer* shortTone = Wrap(TwEncodeOggVorbis(TwSineTone(3000, 440.0, 44100, 9000.0, 2), 2, 44100));
    lmAudioStream pastEnd(shortTone, 1000000, "past", "past");
    EXPECT_EQ(3000u * 2, DecodeFrames(&pastEnd, true, 100000, 2).size());
    empty->Release();
    shortTone->Release();
}

// A loop sample just before the end: each piece jumps back at most once, so
// it ends with the short loop section instead of seeking for every few
// frames until the piece is full.
TEST(AudioStreamDecoder, ALoopSectionShorterThanAPieceCostsOneJumpAPiece)
{
    const int frames = 20000, section = 100;
    lmImmutableRefBuffer* bytes = Wrap(TwEncodeOggVorbis(TwSineTone(frames, 440.0, 44100, 9000.0, 2), 2, 44100));
    lmAudioStream stream(bytes, frames - section, "tail", "tail");
    lmAudioStreamDecoder decoder;
    ASSERT_TRUE(decoder.Open(&stream, lmAudio::VorbisCallbacks()));
    std::vector<char> piece(lmAudio::kDecodeBufferSize);
    const uint32_t frameBytes = 4;
    uint32_t total = 0;
    // The pieces up to the end of the stream, the last one holding one loop
    // section past it.
    while (total < uint32_t(frames) * frameBytes) {
        const uint32_t got = decoder.Decode(piece.data(), uint32_t(piece.size()), true);
        ASSERT_GT(got, 0u);
        total += got;
    }
    EXPECT_LE(total, uint32_t(frames + section) * frameBytes);
    // From then on one section a piece.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(uint32_t(section) * frameBytes, decoder.Decode(piece.data(), uint32_t(piece.size()), true)) << i;
    bytes->Release();
}

TEST(AudioStreamDecoder, SeeksStayInsideTheBytes)
{
    lmImmutableRefBuffer* bytes = Wrap(std::string(100, 'x'));
    lmAudioStream stream(bytes, 0, "s", "s");
    struct Seek {
        ogg_int64_t offset;
        int whence;
        int result;
        uint32_t position;
    };
    const Seek seeks[] = {{40, SEEK_SET, 0, 40},   {30, SEEK_CUR, 0, 70},          {50, SEEK_CUR, 0, 100},
                          {-500, SEEK_CUR, 0, 0},  {-10, SEEK_END, 0, 90},         {10, SEEK_END, 0, 100},
                          {INT64_MAX, SEEK_CUR, 0, 100}, {INT64_MIN, SEEK_SET, 0, 0}, {5, 42, -1, 0}};
    for (const Seek& s : seeks) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(s.result, lmAudio::VorbisSeek(&stream, s.offset, s.whence));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.position, stream.position);
        EXPECT_EQ(lmAudio::VorbisTell(&stream), long(s.position));
        EXPECT_EQ(s.result ? "*** ERROR *** Unknown seek command in VorbisSeek\n" : "", printed);
    }
    char out[64];
    stream.position = 90;
    EXPECT_EQ(10u, lmAudio::VorbisRead(out, 1, sizeof out, &stream));
    EXPECT_EQ(0u, lmAudio::VorbisRead(out, 1, sizeof out, &stream));
    bytes->Release();
}

} // namespace
