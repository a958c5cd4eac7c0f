// Moving level files, level diffs and save games between disk (or a
// script's data cache) and the level reader and writer. Writes go to a
// temporary file beside the target that is renamed over it, so a failure
// (logged) leaves the old file as it was.
#include "streaming/lmSceneRegionManager.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/LmStrings.h"
#include "scene/lmScene.h"
#include "script/lmDataCache.h"
#include "streaming/lmSceneLevelLocations.h"

#include <cstdlib>
#include <string>

namespace L = lmSceneLevelLocations;

bool lmSceneRegionManager::LoadFromFile(asIScriptObject* levelObject)
{
    if (!scene)
        return false;
    // Cleared before anything can fail, so a refused name or an unreadable file leaves the scene
    // without the previous level's screenshot; LoadFromBinary sets the new one once it accepts the
    // bytes.
    scene->SetScreenshot(nullptr);
    const std::string& name = scene->levelName;
    const bool scrambled = name == L::kScrambledLevel;
    std::string path;
    // The scrambled level skips IsNameAllowed because its path is a constant, not built from the
    // name. Setting the kind to 0 outlasts this call: SaveGameKey then files its save games under
    // the level name instead of the hash.
    if (scrambled) {
        path = L::kScrambledPath;
        scene->locationKind = 0;
    } else if (L::IsNameAllowed(scene->locationKind, name)) {
        path = L::LevelPath(scene->locationKind, name);
    } else {
        lmDbg << "Level name \"" << LmPrintable(name) << "\" refused: a level is one file of its folder\n";
        return false;
    }
    std::string bytes;
    if (!L::ReadLevelBytes(path, &bytes))
        return false;
    auto* data = reinterpret_cast<uint8_t*>(&bytes[0]);
    // Has to come before LoadFromBinary, which hashes and parses the plain bytes. The buffer is
    // changed in place, which is why data is not const here.
    if (scrambled)
        L::SimpleDecrypt(data, uint32_t(bytes.size()));
    return LoadFromBinary(data, uint32_t(bytes.size()), false, levelObject);
}

bool lmSceneRegionManager::SaveToFile(asIScriptObject* levelObject)
{
    if (!scene)
        return false;
    const std::string& name = scene->levelName;
    if (!L::IsNameAllowed(scene->locationKind, name)) {
        lmDbg << "Level name \"" << LmPrintable(name) << "\" refused: a level is one file of its folder\n";
        return false;
    }
    uint32_t length = 0;
    std::string fault;
    uint8_t* data = SaveToBinary(&length, false, levelObject, &fault);
    // SaveToBinary zeroes length first and sets it only on success, so zero means failure and data
    // is null, which free accepts. fault is filled only when the regions are too large together;
    // other failures leave it empty and the message stops after the name.
    if (!length) {
        std::free(data);
        lmDbg << "Error saving level " << LmPrintable(name)
              << (fault.empty() ? "" : ": " + fault + "; the file there is left as it was") << "\n";
        return false;
    }
    const std::string path = L::LevelPath(scene->locationKind, name);
    const bool written = LmWriteFileReplacing(path, data, length);
    if (!written) {
        lmDbg << "Level " << LmPrintable(name) << " not written to " << LmPrintable(path)
              << "; the file there is left as it was\n";
    } else if (name == L::kScrambledSource) {
        // Encrypting overwrites the only buffer, so it waits until the plain file is written. A
        // failed copy is logged but does not change the result, which speaks for the plain file
        // alone.
        L::SimpleEncrypt(data, length);
        if (!LmWriteFileReplacing(L::kScrambledPath, data, length))
            lmDbg << "Scrambled copy of level " << name << " not written to " << L::kScrambledPath << "\n";
    }
    std::free(data);
    return written;
}

bool lmSceneRegionManager::SaveDiffToFile(const std::string& saveName, asIScriptObject* levelObject,
                                          lmDataCache* cache)
{
    if (!scene)
        return false;
    const std::string key =
        L::SaveGameKey(saveName, scene->locationKind, scene->levelName, originalHash.Text());
    // Both are tested because either can fail alone: a save name ".." gives a key like ".._name",
    // which is plain, while with kind 0 a level name holding "/" spoils the key of a good save
    // name.
    if (!LmIsPlainLocalFileName(saveName) || !LmIsPlainLocalFileName(key)) {
        lmDbg << "Save game \"" << LmPrintable(saveName) << "\" refused: a save game is one file of its folder\n";
        return false;
    }
    uint32_t length = 0;
    std::string fault;
    uint8_t* data = SaveToBinary(&length, true, levelObject, &fault);
    if (!length) {
        std::free(data);
        lmDbg << "Error saving diff " << LmPrintable(scene->levelName)
              << (fault.empty() ? "" : ": " + fault + "; the save game " + LmPrintable(key) + " is left as it was")
              << "\n";
        return false;
    }
    bool stored = true;
    if (cache) {
        cache->Set(key, std::string(reinterpret_cast<const char*>(data), length));
    } else if (!LmWriteFileReplacing(L::SaveGamePath(key), data, length)) {
        lmDbg << "Save game " << LmPrintable(key) << " not written; the file there is left as it was\n";
        stored = false;
    }
    std::free(data);
    return stored;
}

bool lmSceneRegionManager::LoadDiffFromFile(const std::string& saveName, asIScriptObject* levelObject,
                                            lmDataCache* cache)
{
    if (!scene)
        return false;
    // Must be built exactly as in SaveDiffToFile. For kinds other than 0 the key contains
    // originalHash, which LoadFromBinary takes from a level and not from a diff, so the level has
    // to be loaded first.
    const std::string key =
        L::SaveGameKey(saveName, scene->locationKind, scene->levelName, originalHash.Text());
    if (!LmIsPlainLocalFileName(saveName) || !LmIsPlainLocalFileName(key)) {
        lmDbg << "Save game \"" << LmPrintable(saveName) << "\" refused: a save game is one file of its folder\n";
        return false;
    }
    if (cache) {
        const lmRefString* value = cache->Find(key);
        if (!value)
            return false;
        // A reference to the cache's own string, so the entry must stay in place until the load
        // returns.
        const std::string& bytes = value->value;
        return LoadFromBinary(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), true,
                              levelObject);
    }
    std::string bytes;
    if (!L::ReadLevelBytes(L::SaveGamePath(key), &bytes))
        return false;
    return LoadFromBinary(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), true, levelObject);
}
