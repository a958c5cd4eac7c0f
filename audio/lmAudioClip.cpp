/*
 * Turns Ogg Vorbis or WAV bytes into 16-bit samples and puts them into the clip's two OpenAL
 * buffers. LoadOggVorbis and LoadWav read the file, decode it into a local lmAudioClipPcm and
 * upload that only if the result is Loaded, so a failed load leaves both buffers as they were. The
 * other results keep apart a missing file, refused contents and a sound that is too long. Decoding
 * itself makes no OpenAL call.
 */
#include "audio/lmAudioClip.h"

#include "audio/lmAudio.h"
#include "audio/lmAudioStream.h"
#include "core/HackCout.h"
#include "core/lmLittleEndian.h"

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// No separator is added, so a folder has to bring its own slash: "ui/" and "click" give
// content/audio/ui/click.ogg.
std::string ClipPath(const std::string& folder, const std::string& name, const char* extension)
{
    return "content/audio/" + folder + name + extension;
}

using lmLittleEndian::U16;
using lmLittleEndian::U32;

} // namespace

void lmAudioClip::TooLong(const std::string& name)
{
    lmDbg << "Audio: sound \"" << name << "\" is longer than a clip may be (" << kMaxFrames
          << " frames); play it as a stream\n";
}

// On a failure part way, out may already hold a rate and some samples, so only Loaded makes it
// usable.
lmAudioClip::Result lmAudioClip::DecodeOggVorbis(lmImmutableRefBuffer* bytes, const std::string& name,
                                                 lmAudioClipPcm* out)
{
    // Serves as the read position behind the decoder's callbacks, so it has to outlive file.
    lmAudioStream source(bytes, 0, name, name);
    OggVorbis_File file{};
    if (ov_open_callbacks(&source, &file, nullptr, 0, lmAudio::VorbisCallbacks()) != 0)
        return Result::Refused;
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > INT_MAX) {
        lmDbg << "Audio: sound \"" << name << "\" has " << (info ? info->channels : 0)
              << " channels; clips play one or two\n";
        ov_clear(&file);
        return Result::Refused;
    }
    // Copied because info belongs to file and is gone after ov_clear.
    const int channels = info->channels;
    out->channels = channels;
    out->rate = int(info->rate);
    out->samples.clear();

    // A sound longer than a clip may be is refused before it is decoded when
    // the file says how long it is, and as soon as decoding passes the limit
    // when the file says less than it holds.
    const ogg_int64_t frames = ov_seekable(&file) ? ov_pcm_total(&file, -1) : -1;
    // A file that cannot seek gives -1 and passes this test; the check inside the loop then limits
    // it.
    if (frames > ogg_int64_t(kMaxFrames)) {
        ov_clear(&file);
        TooLong(name);
        return Result::TooLong;
    }
    // Room for the whole sound up front when the claim is plausible for the
    // file's size.
    if (frames > 0 && uint64_t(frames) * channels <= uint64_t(source.size) * 64)
        out->samples.reserve(size_t(frames) * channels);

    constexpr int kPiece = 32768;
    for (;;) {
        const size_t used = out->samples.size();
        // Tested before each read, including the one that finds the end, so no oversized result
        // gets through and the overshoot is at most one piece.
        if (used > size_t(kMaxFrames) * channels) {
            ov_clear(&file);
            TooLong(name);
            return Result::TooLong;
        }
        // kPiece counts bytes and the vector counts 16-bit samples, so it grows by 16,384 and is
        // then cut to what arrived: 4,096 bytes leave 2,048 new samples.
        out->samples.resize(used + kPiece / 2);
        int link = 0;
        const long got =
            ov_read(&file, reinterpret_cast<char*>(out->samples.data() + used), kPiece, 0, 2, 1, &link);
        out->samples.resize(used + (got > 0 ? size_t(got) / 2 : 0));
        if (got == 0)
            break;
        // A negative result reports a gap or damaged data; the whole sound is refused rather than
        // played with a piece missing.
        if (got < 0) {
            ov_clear(&file);
            lmDbg << "Error loading sound: " << name << "\n";
            return Result::Refused;
        }
        // An Ogg file may chain several streams. The samples are interleaved for one channel
        // count, so a link with another count would scramble them.
        const vorbis_info* linkInfo = ov_info(&file, link);
        if (!linkInfo || linkInfo->channels != channels) {
            ov_clear(&file);
            lmDbg << "Audio: sound \"" << name << "\" changes its channel count\n";
            return Result::Refused;
        }
    }
    ov_clear(&file);
    return Result::Loaded;
}

lmAudioClip::Result lmAudioClip::ParseWav(const unsigned char* bytes, size_t size, const std::string& name,
                                          lmAudioClipPcm* out)
{
    if (size < 4 || std::memcmp(bytes, "RIFF", 4) != 0) {
        std::fputs("not RIFF\n", stdout);
        std::fflush(stdout);
        return Result::Refused;
    }
    if (size < 12 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        std::fputs("not WAVE\n", stdout);
        std::fflush(stdout);
        return Result::Refused;
    }

    // Chunks are walked with 64-bit offsets, so no size can wrap the walk
    // back onto itself. The format that counts is the last one before the
    // data, or the first after it when the data comes first.
    const unsigned char* format = nullptr;
    const unsigned char* data = nullptr;
    uint64_t dataSize = 0;
    uint64_t pos = 12;
    // The test guarantees that a chunk's 8-byte header lies inside the file. A chunk at 12 with 5
    // bytes has its body at 20 and, after the pad byte, the next header at 26.
    while (pos + 8 <= size) {
        const unsigned char* chunk = bytes + pos;
        const uint64_t chunkSize = U32(chunk + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && (!data || !format)) {
            // The fields read below lie in the first 16 bytes; a longer format chunk is accepted
            // and the rest ignored.
            if (chunkSize < 16 || body + 16 > size) {
                lmDbg << "Audio: " << name << ".wav has a format chunk of " << chunkSize
                      << " bytes; it needs 16\n";
                return Result::Refused;
            }
            format = bytes + body;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !data) {
            data = bytes + body;
            // A file cut short plays what it has: a claim of 1,000 bytes with 400 left gives 400.
            // The loop's test keeps body within size, so the subtraction cannot wrap.
            dataSize = chunkSize < size - body ? chunkSize : size - body;
        }
        if (data && format)
            break;
        // A chunk of odd size is followed by one pad byte.
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!format) {
        lmDbg << "Audio: " << name << ".wav has no format chunk\n";
        return Result::Refused;
    }
    const uint16_t tag = U16(format);
    const uint16_t channels = U16(format + 2);
    const uint32_t rate = U32(format + 4);
    const uint16_t bits = U16(format + 14);
    if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 1 ||
        rate > uint32_t(INT_MAX)) {
        lmDbg << "Audio: " << name << ".wav is not 8- or 16-bit PCM with one or two channels (format " << tag
              << ", " << channels << " channels, " << bits << " bits, " << rate << " Hz)\n";
        return Result::Refused;
    }
    if (!data) {
        lmDbg << "Audio: " << name << ".wav has no data chunk\n";
        return Result::Refused;
    }

    // The frame size is computed from the checked fields, so it is never zero. The division drops
    // an incomplete last frame: 10 bytes of 16-bit stereo make 2 frames of 4 bytes, and 2 bytes
    // are left out.
    const uint64_t frameBytes = uint64_t(channels) * (bits / 8);
    const uint64_t frames = dataSize / frameBytes;
    if (frames > kMaxFrames) {
        TooLong(name + ".wav");
        return Result::TooLong;
    }
    out->channels = channels;
    out->rate = int(rate);
    out->samples.resize(size_t(frames * channels));
    int16_t* to = out->samples.data();
    if (bits == 16) {
        for (size_t i = 0; i < out->samples.size(); ++i)
            to[i] = int16_t(U16(data + 2 * i));
    } else {
        // 8-bit WAV samples are unsigned with silence at 128, so 0 becomes -32768, 128 becomes 0
        // and 255 becomes 32512.
        for (size_t i = 0; i < out->samples.size(); ++i)
            to[i] = int16_t((int(data[i]) - 128) * 256);
    }
    return Result::Loaded;
}

// A mono sound goes into both buffers, so a clip always has a left and a right one to play. OpenAL
// copies the data, so the samples may go afterwards.
void lmAudioClip::Upload(const lmAudioClipPcm& pcm) const
{
    const int16_t* samples = pcm.samples.data();
    if (pcm.channels == 1) {
        const ALsizei bytes = ALsizei(pcm.samples.size() * 2);
        alBufferData(left, AL_FORMAT_MONO16, samples, bytes, pcm.rate);
        alBufferData(right, AL_FORMAT_MONO16, samples, bytes, pcm.rate);
        return;
    }
    // Samples alternate left and right: L0 R0 L1 R1 becomes L0 L1 and R0 R1. Two mono buffers are
    // used because OpenAL does not position stereo ones.
    const size_t frames = pcm.samples.size() / 2;
    std::vector<int16_t> leftSamples(frames), rightSamples(frames);
    for (size_t f = 0; f < frames; ++f) {
        leftSamples[f] = samples[2 * f];
        rightSamples[f] = samples[2 * f + 1];
    }
    alBufferData(left, AL_FORMAT_MONO16, leftSamples.data(), ALsizei(frames * 2), pcm.rate);
    alBufferData(right, AL_FORMAT_MONO16, rightSamples.data(), ALsizei(frames * 2), pcm.rate);
}

// Buffers are reused from a pool and may still hold an earlier clip's sound; loading zero bytes
// replaces it.
void lmAudioClip::UploadSilence() const
{
    alBufferData(left, AL_FORMAT_MONO16, nullptr, 0, 44100);
    alBufferData(right, AL_FORMAT_MONO16, nullptr, 0, 44100);
}

lmAudioClip::Result lmAudioClip::LoadOggVorbis(const std::string& folder, const std::string& name) const
{
    lmImmutableRefBuffer* bytes = lmAudioStream::ReadFile(ClipPath(folder, name, ".ogg"));
    if (!bytes)
        return Result::Missing;
    lmAudioClipPcm pcm;
    const Result result = DecodeOggVorbis(bytes, name, &pcm);
    // The decoded samples are a copy of their own, so the file's bytes can go before the upload.
    bytes->Release();
    if (result == Result::Loaded)
        Upload(pcm);
    return result;
}

lmAudioClip::Result lmAudioClip::LoadWav(const std::string& folder, const std::string& name) const
{
    lmImmutableRefBuffer* bytes = lmAudioStream::ReadFile(ClipPath(folder, name, ".wav"));
    if (!bytes)
        return Result::Missing;
    lmAudioClipPcm pcm;
    const Result result = ParseWav(bytes->GetData(), bytes->GetSize(), folder + name, &pcm);
    // Released before the result is looked at, so a refused file gives its bytes back too.
    bytes->Release();
    if (result != Result::Loaded)
        return result;
    Upload(pcm);
    // Any accepted rate is uploaded as it is, without resampling; another rate than 44100 only
    // adds this debug output.
    if (pcm.rate != 44100)
        lmDbg << "FFFFFFF\nFFFFF\nFFF\nFF\nF\nF\n";
    return result;
}
