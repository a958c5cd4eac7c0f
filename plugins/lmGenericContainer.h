#pragma once
// A view of one script object's members (lmGenericStruct) or of one script
// array (lmGenericArray), derived from a root script object through a chain
// of values; the view keeps the root and the value it came from alive.
//
// Nothing is cached that the script may change under the view: the viewed
// object is found through the chain at each access (a handle may have been
// reassigned, an array resized), and a view whose object is gone, of another
// class, or behind a null handle reads as empty.
//
// A chain is followed by recursion, so it has a bound: a view more than
// kMaxViewDepth values below its root reads as empty. A save state whose
// chain of views loops is refused; one whose chain runs deeper is refused
// when its records show it as they are read, and otherwise comes back with
// the views beyond the bound empty.
#include "core/lmRefCounted.h"

#include <cstdint>

class asIScriptEngine;
class asIScriptObject;
class lmCheckpoint;
class lmForkState;
class lmGenericValue;

class lmGenericContainer : public lmRefCounted {
public:
    static constexpr int kMaxViewDepth = 512;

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
    // The script type id of one member or element as the view sees it now,
    // 0 when it cannot tell.
    virtual int GetValueTypeIdRaw(uint32_t position) = 0;

    // Drops the root and parent at once (script "unload()"); the view then
    // reads as empty.
    void Unload();

    asIScriptObject* GetRoot() const { return root; }
    lmGenericValue* GetParent() const { return parent; }
    bool GetAllProperties() const { return allProperties; }
    // The engine of the root, whose type ids the view's values carry.
    asIScriptEngine* GetEngine() const { return engine; }

    // Views of plug-in objects drop their references before the plug-in
    // engine goes.
    static void CutViewsOf(asIScriptEngine* engine);

    // Save states (lmGenericSaveState.cpp): the owner, the value view and
    // the all-properties flag are the record; the rest is rebuilt from the
    // chain once every object is read (DoFinalization).
    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);

protected:
    // Counts the views being resolved (or finalised) on this thread: false
    // beyond the bound (a loop, or a chain deeper than kMaxViewDepth).
    class DepthGuard {
    public:
        explicit DepthGuard(bool finalizing = false);
        ~DepthGuard();
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        explicit operator bool() const { return within; }

    private:
        int& counter;
        bool within;
    };
    // Before a view made by a load is resolved: the flags its value view's
    // type gives it (through a handle or not, and its root's listing).
    // False when the value view holds nothing this kind of view can show.
    bool TakeParentKind(int32_t byValue, int32_t byHandle);

    // The object the view shows, found now: the root, or what the parent
    // value holds (through the handle when derived by dereferencing).
    void* ResolveTarget() const;
    // Forks: the copy views the copies of this view's root and parent value.
    void Tidemod_ForkContainer(lmForkState& state, lmGenericContainer* copy);

    bool allProperties = false;
    // A view read by a load whose record held the all-properties flag.
    bool listingRecorded = false;
    asIScriptObject* root = nullptr;
    lmGenericValue* parent = nullptr;
    bool derefParent = false;
    asIScriptEngine* engine = nullptr;

private:
    void Track(bool add);
    bool tracked = false;
};
