/*
 * Stores the script interface's plain value types as fixed runs of fields and reads them back in
 * the same order. Each type has a save and a load function that take the value as an untyped
 * pointer, and kValueRecords ties such a pair to a script name together with a reset.
 * LmSaveStateValueRecord hands a record out by name to the type table, while
 * LmSaveStateValueFactory makes the value a load then fills. The order of writes is the format, so
 * a save function and its load function must change together.
 */
#include "savestate/lmSaveStateValueRecords.h"

#include "core/lmCheckpoint.h"
#include "core/lmMatrix2x2.h"
#include "core/lmRectangle.h"
#include "core/lmTime.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"
#include "graphics/lmCamera.h"
#include "online/lmHttpResultScore.h"
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntentState.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileFilth.h"
#include "scene/lmSceneTileRecords.h"
#include "script/lmScript.h"
#include "streaming/lmSceneLevelStats.h"

#include <angelscript.h>

#include <cstring>

namespace {

using C = lmCheckpoint;

// Assigns a default T over the object, so the object must already be constructed. This is what
// gives a value to fields that no record covers, such as the camera's scales.
template <typename T>
void Reset(void* object)
{
    *static_cast<T*>(object) = T();
}

void SaveVec2(C& c, void* o)
{
    auto& v = *static_cast<lmVector2*>(o);
    c.write(v.x);
    c.write(v.y);
}
bool LoadVec2(C& c, void* o)
{
    auto& v = *static_cast<lmVector2*>(o);
    // Reading stops at the first failure, so a false result can leave x new and y as it was. The
    // other loaders chain their reads the same way.
    return c.read(v.x) && c.read(v.y);
}

void SaveVec3(C& c, void* o)
{
    auto& v = *static_cast<lmVector3*>(o);
    c.write(v.x);
    c.write(v.y);
    c.write(v.z);
}
bool LoadVec3(C& c, void* o)
{
    auto& v = *static_cast<lmVector3*>(o);
    return c.read(v.x) && c.read(v.y) && c.read(v.z);
}

void SaveTime(C& c, void* o)
{
    auto& t = *static_cast<lmTime*>(o);
    // The three parts are stored as they stand, with no conversion to a single count: 1 min 5 s
    // 250 ms goes out as 1, 5, 250.
    c.write(t.minutes);
    c.write(t.seconds);
    c.write(t.milliseconds);
}
bool LoadTime(C& c, void* o)
{
    auto& t = *static_cast<lmTime*>(o);
    return c.read(t.minutes) && c.read(t.seconds) && c.read(t.milliseconds);
}

// Shared by the matrix2x2 and lm_transform records, so a change of order here changes both
// formats.
void SaveMatrix(C& c, const lmMatrix2x2& m)
{
    c.write(m.xx);
    c.write(m.xy);
    c.write(m.yx);
    c.write(m.yy);
}
bool LoadMatrix(C& c, lmMatrix2x2& m)
{
    return c.read(m.xx) && c.read(m.xy) && c.read(m.yx) && c.read(m.yy);
}
void SaveMatrix2x2(C& c, void* o) { SaveMatrix(c, *static_cast<lmMatrix2x2*>(o)); }
bool LoadMatrix2x2(C& c, void* o) { return LoadMatrix(c, *static_cast<lmMatrix2x2*>(o)); }

void SaveTransform(C& c, void* o)
{
    // Six values in all: position x and y, then xx, xy, yx and yy from SaveMatrix.
    auto& t = *static_cast<lmTransform*>(o);
    c.write(t.position.x);
    c.write(t.position.y);
    SaveMatrix(c, t.matrix);
}
bool LoadTransform(C& c, void* o)
{
    auto& t = *static_cast<lmTransform*>(o);
    return c.read(t.position.x) && c.read(t.position.y) && LoadMatrix(c, t.matrix);
}

// Four of the camera's six fields: its scales are not recorded.
void SaveCamera(C& c, void* o)
{
    auto& v = *static_cast<lmCamera*>(o);
    c.write(v.x);
    c.write(v.y);
    c.write(v.zoom);
    c.write(v.rotation);
}
bool LoadCamera(C& c, void* o)
{
    auto& v = *static_cast<lmCamera*>(o);
    // The scales are left untouched: a value from LmSaveStateValueFactory still has the ones its
    // reset gave it.
    return c.read(v.x) && c.read(v.y) && c.read(v.zoom) && c.read(v.rotation);
}

void SaveRectangle(C& c, void* o)
{
    auto& r = *static_cast<lmRectangle<float>*>(o);
    // The order is top, left, bottom, right. All four are floats, so a swapped pair would load
    // without any error.
    c.write(r.top);
    c.write(r.left);
    c.write(r.bottom);
    c.write(r.right);
}
bool LoadRectangle(C& c, void* o)
{
    auto& r = *static_cast<lmRectangle<float>*>(o);
    return c.read(r.top) && c.read(r.left) && c.read(r.bottom) && c.read(r.right);
}

void SaveScore(C& c, void* o)
{
    auto& s = *static_cast<lmHttpResultScore*>(o);
    c.write(s.user_name);
    // A constant that fills a place in the record, as does the zero after score2. LoadScore reads
    // both, so neither can be dropped on one side only.
    c.write(false);
    c.write(s.rank);
    c.write(s.user_uid);
    c.write(s.replay_uid);
    c.write(s.time);
    c.write(s.score1);
    c.write(s.score2);
    c.write(uint32_t(0));
    c.write(s.score_uid);
    c.write(s.character_id);
}
bool LoadScore(C& c, void* o)
{
    auto& s = *static_cast<lmHttpResultScore*>(o);
    // These take the two constant places of the record and are then ignored. They must still be
    // read, or each field after them would be taken from the wrong position.
    bool spareFlag;
    uint32_t spare;
    return c.read(s.user_name) && c.read(spareFlag) && c.read(s.rank) && c.read(s.user_uid) &&
           c.read(s.replay_uid) && c.read(s.time) && c.read(s.score1) && c.read(s.score2) && c.read(spare) &&
           c.read(s.score_uid) && c.read(s.character_id);
}

// Seven of the eleven intents: the taunt and the mouse are not recorded.
constexpr unsigned kRecordedIntents = 7;
void SaveReplayState(C& c, void* o)
{
    auto& s = *static_cast<lmSceneReplayIntentState*>(o);
    // The channel index is the format: channels 0 to 6 are written in that order, with no count in
    // front. Raising kRecordedIntents would make the loader read past the end of records already
    // saved.
    for (unsigned i = 0; i < kRecordedIntents; ++i)
        c.write(s.Channel(i));
}
bool LoadReplayState(C& c, void* o)
{
    auto& s = *static_cast<lmSceneReplayIntentState*>(o);
    for (unsigned i = 0; i < kRecordedIntents; ++i)
        if (!c.read(s.Channel(i)))
            return false;
    return true;
}

void SaveReplayFrame(C& c, void* o)
{
    auto& f = *static_cast<lmSceneReplayEntityFrame*>(o);
    c.write(f.frame);
    c.write(f.x);
    c.write(f.y);
    c.write(f.x_speed);
    c.write(f.y_speed);
    c.write(f.is_valid);
}
bool LoadReplayFrame(C& c, void* o)
{
    auto& f = *static_cast<lmSceneReplayEntityFrame*>(o);
    return c.read(f.frame) && c.read(f.x) && c.read(f.y) && c.read(f.x_speed) && c.read(f.y_speed) &&
           c.read(f.is_valid);
}

void SaveTileCollision(C& c, void* o)
{
    auto& t = *static_cast<lmSceneTileCollisionResult*>(o);
    c.write(t.x);
    c.write(t.y);
    c.write(t.outside_x);
    c.write(t.outside_y);
    c.write(t.type);
    // The cast fixes the stored width at 32 bits. The loader reads straight into t.edge, so that
    // field's type has to be read as the same four bytes.
    c.write(uint32_t(t.edge));
    c.write(t.angle);
    c.write(t.is_solid);
}
bool LoadTileCollision(C& c, void* o)
{
    auto& t = *static_cast<lmSceneTileCollisionResult*>(o);
    return c.read(t.x) && c.read(t.y) && c.read(t.outside_x) && c.read(t.outside_y) && c.read(t.type) &&
           c.read(t.edge) && c.read(t.angle) && c.read(t.is_solid);
}

// The packed tile and filth records as segment stores write them.
void SaveTileInfo(C& c, void* o)
{
    // Only the packed data is written; the tile's two shape members are worked out again on load.
    LmWriteTileRecord(c, static_cast<lmSceneTile*>(o)->data);
}
bool LoadTileInfo(C& c, void* o)
{
    auto& t = *static_cast<lmSceneTile*>(o);
    const bool ok = LmReadTileRecord(c, t.data);
    // Both shape members follow from the look-up index in the data just read. Without this step
    // they would go on describing the tile the object held before.
    t.shape = t.shapeAgain = lmSceneTileType::GetTileLookup(t.data.GetLookupIndex());
    return ok;
}

void SaveTileFilth(C& c, void* o)
{
    LmWriteFilthRecord(c, *static_cast<lmSceneTileFilth*>(o));
}
bool LoadTileFilth(C& c, void* o)
{
    return LmReadFilthRecord(c, *static_cast<lmSceneTileFilth*>(o));
}

void SaveLevelStats(C& c, void* o)
{
    auto& s = *static_cast<lmSceneLevelStats*>(o);
    // The braces reject a narrowing conversion, so changing a counter to a wider or unsigned type
    // stops the build here instead of altering the record. The list order must match the reads in
    // LoadLevelStats.
    for (int32_t v : {s.filth_count, s.filth_count_total, s.filth_blocks, s.filth_blocks_total, s.enemy_count,
                      s.enemy_count_total, s.tile_edge_count})
        c.write(v);
}
bool LoadLevelStats(C& c, void* o)
{
    auto& s = *static_cast<lmSceneLevelStats*>(o);
    return c.read(s.filth_count) && c.read(s.filth_count_total) && c.read(s.filth_blocks) &&
           c.read(s.filth_blocks_total) && c.read(s.enemy_count) && c.read(s.enemy_count_total) &&
           c.read(s.tile_edge_count);
}

struct Named {
    const char* name;
    lmSaveStateRecord record;
};

// The type given to Reset must be the one the save and load functions cast to, since the untyped
// pointer hides a mismatch from the compiler. The names must equal those that LmSaveStateRows
// passes to Value.
const Named kValueRecords[] = {
    {"vec2", {SaveVec2, LoadVec2, Reset<lmVector2>}},
    {"vec3", {SaveVec3, LoadVec3, Reset<lmVector3>}},
    {"lm_time", {SaveTime, LoadTime, Reset<lmTime>}},
    {"matrix2x2", {SaveMatrix2x2, LoadMatrix2x2, Reset<lmMatrix2x2>}},
    {"lm_transform", {SaveTransform, LoadTransform, Reset<lmTransform>}},
    {"camera", {SaveCamera, LoadCamera, Reset<lmCamera>}},
    {"lm_rectangle", {SaveRectangle, LoadRectangle, Reset<lmRectangle<float>>}},
    {"http_score", {SaveScore, LoadScore, Reset<lmHttpResultScore>}},
    {"replay_state", {SaveReplayState, LoadReplayState, Reset<lmSceneReplayIntentState>}},
    {"replay_frame", {SaveReplayFrame, LoadReplayFrame, Reset<lmSceneReplayEntityFrame>}},
    {"tile_collision", {SaveTileCollision, LoadTileCollision, Reset<lmSceneTileCollisionResult>}},
    {"tile_info", {SaveTileInfo, LoadTileInfo, Reset<lmSceneTile>}},
    {"tile_filth", {SaveTileFilth, LoadTileFilth, Reset<lmSceneTileFilth>}},
    {"level_stats", {SaveLevelStats, LoadLevelStats, Reset<lmSceneLevelStats>}},
};

} // namespace

lmSaveStateRecord LmSaveStateValueRecord(const char* name)
{
    for (const Named& n : kValueRecords)
        if (std::strcmp(n.name, name) == 0)
            return n.record;
    // A misspelt name ends here too: its row then has no callbacks, and a save that reaches the
    // type reports it as unhandled.
    return {};
}

void* LmSaveStateValueFactory(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    lmScript* host = checkpoint.GetScriptHost();
    // The tests run left to right, so the size is charged only for a value type with a host, and
    // before anything is created. A refused charge therefore leaves nothing to free.
    if (!host || !(type->GetFlags() & asOBJ_VALUE) || !checkpoint.Spend(type->GetSize(), type->GetName()))
        return nullptr;
    void* value = type->GetEngine()->CreateScriptObject(type);
    auto row = host->saveStateTypes.find(type->GetName());
    // The reset comes from the host's table under the type's name, not from kValueRecords
    // directly. It overwrites the whole value, so it has to run before the record is read; a type
    // without a reset keeps the engine's default.
    if (value && row != host->saveStateTypes.end() && row->second.reset)
        row->second.reset(value);
    return value;
}
