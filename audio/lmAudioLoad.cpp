// The device's tables: clips decoded at load time, and streams kept whole in
// memory until they play.
#include "audio/lmAudio.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"

#include <cstdlib>
#include <cstring>

namespace {

bool CheckPath(const std::string& folder, const std::string& name)
{
    if (lmAudio::IsSafeSoundPath(folder, name))
        return true;
    lmDbg << "Audio: refused the sound path \"" << LmPrintable(folder + name)
          << "\": it must stay inside content/audio\n";
    return false;
}

} // namespace

// Judges the joined string, because the loaders open folder + name as one path: "a/." and "./b"
// hold no ".." segment apart, but join to "a/../b", which is refused.
bool lmAudio::IsSafeSoundPath(const std::string& folder, const std::string& name)
{
    const std::string path = folder + name;
    // A zero byte would end the path early in a C file call, and a backslash separates folders on
    // Windows, where the search for '/' below would miss it.
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    if (!folder.empty() && folder[0] == '/')
        return false;
    if (!name.empty() && name[0] == '/')
        return false;
    size_t start = 0;
    // Compares each segment whole, so "..x" passes. For "a/../b" the second turn has start 2 and
    // end 4 and finds "..". The last segment sets start to size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

void lmAudio::LoadClip(const std::string& folder, const std::string& name)
{
    if (!CheckPath(folder, name))
        return;
    lmAudioClip clip;
    {
        // The lock covers only the taking of the two names; reading and decoding run without it.
        // With fewer than two free, a clip already filed under this name stays.
        std::lock_guard<std::mutex> hold(poolLock);
        if (freeBuffers.size() < 2)
            return;
        clip.left = freeBuffers.front();
        freeBuffers.pop_front();
        clip.right = freeBuffers.front();
        freeBuffers.pop_front();
    }

    const lmAudioClip::Result ogg = clip.LoadOggVorbis(folder, name);
    if (ogg != lmAudioClip::Result::Loaded) {
        const lmAudioClip::Result wav = clip.LoadWav(folder, name);
        if (wav != lmAudioClip::Result::Loaded) {
            // Filed all the same; it plays silence, not what a reused buffer held.
            clip.UploadSilence();
            if (ogg == lmAudioClip::Result::Refused && wav == lmAudioClip::Result::Missing)
                lmDbg << "Audio: content/audio/" << folder << name << ".ogg is not a sound file\n";
        }
    }

    // The key leaves out the folder, so equal names from two folders replace each other. The old
    // pair is retired, since a source started earlier may still have it on its voices.
    auto it = clips.find(name);
    if (it != clips.end()) {
        RetireClipBuffers(it->second);
        it->second = clip;
    } else {
        clips.emplace(name, clip);
    }
}

void lmAudio::LoadStream(const std::string& folder, const std::string& name, uint32_t loopSample)
{
    if (!CheckPath(folder, name))
        return;
    const std::string path = "content/audio/" + folder + name + ".ogg";
    lmImmutableRefBuffer* data = lmAudioStream::ReadFile(path);
    if (!data)
        return;
    streams[name] = lmAudioStream(data, loopSample, name, path);
    data->Release();
}

void lmAudio::LoadScriptStream(lmImmutableRefBuffer* data, const std::string& name, uint32_t loopSample)
{
    if (!data)
        return;
    scriptStreams[name] = lmAudioStream(data, loopSample, name, "script://" + name);
}

void lmAudio::LoadScriptStream(const std::string& bytes, const std::string& name, uint32_t loopSample)
{
    // WrapBuffer is given the size as an unsigned int: 4294967297 bytes would become 1 in the
    // cast.
    if (bytes.size() > 0xFFFFFFFFu) {
        lmDbg << "Audio: script stream \"" << name << "\" is too large\n";
        return;
    }
    // malloc(0) may return null, which would pass for a failure, so empty input asks for one byte.
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!block)
        return;
    std::memcpy(block, bytes.data(), bytes.size());
    lmImmutableRefBuffer* data = lmImmutableRefBuffer::WrapBuffer(block, unsigned(bytes.size()));
    LoadScriptStream(data, name, loopSample);
    data->Release();
}

// Sources already playing a script stream use their own streamCopy, not the record dropped here.
void lmAudio::ClearScriptSounds()
{
    scriptStreams.clear();
}
