// Level statistics for level lists: the level object's persisted data from
// the head of a level file, parsed into plain values by the level reader's
// own head parser. No scene is made or touched, so script workers may call
// these while a level plays.
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "core/lmBinaryObject.h"
#include "streaming/lmSceneLevelHead.h"
#include "streaming/lmSceneLevelLocations.h"

namespace L = lmSceneLevelLocations;

namespace {

bool FromFolder(int kind, asIScriptObject* object, const std::string& name)
{
    if (!L::IsNameAllowed(kind, name)) {
        lmDbg << "Level statistics of \"" << LmPrintable(name) << "\" refused: a level is one file of its folder\n";
        return false;
    }
    return lmScript::LoadLevelStatsFullPath(object, L::LevelPath(kind, name));
}

} // namespace

bool lmScript::LoadLevelStats(asIScriptObject* o, const std::string& name) { return FromFolder(0, o, name); }
bool lmScript::LoadLevelStatsDownload(asIScriptObject* o, const std::string& name) { return FromFolder(1, o, name); }
bool lmScript::LoadLevelStatsUser(asIScriptObject* o, const std::string& name) { return FromFolder(2, o, name); }
bool lmScript::LoadLevelStatsDlc(asIScriptObject* o, const std::string& name) { return FromFolder(3, o, name); }

bool lmScript::LoadLevelStatsFullPath(asIScriptObject* object, const std::string& path)
{
    if (!L::IsNameAllowed(5, path))
        return false;
    std::string bytes;
    if (!L::ReadLevelBytes(path, &bytes))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t size = uint32_t(bytes.size());
    lmSceneLevelHead head;
    std::string fault;
    switch (head.Parse(data, size, false, &fault)) {
    case lmSceneLevelHead::kWrongMagic:
        lmDbg << "Level data invalid: " << LmPrintable(path) << "\n";
        return false;
    case lmSceneLevelHead::kTooOld:
        return false;
    case lmSceneLevelHead::kBroken:
        if (!fault.empty())
            lmDbg << "Level data refused (" << fault << "): " << LmPrintable(path) << "\n";
        return false;
    case lmSceneLevelHead::kOk:
        break;
    }
    // A record that is not one is refused before anything of it is set.
    lmBinaryObject check(data, size);
    check.SetIndex(head.objectBit);
    if (!SkipObjectRecord(&check)) {
        lmDbg << "Level data refused (its level object record is corrupt): " << LmPrintable(path) << "\n";
        return false;
    }
    lmScript* host = _instance;
    if (!object || !host) {
        lmDbg << "Level statistics of " << LmPrintable(path) << " read into nothing: no level object\n";
        return false;
    }
    lmBinaryObject record(data, size);
    record.SetIndex(head.objectBit);
    host->LoadObjectBinaryScript(&record, object);
    return true;
}
