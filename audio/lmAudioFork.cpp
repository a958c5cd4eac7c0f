// Forks of sounds and audio scenes. What a sound is doing is not forked: a
// copy holds no voice, buffer or stream and plays nothing until a script
// plays it.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "core/lmClassFork.h"

lmAudioSource* lmAudioSource::Tidemod_Fork(lmForkState& state, lmAudioSource* target)
{
    lmClassFork<lmAudioSource> fork(state, this, target,
                                    [&] { return static_cast<lmAudioSource*>(state.MakeCopy("lm_sound")); });
    if (!fork.Fill())
        return fork.Copy();
    lmAudioSource* copy = fork.Copy();
    copy->soundName = soundName;
    copy->volume = volume;
    copy->timeScale = timeScale;
    copy->scriptMark = scriptMark;
    return copy;
}

lmAudioScene* lmAudioScene::Tidemod_Fork(lmForkState& state, lmAudioScene* target)
{
    lmClassFork<lmAudioScene> fork(state, this, target,
                                   [&] { return static_cast<lmAudioScene*>(state.MakeCopy("lm_audio_scene")); });
    if (!fork.Fill())
        return fork.Copy();
    lmAudioScene* copy = fork.Copy();
    copy->effectsTimeScale = effectsTimeScale;
    copy->musicTimeScale = musicTimeScale;
    copy->ambienceTimeScale = ambienceTimeScale;
    copy->listener = listener;
    copy->secondVector = secondVector;
    copy->muteSounds = muteSounds;
    copy->muteStreams = muteStreams;
    // The list holds the reference each fork hands back.
    copy->sources.reserve(sources.size());
    for (lmAudioSource* source : sources)
        if (lmAudioSource* silent = source->Tidemod_Fork(state, nullptr))
            copy->sources.push_back(silent);
    return copy;
}
