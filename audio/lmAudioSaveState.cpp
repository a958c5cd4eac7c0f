// The save-state records of sounds and audio scenes. What a sound is doing
// is not part of them: a loaded sound holds no voice and plays nothing.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "core/lmCheckpoint.h"

#include <utility>

void lmAudioSource::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(soundName);
    c.write(volume);
    c.write(timeScale);
    c.write(scriptMark);
}

bool lmAudioSource::Tidemod_LoadState(lmCheckpoint& c)
{
    return c.read(soundName) && c.read(volume) && c.read(timeScale) && c.read(scriptMark);
}

void lmAudioScene::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(effectsTimeScale);
    c.write(musicTimeScale);
    c.write(ambienceTimeScale);
    for (const lmVector3* v : {&listener, &secondVector}) {
        c.write(v->x);
        c.write(v->y);
        c.write(v->z);
    }
    c.write(muteSounds);
    c.write(muteStreams);
    c.write(uint32_t(sources.size()));
    for (lmAudioSource* source : sources)
        WriteQueuedReference(c, "lm_sound", source);
}

bool lmAudioScene::Tidemod_LoadState(lmCheckpoint& c)
{
    float scales[3];
    lmVector3 position, second;
    bool sounds, streams;
    uint32_t count;
    if (!(c.read(scales[0]) && c.read(scales[1]) && c.read(scales[2]) && c.read(position.x) &&
          c.read(position.y) && c.read(position.z) && c.read(second.x) && c.read(second.y) && c.read(second.z) &&
          c.read(sounds) && c.read(streams) && c.read(count)))
        return false;
    if (uint64_t(count) * 4 > c.Remaining())
        return false;
    // Every entry a sound: the updates and the release pass call each one.
    std::vector<lmAudioSource*> listed(count);
    for (lmAudioSource*& source : listed) {
        void* object = nullptr;
        if (!ReadQueuedReference(c, "lm_sound", object) || !object)
            return false;
        source = static_cast<lmAudioSource*>(object);
    }
    // Into the empty scene the factory made; the pointers take their
    // references in the load's first finalizer pass.
    effectsTimeScale = scales[0];
    musicTimeScale = scales[1];
    ambienceTimeScale = scales[2];
    listener = position;
    secondVector = second;
    muteSounds = sounds;
    muteStreams = streams;
    sources = std::move(listed);
    return true;
}
