/*
 * Forwards sound loading and volume calls to the device in lmScript::s_audio. The pointer is
 * tested on each call and nothing is kept here, so whatever is asked for while it is null is
 * dropped and must be asked for again once a device exists.
 */
#include "scriptapi/lmAudioNatives.h"

#include "audio/lmAudio.h"
#include "script/lmScript.h"

namespace lmAudioNatives {

void LoadSound(const std::string& folder, const std::string& name)
{
    if (lmScript::s_audio)
        lmScript::s_audio->LoadClip(folder, name);
}

void LoadStream(const std::string& folder, const std::string& name, unsigned loopSample)
{
    if (lmScript::s_audio)
        lmScript::s_audio->LoadStream(folder, name, loopSample);
}

void LoadScriptStream(const std::string& bytes, const std::string& name, unsigned loopSample)
{
    if (lmScript::s_audio)
        lmScript::s_audio->LoadScriptStream(bytes, name, loopSample);
}

void ClearScriptSounds()
{
    if (lmScript::s_audio)
        lmScript::s_audio->ClearScriptSounds();
}

void SetVolumeSfx(float volume)
{
    // Written straight into the device's field, with no copy kept here for a later device.
    if (lmScript::s_audio)
        lmScript::s_audio->volumeEffects = volume;
}

void SetVolumeMusic(float volume)
{
    if (lmScript::s_audio)
        lmScript::s_audio->volumeMusic = volume;
}

void SetVolumeAmbience(float volume)
{
    if (lmScript::s_audio)
        lmScript::s_audio->volumeAmbience = volume;
}

} // namespace lmAudioNatives
