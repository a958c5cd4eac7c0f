// Clip loading: Ogg Vorbis first, RIFF/WAVE as the fall-back, into the left
// and right buffers of the clip, read back as OpenAL sees them.
#include "tests/audio/AudioTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace twaudio;

namespace {

// Takes the low 16 bits, lowest byte first: 22050 is 0x5622 and gives 0x22, 0x56. The braces build
// the string from two chars, so a zero byte is kept rather than ending it.
std::string Le16(uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}

// The low half goes first: 100000 is 0x186A0 and gives A0 86 01 00.
std::string Le32(uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// The size written is apart from the body so that a test can make a chunk lie about its length. No
// padding is added after an odd body; a case that wants it appends the zero byte itself.
std::string Chunk(const char* id, const std::string& body, uint32_t claimedSize)
{
    return std::string(id, 4) + Le32(claimedSize) + body;
}

std::string Chunk(const char* id, const std::string& body)
{
    return Chunk(id, body, uint32_t(body.size()));
}

// The 16 bytes of a plain format chunk. Bytes per second and per frame are worked out from the
// rest: stereo at 22050 Hz with 16 bits gives 88200 and 4. The bit count comes last, so cutting
// the result to 14 bytes loses just that field.
std::string Fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * channels * bits / 8) +
           Le16(channels * bits / 8) + Le16(bits);
}

// The size counts "WAVE" and the chunks but not the eight bytes before them, hence the 4: an empty
// list of chunks claims 4.
std::string Riff(const std::string& chunks)
{
    return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// The default fill is not zero. Cases with 8-bit samples pass 0x80 instead, the middle of the
// unsigned range and so silence.
std::string Bytes(size_t n, char fill = 0x11)
{
    return std::string(n, fill);
}

// The count takes in ".", ".." and the descriptor opened for the listing itself, so it means
// something only when compared with another count from here. It is 0 if the folder cannot be
// opened.
int OpenDescriptors()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

struct LoadCase {
    const char* name;
    const char* extension;
    std::string bytes;
    // Sizes as OpenAL holds them, after the split by channel and the change to 16 bits, not as
    // they stand in the file: 500 bytes of 8-bit mono become 1000 on each side.
    ALint leftBytes;
    ALint rightBytes;
    ALint rate;
};

class AudioClips : public AudioTest {};

TEST_F(AudioClips, EachFileFillsItsTwoBuffersWithTheSamplesAtTheFileRate)
{
    // Stereo frames split by channel; one channel goes whole into both
    // buffers; WAVE's own format decides the sample layout.
    const std::vector<int16_t> stereo = TwSineTone(3000, 500.0, 32000, 6000.0, 2);
    // An odd number of frames, each two bytes and none dropped: 44101 frames make 88202 bytes in
    // both buffers.
    const std::vector<int16_t> monoOdd = TwSineTone(44101, 500.0, 44100, 6000.0, 1);
    // 200 stereo frames of four bytes, so 400 bytes for each side.
    const std::string samples200x2 = Bytes(200 * 4);
    // The WAVE cases also vary the layout: data ahead of the format, a three-byte chunk with its
    // padding byte, and a format chunk two bytes longer than needed. The last claims 100000 bytes
    // and has 401: the 100 whole frames in them are kept, 200 bytes a side, and the odd byte is
    // dropped.
    const std::vector<LoadCase> cases = {
        {"stereo_ogg", ".ogg", TwEncodeOggVorbis(stereo, 2, 32000), 6000, 6000, 32000},
        {"mono_odd_ogg", ".ogg", TwEncodeOggVorbis(monoOdd, 1, 44100), 88202, 88202, 44100},
        {"wav16_stereo", ".wav", Riff(Chunk("fmt ", Fmt(1, 2, 22050, 16)) + Chunk("data", Bytes(4000))), 2000, 2000,
         22050},
        {"wav8_mono", ".wav", Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8)) + Chunk("data", Bytes(500, char(0x80)))), 1000,
         1000, 11025},
        {"wav16_mono", ".wav", Riff(Chunk("fmt ", Fmt(1, 1, 44100, 16)) + Chunk("data", Bytes(302))), 302, 302,
         44100},
        {"wav_data_first", ".wav", Riff(Chunk("data", samples200x2) + Chunk("fmt ", Fmt(1, 2, 48000, 16))), 400, 400,
         48000},
        {"wav_odd_chunk_padded", ".wav",
         Riff(Chunk("LIST", "abc") + std::string(1, '\0') + Chunk("fmt ", Fmt(1, 2, 44100, 16)) +
              Chunk("data", samples200x2)),
         400, 400, 44100},
        {"wav_longer_fmt", ".wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16) + Le16(0)) + Chunk("data", samples200x2)),
         400, 400, 44100},
        {"wav_data_past_end", ".wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", Bytes(401), 100000)),
         200, 200, 44100},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        WriteSound(std::string("sfx/") + c.name + c.extension, c.bytes);
        Output out;
        audio->LoadClip("sfx/", c.name);
        // The captured texts are filled in by Stop, so it has to come before Log or Stdout is
        // read.
        out.Stop();
        const lmAudioClip* clip = audio->FindClip(c.name);
        ASSERT_NE(nullptr, clip);
        EXPECT_EQ(c.leftBytes, BufferInt(clip->left, AL_SIZE));
        EXPECT_EQ(c.rightBytes, BufferInt(clip->right, AL_SIZE));
        EXPECT_EQ(c.rate, BufferInt(clip->left, AL_FREQUENCY));
        EXPECT_EQ(c.rate, BufferInt(clip->right, AL_FREQUENCY));
        // One channel in each buffer, since OpenAL places only mono sounds in space.
        EXPECT_EQ(1, BufferInt(clip->left, AL_CHANNELS));
        // The staircase of F lines is logged for a WAVE file whose rate is not 44100 Hz. The Ogg
        // file at 32000 Hz loads without it, so both conditions are needed.
        const bool odd = c.rate != 44100 && std::string(c.extension) == ".wav";
        EXPECT_EQ(odd ? "FFFFFFF\nFFFFF\nFFF\nFF\nF\nF\n" : "", out.Log());
        EXPECT_EQ(AL_NO_ERROR, alGetError());
    }
}

TEST_F(AudioClips, BadWaveFilesAreRefusedWithOneLineAndPlaySilence)
{
    // A case fills one of the two texts and leaves the other empty, and the loop picks its checks
    // by which one is filled.
    struct Refusal {
        const char* name;
        std::string bytes;
        const char* stdoutOnly;  // printed on standard output, never in the log
        const char* logPart;     // part of the one debug line
    };
    const std::string data = Chunk("data", Bytes(400));
    // The first three fail on the file header and are reported on standard output; the rest get
    // past it and are reported in the log. "short_fmt" honestly claims its 14 bytes, while
    // "cut_fmt" claims 16 with only 8 there, and the message gives the claimed size.
    const std::vector<Refusal> cases = {
        {"not_riff", "RIFX" + Le32(4) + "WAVE", "not RIFF\n", ""},
        {"tiny", "RI", "not RIFF\n", ""},
        {"not_wave", "RIFF" + Le32(4) + "AVI ", "not WAVE\n", ""},
        {"float", Riff(Chunk("fmt ", Fmt(3, 2, 44100, 32)) + data), "", "format 3, 2 channels, 32 bits"},
        {"three_channels", Riff(Chunk("fmt ", Fmt(1, 3, 44100, 16)) + data), "", "3 channels"},
        {"bits24", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 24)) + data), "", "24 bits"},
        {"rate0", Riff(Chunk("fmt ", Fmt(1, 2, 0, 16)) + data), "", "0 Hz"},
        {"short_fmt", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16).substr(0, 14)) + data), "",
         "format chunk of 14 bytes"},
        {"cut_fmt", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16).substr(0, 8), 16)), "", "format chunk of 16 bytes"},
        // 0xFFFFFFF8 + 8 brings a 32-bit offset back onto the same chunk.
        {"wrapping_chunk", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("junk", "", 0xFFFFFFF8u) + data), "",
         "no data chunk"},
        {"no_fmt", Riff(data), "", "no format chunk"},
        {"no_data", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16))), "", "no data chunk"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a .wav file is written, so the load reaches the WAVE reader through the fall-back.
        WriteSound(std::string(c.name) + ".wav", c.bytes);
        Output out;
        audio->LoadClip("", c.name);
        out.Stop();
        const lmAudioClip* clip = audio->FindClip(c.name);
        ASSERT_NE(nullptr, clip) << "filed even when silent";
        EXPECT_EQ(0, BufferInt(clip->left, AL_SIZE));
        EXPECT_EQ(0, BufferInt(clip->right, AL_SIZE));
        // Standard output must hold exactly this text and the log nothing.
        if (*c.stdoutOnly) {
            EXPECT_EQ(c.stdoutOnly, out.Stdout());
            EXPECT_EQ("", out.Log());
        } else {
            EXPECT_NE(std::string::npos, out.Log().find(c.logPart)) << out.Log();
            EXPECT_NE(std::string::npos, out.Log().find(std::string(c.name) + ".wav")) << out.Log();
            // Counting the line ends proves that a file is refused once, with no second complaint
            // from a later step.
            EXPECT_EQ(1, std::count(out.Log().begin(), out.Log().end(), '\n')) << out.Log();
        }
    }
}

TEST_F(AudioClips, AnOggReadErrorFallsBackToTheWaveFile)
{
    // Noise fills many pages; one damaged byte in a middle page fails its
    // checksum, and the decoder meets a hole there.
    std::vector<int16_t> noise(2 * 44100 * 2);
    // A fixed start value gives the same noise, and so the same pages, in every run. The unsigned
    // arithmetic below wraps around, as this kind of generator needs.
    uint32_t seed = 1;
    for (int16_t& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        // Takes 14 of the upper bits, which vary better than the low ones in such a generator, and
        // centres them: 0 to 16383 becomes -8192 to 8191.
        v = int16_t(int((seed >> 16) & 0x3FFF) - 0x2000);
    }
    std::string ogg = TwEncodeOggVorbis(noise, 2, 44100);
    // Every Ogg page begins with "OggS", so these are the places where pages start.
    std::vector<size_t> pages;
    for (size_t i = ogg.find("OggS"); i != std::string::npos; i = ogg.find("OggS", i + 4))
        pages.push_back(i);
    // With more than four pages the middle one is neither the first, which holds the stream's
    // header, nor the last.
    ASSERT_GT(pages.size(), 4u);
    // The checksum covers the whole page, so it does not matter what the byte at 100 belongs to,
    // and XOR with a value other than zero is sure to change it.
    ogg[pages[pages.size() / 2] + 100] ^= 0x5A;
    WriteSound("broken.ogg", ogg);
    // 40 bytes of stereo leave 20 a side, a size the two seconds of noise could not have. The
    // check at the end thus tells which of the two files was loaded.
    WriteSound("broken.wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", Bytes(40))));
    Output out;
    audio->LoadClip("", "broken");
    out.Stop();
    EXPECT_EQ("Error loading sound: broken\n", out.Log());
    const lmAudioClip* clip = audio->FindClip("broken");
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(20, BufferInt(clip->left, AL_SIZE));
}

TEST_F(AudioClips, AClipIsFiledUnderItsNameAndReplacedByAReload)
{
    WriteSound("sfx/ping.wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", Bytes(40))));
    audio->LoadClip("sfx/", "ping");
    ASSERT_NE(nullptr, audio->FindClip("ping"));
    // The folder helps to find the file but is no part of the name.
    EXPECT_EQ(nullptr, audio->FindClip("sfx/ping"));
    // Copied, because the reload below replaces the entry that the pointer leads to.
    const lmAudioClip first = *audio->FindClip("ping");

    WriteSound("sfx/ping.wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", Bytes(80))));
    audio->LoadClip("sfx/", "ping");
    const lmAudioClip second = *audio->FindClip("ping");
    // The reload took a fresh pair of buffers while the old clip still held its own. The new size,
    // half of 80 bytes, shows that the file was read again.
    EXPECT_NE(first.left, second.left);
    EXPECT_EQ(40, BufferInt(second.left, AL_SIZE));

    // Missing files: filed all the same, silently, and silent.
    Output out;
    audio->LoadClip("sfx/", "absent");
    out.Stop();
    EXPECT_EQ("", out.Log() + out.Stdout());
    ASSERT_NE(nullptr, audio->FindClip("absent"));
    EXPECT_EQ(0, BufferInt(audio->FindClip("absent")->left, AL_SIZE));
}

TEST_F(AudioClips, AFailedLoadIntoReusedBuffersIsSilentNotTheOldSound)
{
    WriteSound("old.wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", Bytes(400))));
    audio->LoadClip("", "old");
    // A copy of the buffer names, to be compared after the entry itself has changed.
    const lmAudioClip old = *audio->FindClip("old");
    // Reloaded while nothing plays it: its buffers go back to the front...
    audio->LoadClip("", "old");
    // ... and the next clip takes them; its file is not a sound.
    WriteSound("junk.ogg", "not an ogg file");
    Output out;
    audio->LoadClip("", "junk");
    out.Stop();
    const lmAudioClip* junk = audio->FindClip("junk");
    ASSERT_NE(nullptr, junk);
    // Proves that the buffers really were used again. With a fresh pair, the checks for silence
    // below would pass without testing anything.
    EXPECT_EQ(old.left, junk->left);
    EXPECT_EQ(old.right, junk->right);
    EXPECT_EQ(0, BufferInt(junk->left, AL_SIZE));
    EXPECT_EQ(0, BufferInt(junk->right, AL_SIZE));
    EXPECT_EQ("Audio: content/audio/junk.ogg is not a sound file\n", out.Log());
}

TEST_F(AudioClips, FilesThatAreNotOggVorbisLeaveNoDescriptorOpen)
{
    // One file for each reader: the first is not Ogg at all, and the second ends after its first
    // four bytes, so both the first try and the fall-back fail.
    WriteSound("junk.ogg", std::string(5000, 'x'));
    WriteSound("junk.wav", "RIFF");
    // Both counts are taken before the first load, to be compared with those after 200 rounds. A
    // single descriptor left open per round would show as 200.
    const int before = OpenDescriptors();
    const size_t pool = audio->FreeBuffers().size();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; ++i)
        audio->LoadClip("", "junk");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, OpenDescriptors());
    // Each reload gave the replaced clip's buffers back.
    EXPECT_EQ(pool - 2, audio->FreeBuffers().size());
}

TEST_F(AudioClips, PathsLeavingTheAudioFolderAreRefusedWithoutTakingBuffers)
{
    // Two dots inside a file name do not leave the folder, so this file has to load. It keeps the
    // check from refusing every name with ".." in it.
    WriteSound("sfx/a..b.wav", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", Bytes(40))));
    struct PathCase {
        std::string folder;
        std::string name;
        bool refused;
    };
    // In some cases the harm shows only once folder and name are joined: "sfx/.." and "/secret"
    // make "sfx/../secret". Strings with a zero byte are given their length, as they would
    // otherwise end at that byte.
    const std::vector<PathCase> cases = {
        {"../", "secret", true},          {"", "../secret", true},        {"sfx/../../", "secret", true},
        {"sfx/..", "/secret", true},      {"/etc/", "passwd", true},      {"", "/etc/passwd", true},
        {"sfx\\", "secret", true},        {"sfx/", "a\\b", true},         {"sfx/", std::string("a\0b", 3), true},
        {std::string("s\0/", 3), "a", true}, {"sfx/", "a..b", false},     {"sfx/./", "a..b", false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.folder + "|" + c.name);
        // Taken anew in each round, because the accepted paths do use buffers.
        const size_t buffers = audio->FreeBuffers().size();
        Output out;
        audio->LoadClip(c.folder, c.name);
        audio->LoadStream(c.folder, c.name, 0);
        out.Stop();
        if (c.refused) {
            EXPECT_EQ(nullptr, audio->FindClip(c.name));
            EXPECT_EQ(nullptr, audio->FindStream(c.name, false));
            EXPECT_EQ(buffers, audio->FreeBuffers().size());
            // One line from the clip and one from the stream: both loads make the same check.
            EXPECT_EQ(2, std::count(out.Log().begin(), out.Log().end(), '\n')) << out.Log();
            EXPECT_NE(std::string::npos, out.Log().find("refused the sound path")) << out.Log();
            // The zero byte of a refused name must not reach the log as it is.
            EXPECT_EQ(std::string::npos, out.Log().find('\0'));
        } else {
            ASSERT_NE(nullptr, audio->FindClip(c.name));
            EXPECT_EQ(20, BufferInt(audio->FindClip(c.name)->left, AL_SIZE));
            EXPECT_EQ("", out.Log());
        }
    }
}


// Clips are decoded whole under the script lock: a sound longer than a clip
// may be (a few bytes of Ogg can hold an hour of silence) is refused with one
// line, decoding no more than the limit, and plays silence; at the limit it
// loads.
TEST_F(AudioClips, SoundsLongerThanAClipMayBeAreRefusedWithOneLine)
{
    const uint32_t limit = lmAudioClip::kMaxFrames;
    // One channel of 8 bits makes a frame one byte, so the number of data bytes below is the
    // number of frames: limit + 1 is a single frame too long.
    const std::string wavHeader = Chunk("fmt ", Fmt(1, 1, 8000, 8));
    struct LengthCase {
        const char* name;
        const char* extension;
        std::string bytes;
        bool loads;
    };
    const std::vector<LengthCase> cases = {
        {"long_ogg", ".ogg", TwEncodeOggVorbis(std::vector<int16_t>(limit + 4410, 0), 1, 8000), false},
        {"long_wav", ".wav", Riff(wavHeader + Chunk("data", Bytes(limit + 1, char(0x80)))), false},
        {"limit_wav", ".wav", Riff(wavHeader + Chunk("data", Bytes(limit, char(0x80)))), true},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSound(std::string(c.name) + c.extension, c.bytes);
        Output out;
        audio->LoadClip("", c.name);
        out.Stop();
        const lmAudioClip* clip = audio->FindClip(c.name);
        ASSERT_NE(nullptr, clip);
        if (c.loads) {
            // Each 8-bit frame becomes a 16-bit sample, so a clip at the limit holds twice that
            // many bytes on each side.
            EXPECT_EQ(ALint(2 * limit), BufferInt(clip->left, AL_SIZE));
            // 8000 Hz is not 44100, so this WAVE file logs the staircase, and nothing about its
            // length.
            EXPECT_EQ("FFFFFFF\nFFFFF\nFFF\nFF\nF\nF\n", out.Log());
            continue;
        }
        EXPECT_EQ(0, BufferInt(clip->left, AL_SIZE));
        EXPECT_EQ(0, BufferInt(clip->right, AL_SIZE));
        // The message gives an Ogg sound by its bare name but a WAVE sound with its extension.
        const std::string shown = std::string(c.name) + (c.extension == std::string(".wav") ? ".wav" : "");
        EXPECT_EQ("Audio: sound \"" + shown + "\" is longer than a clip may be (" + std::to_string(limit) +
                      " frames); play it as a stream\n",
                  out.Log());
        RemoveSound(std::string(c.name) + c.extension);
    }
}

// Sounds are read on a script thread under the script lock: a FIFO in a
// sound's place is refused at once with one line, never waited on.
TEST_F(AudioClips, AFifoInASoundsPlaceIsRefusedAtOnceWithOneLine)
{
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(0, mkfifo("content/audio/fifo.ogg", 0600));
    // Clips and streams open their files through separate calls, so both are tried on the same
    // FIFO.
    const std::function<void()> loads[] = {[&] { audio->LoadClip("", "fifo"); },
                                           [&] { audio->LoadStream("", "fifo", 0); }};
    for (const auto& load : loads) {
        Output out;
        const auto start = std::chrono::steady_clock::now();
        load();
        // The limit is generous, so a busy machine passes while a wait on the FIFO does not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        out.Stop();
        // The whole log is compared, so a second line, such as one about a missing .wav, would
        // fail here.
        EXPECT_EQ("Audio: content/audio/fifo.ogg is not a regular file\n", out.Log());
    }
    // The clip is filed silent, as for any file that does not load; the
    // stream is not filed.
    ASSERT_NE(nullptr, audio->FindClip("fifo"));
    EXPECT_EQ(0, BufferInt(audio->FindClip("fifo")->left, AL_SIZE));
    EXPECT_EQ(nullptr, audio->FindStream("fifo", false));
    RemoveSound("fifo.ogg");
}

} // namespace
