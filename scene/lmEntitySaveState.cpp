// The entity's save-state record. Its scene is written twice: once as a
// plain id, and once more queued, so that saving an entity saves its scene;
// the reader stops before the second.
#include "scene/lmEntity.h"

#include "core/HackCout.h"
#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "scene/lmScene.h"
#include "script/lmCheckpointReads.h"
#include "script/lmScript.h"
#include "streaming/lmSceneSegment.h"

#include <angelscript.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Names the list of the entities a load read.
const char kLoadedEntities = 0;

} // namespace

lmEntity::lmEntity(lmCheckpoint& checkpoint)
    : scriptEngine(checkpoint.GetScriptHost() ? checkpoint.GetScriptHost()->GetEngine() : nullptr)
{
}

void lmEntity::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(uid);
    c.write(global);
    c.write(uint8_t(streamState));
    c.write(initialised);
    c.write(streamStep);
    c.write(streamOut);
    c.write(streamPersist);
    c.writeObject(scene);
    c.writeObject(segment);
    // Queued under its own class, which the writer names whatever class a
    // holder queues an object under: the main module's "entity" class, or a
    // class of it, in a game that has one, and a game without one saves too.
    c.writeObject(scriptObject);
    if (scriptObject)
        c.Queue(scriptObject, scriptObject->GetObjectType());
    WriteQueuedReference(c, "lm_scene", scene);
    if (segment)
        segment->Tidemod_SaveState(c);
}

bool lmEntity::Tidemod_LoadState(lmCheckpoint& c)
{
    uint8_t state;
    asIScriptObject* object = nullptr;
    if (!c.read(uid) || !c.read(global) || !c.read(state) || !c.read(initialised) || !c.read(streamStep) ||
        !c.read(streamOut) || !c.read(streamPersist) || !LmReadEngineObject(c, "lm_scene", scene) ||
        !LmReadKindObject(c, kCheckpointSegment, segment) || !LmReadScriptClassObject(c, object))
        return false;
    // Only the four stream states exist.
    if (state > kQueuedRemove)
        return false;
    streamState = state;
    scriptObject = object;
    SCRIPT_InitialisePropertyPointers();
    // As the live classes keep entities: one that names a segment is in its
    // list, and one that names a scene is held by it (a list, its uid map, or
    // a segment of that scene). A scene or segment that goes lets go of the
    // entities it holds, which then name it no more; one it does not hold
    // would go on naming it. Checked together once every object is read,
    // each segment's entities gathered once.
    if (scene || segment) {
        std::vector<void*>& loaded = c.Gathered(&kLoadedEntities);
        if (loaded.empty())
            c.AddReferenceCheck([&loaded] { return HeldWhereTheySay(loaded); });
        loaded.push_back(this);
    }
    return true;
}

bool lmEntity::HeldWhereTheySay(const std::vector<void*>& entities)
{
    // The entities of each segment named, gathered the first time.
    std::unordered_map<const lmSceneSegment*, std::unordered_set<const lmEntity*>> listed;
    auto lists = [&listed](const lmSceneSegment* segment, const lmEntity* e) {
        const auto made = listed.try_emplace(segment);
        if (made.second)
            made.first->second.insert(segment->Entities().begin(), segment->Entities().end());
        return made.first->second.count(e) != 0;
    };
    for (void* object : entities) {
        const auto* e = static_cast<const lmEntity*>(object);
        // The segment lists it, whatever scene that segment is of (the
        // entity may have left it for no scene or another since it was
        // filed); the scene holds it itself, or through one of its segments.
        if ((e->segment && !lists(e->segment, e)) || !e->HeldWhereItSays()) {
            lmDbg << "Save state refused: an entity names a scene or segment that does not hold it\n";
            return false;
        }
    }
    return true;
}
