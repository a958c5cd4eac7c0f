#pragma once
// The natives of the audio area: the sound loaders and the group volumes,
// reaching the host's audio device. Each does nothing without a device.
#include <string>

namespace lmAudioNatives {

void LoadSound(const std::string& folder, const std::string& name);
void LoadStream(const std::string& folder, const std::string& name, unsigned loopSample);
// The bytes are a whole Ogg Vorbis file.
void LoadScriptStream(const std::string& bytes, const std::string& name, unsigned loopSample);
void ClearScriptSounds();
// Stored as given, without clamping; applied at each source's next update.
void SetVolumeSfx(float volume);
void SetVolumeMusic(float volume);
void SetVolumeAmbience(float volume);

} // namespace lmAudioNatives
