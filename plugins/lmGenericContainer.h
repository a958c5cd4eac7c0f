#pragma once
// A view of one script object's members (lmGenericStruct) or of one script
// array (lmGenericArray), derived from a root script object through a chain
// of values; the view keeps the root and the value it came from alive.
//
// Nothing is cached that the script may change under the view: the viewed
// object is found through the chain at each access (a handle may have been
// reassigned, an array resized), and a view whose object is gone, of another
// class, or behind a null handle reads as empty.
#include "core/lmRefCounted.h"

#include <cstdint>

class asIScriptEngine;
class asIScriptObject;
class lmCheckpoint;
class lmForkState;
class lmGenericValue;

class lmGenericContainer : public lmRefCounted {
public:
    // Takes references on the root and, when there is one, the parent value.
    // With derefParent the parent value holds a handle to the viewed object.
    lmGenericContainer(asIScriptObject* root, lmGenericValue* parent, bool allProperties, bool derefParent);
    explicit lmGenericContainer(lmCheckpoint& checkpoint);
    ~lmGenericContainer() override;
    void EnumRefs(lmEnumContext* ctx) override;

    // The address of one member or element, null when out of range or when
    // the chain no longer reaches the object.
    virtual void* GetValueRaw(uint32_t position) = 0;
    virtual lmGenericContainer* Tidemod_ForwardFork(lmForkState& state, lmGenericContainer* target) = 0;
    virtual const char* GetContainerTypeString() = 0;
    virtual void DoFinalization() = 0;

    // Drops the root and parent at once (script "unload()"); the view then
    // reads as empty.
    void Unload();

    asIScriptObject* GetRoot() const { return root; }
    bool GetAllProperties() const { return allProperties; }
    // The engine of the root, whose type ids the view's values carry.
    asIScriptEngine* GetEngine() const { return engine; }

    // Views of plug-in objects drop their references before the plug-in
    // engine goes.
    static void CutViewsOf(asIScriptEngine* engine);

protected:
    // The object the view shows, found now: the root, or what the parent
    // value holds (through the handle when derived by dereferencing).
    void* ResolveTarget() const;
    // Forks: the copy views the copies of this view's root and parent value.
    void Tidemod_ForkContainer(lmForkState& state, lmGenericContainer* copy);

    bool allProperties = false;
    asIScriptObject* root = nullptr;
    lmGenericValue* parent = nullptr;
    bool derefParent = false;
    asIScriptEngine* engine = nullptr;

private:
    void Track(bool add);
    bool tracked = false;
};
