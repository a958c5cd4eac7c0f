#pragma once
// A remote object's plug-in object and the plug-in that owns it, each with a
// reference, taken together under the remote object's lock. Whoever reads a
// remote object's plug-in object holds it with this: an unload or a
// collection on another thread may drop the remote object's own references
// meanwhile, or the game code a call runs may, and this hold is then the
// last.
//
// Letting go runs as the owner's code: the object goes first, with its owner
// the thread's active plug-in, since its destructor may call into the game
// and that call goes to the active plug-in's receiver; the owner goes only
// after it.
class asIScriptModule;
class asIScriptObject;
class lmRemoteScriptObject;
class lmScriptApi;

class lmHeldPluginObject {
public:
    lmHeldPluginObject() = default;
    // Holds what the remote object holds now (either may be null).
    explicit lmHeldPluginObject(lmRemoteScriptObject* remote);
    ~lmHeldPluginObject() { Reset(); }
    lmHeldPluginObject(lmHeldPluginObject&& other) noexcept;
    lmHeldPluginObject& operator=(lmHeldPluginObject&& other) noexcept;
    lmHeldPluginObject(const lmHeldPluginObject&) = delete;
    lmHeldPluginObject& operator=(const lmHeldPluginObject&) = delete;

    // Null for one the remote object no longer held.
    lmScriptApi* Owner() const { return owner; }
    asIScriptObject* Object() const { return object; }
    // Lets go of both now.
    void Reset();
    // Releases one reference on a plug-in object with its owner active; the
    // owner's reference, whoever's it is, goes only after this returns.
    static void ReleaseObject(lmScriptApi* owner, asIScriptObject* object);
    // The plug-in letting go of an object of that module on the calling
    // thread, or null. The module's code that runs meanwhile (the object's
    // destructor, those of the objects it held) is that plug-in's, whichever
    // other plug-in holds the module too (a fork shares it).
    static lmScriptApi* LettingGo(const asIScriptModule* code);

private:
    lmScriptApi* owner = nullptr;
    asIScriptObject* object = nullptr;
};
