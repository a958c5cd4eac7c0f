// Start-up of the device: the context it asks for, the listener, full pools
// and not a word on the debug stream.
#include "tests/audio/AudioTestSupport.h"

#include <AL/alc.h>

using namespace twaudio;

namespace {

TEST(AudioDevice, InitialiseMakesItsContextListenerAndPoolsSilently)
{
    lmAudio audio;
    EXPECT_FALSE(audio.IsInitialised());
    Output out;
    ASSERT_TRUE(audio.Initialise());
    EXPECT_TRUE(audio.Initialise());  // once only
    out.Stop();
    EXPECT_EQ("", out.Log() + out.Stdout());
    ASSERT_TRUE(audio.IsInitialised());

    // The stereo sources asked for (the null backend keeps its own refresh).
    ALCint stereo = 0;
    alcGetIntegerv(audio.GetDevice(), ALC_STEREO_SOURCES, 1, &stereo);
    EXPECT_EQ(16, stereo);

    // At (0, 0, 1), looking along +z with -y up.
    ALfloat position[3] = {}, velocity[3] = {1, 1, 1}, orientation[6] = {};
    alGetListenerfv(AL_POSITION, position);
    alGetListenerfv(AL_VELOCITY, velocity);
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(std::vector<float>({0, 0, 1}), std::vector<float>(position, position + 3));
    EXPECT_EQ(std::vector<float>({0, 0, 0}), std::vector<float>(velocity, velocity + 3));
    EXPECT_EQ(std::vector<float>({0, 0, 1, 0, -1, 0}), std::vector<float>(orientation, orientation + 6));

    // Every name is a real OpenAL object, and no name is in two lists.
    const std::vector<uint32_t> buffers = audio.FreeBuffers();
    const std::vector<uint32_t> voices = audio.FreeSoundVoices();
    const std::vector<uint32_t> streams = audio.FreeStreamVoices();
    ASSERT_EQ(size_t(lmAudio::kBufferCount), buffers.size());
    ASSERT_EQ(size_t(lmAudio::kSoundVoiceCount), voices.size());
    ASSERT_EQ(size_t(lmAudio::kStreamVoiceCount), streams.size());
    for (uint32_t b : buffers)
        EXPECT_TRUE(alIsBuffer(b));
    std::set<uint32_t> sources(voices.begin(), voices.end());
    sources.insert(streams.begin(), streams.end());
    EXPECT_EQ(voices.size() + streams.size(), sources.size());
    for (uint32_t s : sources)
        EXPECT_TRUE(alIsSource(s));
    EXPECT_EQ(AL_NO_ERROR, alGetError());
}

} // namespace
