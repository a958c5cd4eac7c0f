#pragma once
// A game object handed to plug-ins (script type lm_linked_object); in the
// plug-in engine it is an object of the mirrored class of its "api_" class.
#include "core/lmRefCounted.h"

class asIScriptObject;
class lmCheckpoint;
class lmForkState;

class lmLinkedObject : public lmRefCounted {
public:
    // Takes a reference on the object.
    explicit lmLinkedObject(asIScriptObject* object);
    explicit lmLinkedObject(lmCheckpoint& checkpoint);
    ~lmLinkedObject() override;
    void EnumRefs(lmEnumContext* ctx) override;

    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmLinkedObject* Tidemod_Fork(lmForkState& state, lmLinkedObject* target);

    // The object with a reference added, or null.
    asIScriptObject* LinkedObjectRef();
    asIScriptObject* GetObject() const { return object; }

private:
    asIScriptObject* object = nullptr;
};
