#include "audio/lmAudio.h"

#include "core/HackCout.h"

lmAudio::lmAudio() = default;

lmAudio::~lmAudio()
{
    if (context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device)
        alcCloseDevice(device);
}

bool lmAudio::Initialise()
{
    if (context)
        return true;
    device = alcOpenDevice(nullptr);
    if (!device) {
        lmDbg << "Audio: could not open the default device\n";
        return false;
    }
    context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        lmDbg << "Audio: could not create a context\n";
        if (context)
            alcDestroyContext(context);
        context = nullptr;
        return false;
    }
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        lmDbg << "Audio: OpenAL error " << static_cast<int>(error) << " setting the listener\n";
        return false;
    }
    return true;
}
