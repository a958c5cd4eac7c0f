/*
 * Ties an entity to its script object and counts the places each scene holds it in.
 * SCRIPT_Initialise stores the object, then caches typed pointers into it; a release walk drops
 * the object and clears those pointers. Holder counts go up and down by one place at a time, and
 * an entry disappears at zero.
 */
#include "scene/lmEntity.h"

#include "scene/lmScene.h"
#include "streaming/lmSceneSegment.h"

#include <angelscript.h>

lmEntity::~lmEntity()
{
    ReleaseAllReferences();
}

void lmEntity::EnumRefs(lmEnumContext* ctx)
{
    EnumObject(ctx, scriptObject);
    if (IsReleaseContext(ctx)) {
        // The object goes first, so the call below finds none and nulls every cached pointer into
        // it.
        scriptObject = nullptr;
        SCRIPT_InitialisePropertyPointers();
    }
}

void lmEntity::SCRIPT_Initialise(asIScriptObject* object, asIScriptEngine* engine)
{
    scriptEngine = engine;
    scriptObject = object;
    if (object)
        object->AddRef();
    SCRIPT_InitialisePropertyPointers();
}

void lmEntity::SCRIPT_InitialisePropertyPointers()
{
    x = y = angle = nullptr;
    ints[0] = ints[1] = ints[2] = nullptr;
    flag = nullptr;
    if (!scriptObject)
        return;
    asIScriptObject* o = scriptObject;
    auto address = [o](asUINT i, int typeId) -> void* {
        // The bound is tested first, so a short script class is never asked for the type of a
        // property it lacks.
        if (i >= o->GetPropertyCount() || o->GetPropertyTypeId(i) != typeId)
            return nullptr;
        return o->GetAddressOfProperty(i, true);
    };
    x = static_cast<float*>(address(2, asTYPEID_FLOAT));
    y = static_cast<float*>(address(3, asTYPEID_FLOAT));
    angle = static_cast<float*>(address(4, asTYPEID_FLOAT));
    for (asUINT i = 0; i < 3; ++i)
        ints[i] = static_cast<int32_t*>(address(5 + i, asTYPEID_INT32));
    flag = static_cast<bool*>(address(8, asTYPEID_BOOL));
}

bool lmEntity::HeldWhereItSays() const
{
    return !scene || scene->Holds(this) || (segment && segment->scene == scene);
}

bool lmEntity::IsHeldBy(const lmScene* s) const
{
    return const_cast<lmEntity*>(this)->FindHeldPlaces(s) != nullptr;
}

void lmEntity::AddHeldPlace(const lmScene* s)
{
    if (!s)
        return;
    if (HeldPlaces* h = FindHeldPlaces(s)) {
        ++h->count;
        return;
    }
    // A first holder costs no allocation. One scene listing the entity in two places gives a
    // single entry with count 2.
    if (!heldBy.scene)
        heldBy = {s, 1};
    else
        heldElsewhere.push_back({s, 1});
}

void lmEntity::DropHeldPlace(const lmScene* s)
{
    HeldPlaces* h = FindHeldPlaces(s);
    if (h && --h->count == 0)
        ForgetHolder(s);
}

lmEntity::HeldPlaces* lmEntity::FindHeldPlaces(const lmScene* s)
{
    // A vacant heldBy has a null scene, so without this test null would match it.
    if (!s)
        return nullptr;
    if (heldBy.scene == s)
        return &heldBy;
    for (HeldPlaces& h : heldElsewhere)
        if (h.scene == s)
            return &h;
    return nullptr;
}

void lmEntity::ForgetHolder(const lmScene* s)
{
    if (!s)
        return;
    if (heldBy.scene == s) {
        heldBy = {nullptr, 0};
        // Moving an entry up keeps heldBy vacant only while heldElsewhere is empty, which
        // AddHeldPlace relies on.
        if (!heldElsewhere.empty()) {
            heldBy = heldElsewhere.back();
            heldElsewhere.pop_back();
        }
        return;
    }
    for (auto h = heldElsewhere.begin(); h != heldElsewhere.end(); ++h) {
        if (h->scene == s) {
            heldElsewhere.erase(h);
            return;
        }
    }
}
