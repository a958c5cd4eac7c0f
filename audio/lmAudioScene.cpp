/*
 * Starts sounds through an lmAudio device and keeps the sources in a list that holds one reference
 * to each. Whatever drops an entry stops the source first and then gives that reference back,
 * while ReparentSources moves the reference along with the entry. UpdateSounds stores the time
 * scales and the two vectors, and a sound started later begins with those stored values until the
 * next update.
 */
#include "audio/lmAudioScene.h"

#include "audio/lmAudio.h"
#include "audio/lmAudioSource.h"

#include <algorithm>

lmAudioScene::lmAudioScene(lmAudio* device) : owner(device) {}

lmAudioScene::~lmAudioScene()
{
    ReleaseAllReferences();
    // Sources listed after an earlier release pass still hold a reference.
    StopAndReleaseAll();
}

// UpdateSounds casts a signed group to get here: -1 arrives as 4294967295 and gets 1.0.
float lmAudioScene::GetTimeScale(uint32_t group) const
{
    switch (group) {
    case 0:
        return effectsTimeScale;
    case 1:
        return musicTimeScale;
    case 2:
        return ambienceTimeScale;
    default:
        return 1.0f;
    }
}

// Adds the list's reference on top of the creation reference, which passes through to the caller.
lmAudioSource* lmAudioScene::List(lmAudioSource* source)
{
    source->AddRef();
    sources.push_back(source);
    return source;
}

lmAudioSource* lmAudioScene::PlaySnd(const std::string& name, float x, float y, bool loop, float volume,
                                     bool positional)
{
    // A scene made without an audio object (a game scene of a host without
    // sound) plays silence, like a muted one.
    if (muteSounds || !owner)
        return new lmAudioSource(nullptr);
    // A clip needs two voices, one for each channel. If no source qualifies, PlayClipAt finds too
    // few and the result is null.
    if (owner->FreeSoundVoiceCount() < 2) {
        // Make room by taking this scene's oldest clip that neither loops nor
        // streams; loops and streams are never taken, nor silent sources,
        // whose stopping would free no voice.
        auto oldest = std::find_if(sources.begin(), sources.end(),
                                   [](lmAudioSource* s) { return s->active && !s->stream && !s->loop; });
        if (oldest != sources.end()) {
            // The pointer is saved because erase invalidates the iterator. Stop returns the voices
            // at once, even if a script still holds the source.
            lmAudioSource* taken = *oldest;
            sources.erase(oldest);
            taken->Stop();
            taken->Release();
        }
    }
    lmAudioSource* source = owner->PlayClipAt(name, x, y, effectsTimeScale, listener, secondVector, loop, volume,
                                              positional);
    return source ? List(source) : nullptr;
}

lmAudioSource* lmAudioScene::PlayStream(const std::string& name, uint32_t group, float x, float y, bool loop,
                                        float volume)
{
    if (muteStreams || !owner)
        return new lmAudioSource(nullptr);
    // Needs no null check, since PlayStreamAt returns a source even when the stream cannot play.
    return List(owner->PlayStreamAt(name, group, x, y, GetTimeScale(group), listener, secondVector, loop, volume,
                                    false));
}

lmAudioSource* lmAudioScene::PlayScriptStream(const std::string& name, uint32_t group, float x, float y, bool loop,
                                              float volume)
{
    if (muteStreams || !owner)
        return new lmAudioSource(nullptr);
    return List(owner->PlayStreamAt(name, group, x, y, GetTimeScale(group), listener, secondVector, loop, volume,
                                    true));
}

void lmAudioScene::UpdateSounds(float effects, float music, float ambience, const lmVector3& listenerPosition,
                                const lmVector3& second)
{
    effectsTimeScale = effects;
    musicTimeScale = music;
    ambienceTimeScale = ambience;
    listener = listenerPosition;
    secondVector = second;
    // Closes the gaps in place and keeps the order: with A, B, C listed and B finished, C moves to
    // slot 1 and the list shrinks to 2. PlaySnd relies on that order to find the oldest.
    size_t kept = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        lmAudioSource* source = sources[i];
        if (!source->IsPlaying()) {
            // A source that ran out by itself still holds its voices; Stop is what returns them to
            // the device.
            source->Stop();
            source->Release();
            continue;
        }
        if (!muteSounds)
            source->UpdateTransform(GetTimeScale(uint32_t(source->group)), listener, secondVector);
        source->Update();
        sources[kept++] = source;
    }
    sources.resize(kept);
}

void lmAudioScene::Mute(bool sounds, bool streams)
{
    muteSounds = sounds;
    muteStreams = streams;
    if (!sounds && !streams)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        lmAudioSource* source = sources[i];
        // Must be worked out before Stop, which clears stream. A source whose stream never started
        // has stream unset and counts as a sound.
        const bool muted = (sounds && streams) || (streams && source->stream) || (sounds && !source->stream);
        if (muted) {
            source->Stop();
            source->Release();
        } else {
            sources[kept++] = source;
        }
    }
    sources.resize(kept);
}

void lmAudioScene::ReparentSources(lmAudioScene* other)
{
    // Merging a scene with itself would insert a vector's own range into it and then clear the
    // whole list.
    if (!other || other == this)
        return;
    // The references move with the pointers, so no count changes. The moved sources now rank
    // behind this scene's own when PlaySnd looks for the oldest.
    sources.insert(sources.end(), other->sources.begin(), other->sources.end());
    other->sources.clear();
}

void lmAudioScene::StopScriptAudio()
{
    for (lmAudioSource* source : sources) {
        // Plain clips are left to run out. Stop clears active, loop and stream, so IsPlaying is
        // false at the next UpdateSounds, which releases the source.
        if (source->scriptMark && (source->stream || source->loop) && source->IsPlaying())
            source->Stop();
    }
}

void lmAudioScene::EnumRefs(lmEnumContext* context)
{
    if (lmRefCounted::IsReleaseContext(context)) {
        // Emptied as it goes, so a released scene keeps no dangling entries.
        std::vector<lmAudioSource*> released;
        // The list is emptied before any source is let go, so code that reaches this scene
        // meanwhile finds no half-released entries.
        released.swap(sources);
        for (lmAudioSource* source : released) {
            source->Stop();
            lmRefCounted::EnumObject(context, source);
        }
        return;
    }
    for (lmAudioSource* source : sources)
        lmRefCounted::EnumObject(context, source);
}

void lmAudioScene::StopAndReleaseAll()
{
    std::vector<lmAudioSource*> released;
    released.swap(sources);
    for (lmAudioSource* source : released) {
        // Release alone would let a sound play on while a script still holds a reference to it.
        source->Stop();
        source->Release();
    }
}
