#pragma once
// The files in which the host keeps script objects for the game: settings
// ("TW_CFG", "user/tmconfig"), fog presets ("TW_FOG", "user/fog_presets") and
// statistics ("TW_STA", "user/stats" + slot). Each is a 12-byte header
// (magic, u16 version 1, u32 size of the whole file) and one object record
// filled up to a whole byte.
#include "script/lmScriptSettingsFile.h"

#include <string>

class asIScriptObject;
class lmScript;

namespace lmScriptSettings {

lmScriptSettingsFile Config();
lmScriptSettingsFile FogPresets();
lmScriptSettingsFile Stats(unsigned int slot);

// The whole file for the object, sized by a dry run.
std::string Encode(lmScript* host, const lmScriptSettingsFile& file, asIScriptObject* object);
// Reads a file image into the object; false (with the file's message or one
// line about the corrupt record) when it is not one. A short record ends
// early: what it holds is set.
bool Decode(lmScript* host, const lmScriptSettingsFile& file, const unsigned char* bytes, unsigned int size,
            asIScriptObject* object);
// Writes beside the file and renames over it; a failed write leaves the
// previous file as it was.
bool Save(lmScript* host, const lmScriptSettingsFile& file, asIScriptObject* object);
bool Load(lmScript* host, const lmScriptSettingsFile& file, asIScriptObject* object);

} // namespace lmScriptSettings
