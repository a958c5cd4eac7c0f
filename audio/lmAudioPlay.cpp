// Starting clips and streams, and the decoding step of the streaming thread.
#include "audio/lmAudio.h"

#include "audio/lmAudioSource.h"
#include "audio/lmThreadAudio.h"

#include <cstdio>

// Null for an unknown name or when no two voices are free. The voices are taken before the source
// is made, so a failure leaves nothing to undo.
lmAudioSource* lmAudio::PlayClipAt(const std::string& name, float x, float y, float groupTimeScale,
                                   const lmVector3& listener, const lmVector3& second, bool loop, float volume,
                                   bool positional)
{
    auto it = clips.find(name);
    if (it == clips.end())
        return nullptr;
    const lmAudioClip& clip = it->second;
    uint32_t voice0 = 0, voice1 = 0;
    if (!TakeSoundVoices(&voice0, &voice1)) {
        std::fputs("Can't play sound, no sources free!\n", stdout);
        std::fflush(stdout);
        return nullptr;
    }
    auto* source = new lmAudioSource(this);
    source->soundName = name;
    source->positional = positional;
    source->voices[0] = voice0;
    source->voices[1] = voice1;
    source->active = true;
    source->loop = loop;
    // Slots 0 and 2 are the ones RestoreSources hands to DetachClipBuffers, which balances the
    // attach below once the source stops.
    source->buffers[0] = clip.left;
    source->buffers[2] = clip.right;
    AttachClipBuffers(clip.left, clip.right);

    alSourceStop(voice0);
    alSourceStop(voice1);
    source->volume = volume;
    source->x = x;
    source->y = y;
    // Needs active, volume, x and y set first: it returns at once for an inactive source. Running
    // it before the start lets the first samples play with the right gain and pan.
    source->UpdateTransform(groupTimeScale, listener, second);
    const ALuint voices[2] = {voice0, voice1};
    const ALuint buffers[2] = {clip.left, clip.right};
    for (int v = 0; v < 2; ++v) {
        alSourceRewind(voices[v]);
        alSourcei(voices[v], AL_BUFFER, ALint(buffers[v]));
        alSourcei(voices[v], AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcef(voices[v], AL_REFERENCE_DISTANCE, 10000.0f);
    }
    // Both channels start in the same mix, so they stay sample-aligned.
    alSourcePlayv(2, voices);
    return source;
}

// Each early return hands back a source with active, loop and stream unset, so IsPlaying is false
// and the scene's next update drops it.
lmAudioSource* lmAudio::PlayStreamAt(const std::string& name, uint32_t group, float x, float y,
                                     float groupTimeScale, const lmVector3& listener, const lmVector3& second,
                                     bool loop, float volume, bool fromScriptStreams)
{
    auto* source = new lmAudioSource(this);
    source->soundName = name;
    source->group = int32_t(group);
    source->positional = false;
    const lmAudioStream* record = FindStream(name, fromScriptStreams);
    if (!record || !thread)
        return source;
    uint32_t voice = 0;
    if (!TakeStream(&voice, source->buffers))
        return source;
    source->voices[0] = voice;
    source->active = true;
    // Set only once a voice is held: IsPlaying reports true for a looping source that is not
    // streaming, so a failed one would stay listed.
    source->loop = loop;
    alSourceStop(voice);
    // The source plays from its own copy, so its position starts at 0 and moves apart from the
    // record in the table.
    source->streamCopy = *record;
    source->streamCopy.position = 0;
    source->stream = true;
    source->volume = volume;
    source->rate = 0;
    source->x = x;
    source->y = y;
    source->UpdateTransform(groupTimeScale, listener, second);
    StartSourceStream(source);
    return source;
}

void lmAudio::StartSourceStream(lmAudioSource* source)
{
    const bool opened = source->decoder.Open(&source->streamCopy, callbacks);
    // Set even when the decoder did not open: Stop gives the stream buffers back only while
    // streaming is true, and IsPlaying then goes by pending.
    source->streaming = true;
    source->rate = opened ? source->decoder.GetRate() : 0;
    // Bytes that do not open never circulate: the stream has finished, and
    // the next scene update gives its voice and buffers back.
    source->pending = opened ? kStreamBuffers : 0;
    const ALuint voice = source->voices[0];
    // OpenAL queues buffers only on a voice with no static buffer attached, so any buffer is
    // detached here; PlayStreamAt has already stopped the voice, as this call requires.
    alSourcei(voice, AL_BUFFER, 0);
    alSourceRewind(voice);
    alSourcei(voice, AL_LOOPING, AL_FALSE);  // the decoder loops
    alSourcef(voice, AL_REFERENCE_DISTANCE, 10000.0f);
    if (!opened)
        return;
    // The thread starts the voice when it queues the first buffer.
    for (int slot = 0; slot < kStreamBuffers; ++slot)
        thread->AddRequest(&source->buffers[slot], source, &source->decoder, source->rate);
    thread->AddStream(source);
}

// Fills the one decodeBuffer that UploadPiece reads, so a piece must be uploaded before the next
// is decoded.
uint32_t lmAudio::DecodePiece(lmAudioStreamDecoder* decoder, bool loop)
{
    return decoder->Decode(decodeBuffer, kDecodeBufferSize, loop);
}

// The first alGetError clears any older error, so false means that this upload failed. Any channel
// count but 1 is taken as stereo.
bool lmAudio::UploadPiece(uint32_t buffer, int channels, uint32_t filled, int32_t rate)
{
    const ALenum format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alGetError();
    alBufferData(buffer, format, decodeBuffer, ALsizei(filled), rate);
    return alGetError() == AL_NO_ERROR;
}
