// The positional model: gain, pitch and pan of both voices from the
// position, the listener, the volumes and the time scales, read back from
// OpenAL.
#include "tests/audio/AudioTestSupport.h"

#include <cmath>
#include <vector>

using namespace twaudio;

namespace {

// One row of inputs and the values OpenAL should report for them. When positional is false, x and
// y must not affect the result, as the first case shows with x at 900.
struct TransformCase {
    const char* what;
    bool positional;
    float x, y;
    lmVector3 listener;
    float volume;
    float effectsVolume;
    float timeScale;       // the source's own
    float groupTimeScale;  // the scene's, for group 0
    float gain;            // both voices
    float pitch;           // both voices
    float t0, t1;          // pan positions of voices 0 and 1
};

// Works out the expected pan apart from the engine: an offset over the pan width, held to -1..1.
float Pan(float dx, float listenerZ)
{
    // The tiny addend is the smallest normal float. With the listener at z 0 it keeps the divisor
    // above zero, so -200 and 200 overflow to infinities that clamp to -1 and 1, and an offset of
    // 0 gives 0 instead of NaN. A positive z makes the width negative and swaps the sides: -200 at
    // z 500 gives 0.02.
    const float t = dx / (-20.0f * listenerZ + 1.1754944e-38f);
    // NaN fails both comparisons and would pass through the clamp, so it is mapped to 1 first.
    return std::isnan(t) ? 1.0f : (t < -1.0f ? -1.0f : (t > 1.0f ? 1.0f : t));
}

class AudioTransform : public AudioTest {};

TEST_F(AudioTransform, GainPitchAndPanOfBothVoices)
{
    LoadToneClip("tone");
    const lmVector3 L(0, 0, -30);  // a pan width of 600
    const float nan = std::nanf("");
    // The expected gains fit 1.3 - d / 1536, with d held to at least 512 and the result to at
    // least 0: 512 gives 0.9666666, 1024 gives 1.3 - 2/3, and about 3000 gives 0. The voices sit
    // 200 units either side of x, so x 100 gives offsets of -100 and 300. The 1024 row picks its x
    // so that, with 430 units on another axis, the distance comes to 1024.
    const std::vector<TransformCase> cases = {
        {"centred, not positional", false, 900, 40, L, 1, 1, 1, 1, 0.9666666f, 1, -200.0f / 600, 200.0f / 600},
        {"within 512 units", true, 100, 50, L, 1, 1, 1, 1, 0.9666666f, 1, Pan(-100, -30), Pan(300, -30)},
        {"1024 units away", true, 1024.0f * std::sqrt(1.0f - (430.0f / 1024) * (430.0f / 1024)), 0, L, 1, 1, 1, 1,
         1.3f - 2.0f / 3.0f, 1, 1, 1},
        {"3000 units away", true, -3000, 0, L, 1, 1, 1, 1, 0, 1, -1, -1},
        {"listener high above", true, 0, 0, lmVector3(0, 0, 500), 1, 1, 1, 1, 0.9666666f, 1, Pan(-200, 500),
         Pan(200, 500)},
        {"volume and group volume", false, 0, 0, L, 0.5f, 0.4f, 1, 1, 0.9666666f * 0.4f * 0.5f, 1, -1.0f / 3,
         1.0f / 3},
        {"louder than 1", false, 0, 0, L, 3, 1, 1, 1, 3 * 0.9666666f, 1, -1.0f / 3, 1.0f / 3},
        {"negative volume", false, 0, 0, L, -1, 1, 1, 1, 0, 1, -1.0f / 3, 1.0f / 3},
        {"negative group volume", false, 0, 0, L, 1, -2, 1, 1, 0, 1, -1.0f / 3, 1.0f / 3},
        {"time scales multiply", false, 0, 0, L, 1, 1, 2, 0.75f, 0.9666666f, 1.5f, -1.0f / 3, 1.0f / 3},
        {"time scale 0", false, 0, 0, L, 1, 1, 0, 1, 0, 0, -1.0f / 3, 1.0f / 3},
        {"group time scale 0", false, 0, 0, L, 1, 1, 1, 0, 0, 0, -1.0f / 3, 1.0f / 3},
        {"below the smallest pitch", false, 0, 0, L, 1, 1, 0.000009f, 1, 0, 0.000009f, -1.0f / 3, 1.0f / 3},
        {"negative pitch", false, 0, 0, L, 1, 1, -1, 1, 0, 0, -1.0f / 3, 1.0f / 3},
        {"listener at z 0: a hard pan", false, 0, 0, lmVector3(0, 0, 0), 1, 1, 1, 1, 0.9666666f, 1, -1, 1},
        {"position not a number", true, nan, 0, L, 1, 1, 1, 1, 0, 1, 1, 1},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.what);
        audio->volumeEffects = c.effectsVolume;
        lmAudioSource* s = audio->PlayClipAt("tone", c.x, c.y, 1, c.listener, lmVector3(), true, c.volume,
                                             c.positional);
        ASSERT_NE(nullptr, s);
        s->SetTimeScale(c.timeScale);
        // A gain left over from an earlier update must not survive.
        s->UpdateTransform(1, c.listener, lmVector3());
        // With a group time scale of 0, the update above leaves an audible gain that this one has
        // to bring down to 0.
        s->UpdateTransform(c.groupTimeScale, c.listener, lmVector3());
        const float want[2] = {c.t0, c.t1};
        for (int v = 0; v < 2; ++v) {
            SCOPED_TRACE(v);
            ALfloat gain = -1, pitch = -1, p[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
            alGetSourcef(s->voices[v], AL_GAIN, &gain);
            alGetSourcef(s->voices[v], AL_PITCH, &pitch);
            alGetSourcefv(s->voices[v], AL_POSITION, p);
            alGetSourcefv(s->voices[v], AL_DIRECTION, dir);
            EXPECT_NEAR(c.gain, gain, 1e-5f);
            EXPECT_NEAR(c.pitch, pitch, 1e-6f);
            // A pan t lies on a half circle of radius 100 in the x-z plane: 1/3 gives x 33.3 and z
            // 94.3, and a hard pan gives z 0.
            EXPECT_NEAR(100 * want[v], p[0], 1e-3f);
            EXPECT_EQ(0.0f, p[1]);
            EXPECT_NEAR(100 * std::sqrt(1 - want[v] * want[v]), p[2], 1e-3f);
            EXPECT_NEAR(-want[v], dir[0], 1e-5f);
        }
        // OpenAL holds the first error until it is read, so this also covers the calls made while
        // playing and updating.
        EXPECT_EQ(AL_NO_ERROR, alGetError());
        s->Stop();
        s->Release();
    }
    audio->volumeEffects = 1;
}

TEST_F(AudioTransform, StreamsUseVoiceZeroOnlyAndIgnoreDistanceUnlessPositional)
{
    WriteSound("music.ogg", TwEncodeOggVorbis(TwSineTone(3 * 44100, 330.0, 44100, 8000.0, 2), 2, 44100));
    audio->LoadStream("", "music", 0);
    audio->volumeMusic = 0.5f;
    const lmVector3 L(0, 0, -30);
    lmAudioSource* s = audio->PlayStreamAt("music", 1, 3000, 0, 1, L, lmVector3(), true, 0.8f, false);
    ASSERT_TRUE(s->active);
    EXPECT_FALSE(s->GetPositional());
    EXPECT_EQ(0u, s->voices[1]);
    ALfloat gain = -1;
    alGetSourcef(s->voices[0], AL_GAIN, &gain);
    // No distance factor here: 0.8 * 0.5 = 0.4, although x is 3000, where a positional sound would
    // be silent.
    EXPECT_NEAR(0.8f * 0.5f, gain, 1e-6f);

    // Positional: distance and pan as for a clip, on voice 0 alone (a call
    // on a voice 1 it does not have would raise an OpenAL error).
    s->SetPositional(true);
    s->SetPosition(100, 0);
    s->UpdateTransform(2, L, lmVector3());
    ALfloat pitch = -1, p[3] = {};
    alGetSourcef(s->voices[0], AL_GAIN, &gain);
    alGetSourcef(s->voices[0], AL_PITCH, &pitch);
    alGetSourcefv(s->voices[0], AL_POSITION, p);
    // The same 0.4, now times the near-distance gain of 0.9666666.
    EXPECT_NEAR(0.8f * 0.5f * 0.9666666f, gain, 1e-6f);
    EXPECT_EQ(2.0f, pitch);
    // Voice 0 keeps its clip offset: 100 - 200 = -100 over a width of 600, so x is about -16.7.
    EXPECT_NEAR(100 * (-100.0f / 600), p[0], 1e-3f);
    EXPECT_EQ(AL_NO_ERROR, alGetError());
    s->Stop();
    s->Release();
    audio->volumeMusic = 1;
}

} // namespace
