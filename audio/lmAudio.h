#pragma once
// The audio device object: the OpenAL device and context and the three group
// volumes. Construction opens nothing; Initialise opens the default device.
#include <AL/al.h>
#include <AL/alc.h>

class lmAudio {
public:
    lmAudio();
    ~lmAudio();
    lmAudio(const lmAudio&) = delete;
    lmAudio& operator=(const lmAudio&) = delete;

    // Opens the default device and a context and sets the listener; stops at
    // the first OpenAL error with one debug line. True when the device is ready.
    bool Initialise();
    bool IsInitialised() const { return context != nullptr; }

    float volumeEffects = 1.0f;
    float volumeMusic = 1.0f;
    float volumeAmbience = 1.0f;

private:
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};
