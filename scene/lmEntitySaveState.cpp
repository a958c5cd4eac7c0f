// The entity's save-state record. Its scene is written twice: once as a
// plain id, and once more queued, so that saving an entity saves its scene;
// the reader stops before the second.
#include "scene/lmEntity.h"

#include "core/HackCout.h"
#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "script/lmCheckpointReads.h"
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "streaming/lmSceneSegment.h"

#include <angelscript.h>

#include <algorithm>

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
    // As the scene keeps its entities: one that names a scene is held by it
    // (a list, its uid map, or the segment it names), and one that names a
    // segment is in its list. A scene or segment that goes lets go of the
    // entities it holds, which then name it no more; one it does not hold
    // would go on naming it.
    if (scene || segment) {
        c.AddReferenceCheck([this] {
            if (HeldWhereItSays())
                return true;
            lmDbg << "Save state refused: an entity names a scene or segment that does not hold it\n";
            return false;
        });
    }
    return true;
}

bool lmEntity::HeldWhereItSays() const
{
    auto listed = [this](const std::vector<lmEntity*>& list) {
        return std::find(list.begin(), list.end(), this) != list.end();
    };
    if (segment)
        return segment->scene == scene && listed(segment->Entities());
    if (!scene)
        return true;
    // A persistent entity is mapped under its uid.
    const auto& uids = scene->GetUidMap();
    const auto mapped = uids.find(uid);
    return (mapped != uids.end() && mapped->second == this) || listed(scene->GetGlobalEntities()) ||
           listed(scene->GetPendingEntities());
}
