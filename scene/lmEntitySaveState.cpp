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

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Name the list of the entities a load read that name a scene or segment
// or say they are filed, and the mark that the load checks its entities.
const char kLoadedEntities = 0;
const char kChecked = 0;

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
        return c.Refuse("Save state refused: an entity in stream state " + std::to_string(state) +
                        "; the states are 0 to 3");
    streamState = state;
    scriptObject = object;
    SCRIPT_InitialisePropertyPointers();
    // Whether the entity is where its fields say is checked once every
    // object is read and has taken its references (StatesTheyCanBeIn).
    // Entities that name nothing and say they are not filed need no look:
    // any segment listing one is found from the segment's side.
    std::vector<void*>& loaded = c.Gathered(&kLoadedEntities);
    std::vector<void*>& checked = c.Gathered(&kChecked);
    if (checked.empty()) {
        checked.push_back(this);
        c.AddReferenceCheck([&loaded, &c] { return StatesTheyCanBeIn(loaded, c); });
    }
    if (scene || segment || streamState == kFiled)
        loaded.push_back(this);
    return true;
}

bool lmEntity::StatesTheyCanBeIn(const std::vector<void*>& entities, lmCheckpoint& c)
{
    // The script calls file an entity in one segment at a time, once, and
    // only the segment it names lists it (lmSceneSegment::AddEntity,
    // Update, RemoveEntity).
    std::unordered_set<const lmEntity*> listed;
    for (const lmCheckpointEntry& entry : c.GetEntries()) {
        if (entry.kind != kCheckpointSegment || !entry.object)
            continue;
        const auto* s = static_cast<const lmSceneSegment*>(entry.object);
        for (const lmEntity* e : s->Entities()) {
            if (e->segment != s)
                return c.Refuse("Save state refused: an entity is listed by a segment it is not filed in");
            if (!listed.insert(e).second)
                return c.Refuse("Save state refused: an entity is listed twice by its segment");
        }
    }

    // The lists of the scenes named, gathered the first time.
    using Set = std::unordered_set<const lmEntity*>;
    std::unordered_map<const lmScene*, Set> queues, globals;
    auto in = [](std::unordered_map<const lmScene*, Set>& sets, const lmScene* scene,
                 const std::vector<lmEntity*>& list, const lmEntity* e) {
        const auto made = sets.try_emplace(scene);
        if (made.second)
            made.first->second.insert(list.begin(), list.end());
        return made.first->second.count(e) != 0;
    };
    for (void* object : entities) {
        const auto* e = static_cast<const lmEntity*>(object);
        if (e->segment && !listed.count(e))
            return c.Refuse("Save state refused: an entity names a scene or segment that does not hold it");
        switch (e->streamState) {
        case kNotFiled:
            // Unlinked from its segment, or never filed: a global entity
            // is one its scene lists (AddEntity); a streamed one went
            // through removal, which let go of its scene.
            if (e->segment)
                return c.Refuse("Save state refused: an entity that is not filed names a segment");
            break;
        case kQueuedAdd:
            // Queued (AddEntityStreaming) after leaving any segment; the
            // queue files it or keeps it in none.
            if (e->segment)
                return c.Refuse("Save state refused: an entity queued to be filed names a segment");
            if (e->scene && !e->scene->Holds(e))
                return c.Refuse("Save state refused: an entity names a scene or segment that does not hold it");
            break;
        case kFiled:
            // Filed by its scene's queue in a segment of that scene, and
            // moved only between its segments; removal changes the state.
            if (!e->segment || !e->scene || e->segment->scene != e->scene)
                return c.Refuse("Save state refused: a filed entity names no segment of its scene");
            break;
        default:
            // Queued for removal: the scene that removed it queues it until
            // its segment lets it go.
            if (e->segment && (!e->segment->scene || !in(queues, e->segment->scene,
                                                           e->segment->scene->GetPendingEntities(), e)))
                return c.Refuse("Save state refused: an entity queued for removal from a segment is not in its "
                                "scene's queue");
            break;
        }
        // Removal lets go of the scene; only add_entity names one again.
        if (e->scene && (e->streamState == kNotFiled || e->streamState == kQueuedRemove) &&
            !in(globals, e->scene, e->scene->GetGlobalEntities(), e))
            return c.Refuse("Save state refused: an entity that is not streamed names a scene whose global list "
                            "does not hold it");
    }
    return true;
}
