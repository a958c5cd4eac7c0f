/*
 * Turns location kinds and names into paths, builds save-game keys, and reads and unscrambles the
 * bytes found there. The path builders only join strings and check nothing, so callers test names
 * first, with IsNameAllowed for levels.
 */
#include "streaming/lmSceneLevelLocations.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/LmStrings.h"
#include "core/LmUserDirectory.h"
#include "streaming/lmSceneLevelLimits.h"

#include <cerrno>

namespace lmSceneLevelLocations {

namespace {

constexpr uint8_t kScrambleByte = 0xA7;

} // namespace

std::string Folder(int kind)
{
    switch (kind) {
    case 1: return LmGetUserDirectory() + "user/levels/";
    case 2: return LmGetUserDirectory() + "user/level_src/";
    case 3: return "content/levels3/";
    case 5: return "";
    default: return "content/levels2/";
    }
}

std::string LevelPath(int kind, const std::string& name)
{
    return Folder(kind) + name;
}

bool IsNameAllowed(int kind, const std::string& name)
{
    // The name is a whole path here, so "/" is fine, but a zero byte would end it early wherever
    // it is used as a C string.
    if (kind == 5)
        return !name.empty() && name.find('\0') == std::string::npos;
    return LmIsPlainLocalFileName(name);
}

std::string SaveGameKey(const std::string& saveName, int kind, const std::string& levelName,
                        const std::string& originalHash)
{
    // Kind 4 shares the folder of kind 0 but is keyed by hash, because only an exact 0 selects the
    // level name.
    return saveName + "_" + (kind == 0 ? levelName : originalHash);
}

std::string SaveGamePath(const std::string& key)
{
    return LmGetUserDirectory() + "user/save/" + key;
}

void SimpleEncrypt(uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        data[i] ^= kScrambleByte;
}

void SimpleDecrypt(uint8_t* data, uint32_t length)
{
    SimpleEncrypt(data, length);
}

bool ReadLevelBytes(const std::string& path, std::string* bytes)
{
    if (LmReadRegularFile(path, lmSceneLevelLimits::kMaxFileBytes, bytes))
        return true;
    // errno is read straight after the failed call, before another call can change it. Other
    // failures, such as an absent file, return false without a log line.
    if (errno == EFBIG)
        lmDbg << "Level file " << LmPrintable(path) << " refused: larger than any level\n";
    return false;
}

} // namespace lmSceneLevelLocations
