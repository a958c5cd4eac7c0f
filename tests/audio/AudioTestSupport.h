#pragma once
// Shared by the audio tests: an initialised device (on whatever backend the
// process runs: null for tw_tests_audio, wave for tw_tests_audio_wave), sound
// files written into content/audio of the test's working directory, and
// waits on conditions the mixer and the streaming thread bring about.
#include "audio/lmAudio.h"
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "tests/support/TestEnvironment.h"
#include "tools/soundgen/SoundSynth.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace twaudio {

// Writes content/audio/<relative> (folders made as needed).
inline void WriteSound(const std::string& relative, const std::string& bytes)
{
    std::string path = "content/audio/" + relative;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    ASSERT_TRUE(twtest::WriteFile(path, bytes)) << path;
}

inline void RemoveSound(const std::string& relative)
{
    std::remove(("content/audio/" + relative).c_str());
}

// An OpenAL configuration for its wave writer: 16-bit stereo at 44100 Hz
// without HRTF, into the given file. Returns the configuration text.
inline std::string WaveConfig(const std::string& output)
{
    return "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nhrtf = false\n"
           "[wave]\nfile = " +
           output + "\n";
}

// Polls the condition every millisecond until it holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline ALint BufferInt(ALuint buffer, ALenum what)
{
    ALint value = -1;
    alGetBufferi(buffer, what, &value);
    return value;
}

inline ALint SourceInt(ALuint source, ALenum what)
{
    ALint value = -1;
    alGetSourcei(source, what, &value);
    return value;
}

// What a piece of code writes on standard output, and what it adds to the
// debug log ("output.log" in the working directory).
class Output {
public:
    Output()
    {
        logStart = twtest::ReadFile("output.log").size();
        testing::internal::CaptureStdout();
    }
    ~Output()
    {
        if (!stopped)
            Stop();
    }
    void Stop()
    {
        stdoutText = testing::internal::GetCapturedStdout();
        logText = twtest::ReadFile("output.log").substr(logStart);
        stopped = true;
    }
    const std::string& Stdout() const { return stdoutText; }
    const std::string& Log() const { return logText; }

private:
    size_t logStart = 0;
    bool stopped = false;
    std::string stdoutText;
    std::string logText;
};

// A test with its own initialised device and one audio scene on it. Sources
// a test keeps must be released before the fixture ends.
class AudioTest : public testing::Test {
protected:
    void SetUp() override
    {
        mkdir("content", 0755);
        mkdir("content/audio", 0755);
        audio = new lmAudio();
        ASSERT_TRUE(audio->Initialise());
        scene = new lmAudioScene(audio);
    }

    void TearDown() override
    {
        if (scene)
            scene->Release();
        delete audio;
    }

    // A stereo clip of a tone filed under name (content/audio/<name>.ogg).
    void LoadToneClip(const std::string& name, int frames = 44100, double hz = 440.0)
    {
        WriteSound(name + ".ogg", TwEncodeOggVorbis(TwSineTone(frames, hz, 44100, 8000.0, 2), 2, 44100));
        audio->LoadClip("", name);
        ASSERT_NE(nullptr, audio->FindClip(name));
    }

    lmAudio* audio = nullptr;
    lmAudioScene* scene = nullptr;
};

} // namespace twaudio
