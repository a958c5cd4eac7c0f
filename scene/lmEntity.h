#pragma once
// The engine half of a script entity (script type "lm_entity"): the entity's
// uid, the scene and segment it belongs to, where streaming has it, and
// direct pointers into its script object.
//
// The script class keeps its x and y position (float) as properties 2 and 3,
// an angle in degrees (float) as property 4, three int32 values as
// properties 5 to 7 and a bool as property 8. Each pointer is kept only when
// the property exists with that type; a missing or mistyped property reads 0
// and is never written.
//
// Stream states: 0 not filed, 1 filed in a segment, 2 queued for filing,
// 3 queued for removal (the scene's pending queue runs both in
// process_pending).
//
// The scene and segment are named without a reference. A scene holds every
// entity that names it (in a list, its uid map or a segment) and clears both
// names when it goes, so an entity that a script keeps then names neither;
// a segment lists every entity that names it. Between a call and the next
// process_pending the two may differ: an entity removed from its scene, or
// added to another, stays listed in its segment (which may then be another
// scene's) until the queue unlinks it.
//
// What the script calls leave, state by state (and so all a save state may
// hold): one segment at most lists an entity, once, and only the segment it
// names; a backdrop segment lists none.
// - 0: no segment; a scene only when that scene's global list holds it.
// - 1: a segment of the scene it names.
// - 2: no segment (queueing takes it out of its segment); a scene only when
//   that scene holds it.
// - 3: a segment only while that segment's scene queues it; a scene only
//   when that scene's global list holds it (added there while queued).
#include "core/lmRefCounted.h"
#include "core/lmVector2.h"

#include <cstdint>
#include <vector>

class asIScriptEngine;
class asIScriptObject;
class lmCheckpoint;
class lmForkState;
class lmScene;
class lmSceneSegment;

class lmEntity : public lmRefCounted {
public:
    enum StreamState : int32_t { kNotFiled = 0, kFiled = 1, kQueuedAdd = 2, kQueuedRemove = 3 };

    lmEntity() = default;
    // An empty entity of the checkpoint's script engine, for a save state to
    // fill (lmEntitySaveState.cpp).
    explicit lmEntity(lmCheckpoint& checkpoint);
    ~lmEntity() override;
    lmEntity(const lmEntity&) = delete;
    lmEntity& operator=(const lmEntity&) = delete;

    void EnumRefs(lmEnumContext* ctx) override;

    // The record: uid, flags, scene, segment and script object; the segment
    // follows as a directory object of its own.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Whether the scene it names holds it: in the scene's lists or uid map,
    // or through a segment of that scene (a segment lists every entity that
    // names it). A look-up whatever the scene holds.
    bool HeldWhereItSays() const;
    // Whether the entities a load read (lmEntity pointers), and the
    // segments that list entities, are in states that script calls leave
    // them in (see the stream states above); false, with one line, for the
    // first that is not. A state that is not would load into a game whose
    // queue or segments later make it refuse its own saves.
    static bool StatesTheyCanBeIn(const std::vector<void*>& entities, lmCheckpoint& checkpoint);
    // The places of scenes' global lists, pending queues and uid maps that
    // hold it, counted by each scene as it lists and unlists it (lmScene
    // keeps them; lmScene::Holds asks): whether a scene holds it is a look-up
    // beside the entity's own data. Most entities are held by one scene at a
    // time; one added to another while the first still queues it, by two.
    bool IsHeldBy(const lmScene* scene) const;
    void AddHeldPlace(const lmScene* scene);
    void DropHeldPlace(const lmScene* scene);
    void ForgetHolder(const lmScene* scene);
    // Forks (lmEntityFork.cpp): the copy's scene, segment and script object
    // are the forks of this one's, its property pointers point into the
    // copied object.
    lmEntity* Tidemod_Fork(lmForkState& state, lmEntity* destination);

    // Keeps both (one reference on the object) and caches the property
    // pointers.
    void SCRIPT_Initialise(asIScriptObject* object, asIScriptEngine* engine);
    void SCRIPT_InitialisePropertyPointers();

    lmVector2 GetPosition() const { return lmVector2(x ? *x : 0.0f, y ? *y : 0.0f); }
    void SetPosition(const lmVector2& p)
    {
        if (x)
            *x = p.x;
        if (y)
            *y = p.y;
    }
    float GetAngle() const { return angle ? *angle : 0.0f; }
    void SetAngle(float a) { if (angle) *angle = a; }
    // Properties 5 to 7 (i = 0..2).
    int32_t GetInt(unsigned i) const { return i < 3 && ints[i] ? *ints[i] : 0; }
    void SetInt(unsigned i, int32_t v) { if (i < 3 && ints[i]) *ints[i] = v; }
    bool GetFlag() const { return flag ? *flag : false; }
    void SetFlag(bool v) { if (flag) *flag = v; }

    unsigned GetUid() const { return uid; }
    void SetUid(unsigned u) { uid = u; }
    asIScriptObject* GetScriptObject() const { return scriptObject; }
    asIScriptEngine* GetScriptEngine() const { return scriptEngine; }

    void SetInitialised(bool v) { initialised = v; }
    bool GetInitialised() const { return initialised; }
    void SetStreamStep(bool v) { streamStep = v; }
    bool GetStreamStep() const { return streamStep; }
    void SetStreamOut(bool v) { streamOut = v; }
    bool GetStreamOut() const { return streamOut; }
    void SetStreamPersist(bool v) { streamPersist = v; }
    bool GetStreamPersist() const { return streamPersist; }

    uint32_t uid = 0;
    lmScene* scene = nullptr;            // no reference held
    lmSceneSegment* segment = nullptr;   // no reference held
    bool global = false;
    int32_t streamState = kNotFiled;

private:
    float* x = nullptr;
    float* y = nullptr;
    float* angle = nullptr;
    int32_t* ints[3] = {};
    bool* flag = nullptr;
    bool initialised = false;
    bool streamStep = false;
    bool streamOut = false;
    bool streamPersist = false;
    asIScriptObject* scriptObject = nullptr;
    asIScriptEngine* scriptEngine = nullptr;
    // The first scene that holds it and how many places of it do; any other
    // beside. A scene has an entry only while it holds the entity.
    struct HeldPlaces {
        const lmScene* scene;
        uint32_t count;
    };
    HeldPlaces heldBy = {nullptr, 0};
    std::vector<HeldPlaces> heldElsewhere;
    // The entry of that scene, or null.
    HeldPlaces* FindHeldPlaces(const lmScene* scene);
};
