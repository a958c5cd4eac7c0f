#pragma once
// While one lives, the garbage-collected objects that the calling thread
// makes (of the main engine and of the plug-in engine) are held back from
// the collectors and announced to them when it ends. A fork or a load makes
// its objects first and fills them afterwards; a collection on another
// thread would otherwise walk them half made (an array being resized, a
// member being set), so it sees them only once they are whole.
//
// The host's admission filter hands the objects over (lmScript::HeapFilter),
// before any heap tracker of the thread. Each is held with a reference, so
// that one let go of meanwhile is still there to announce. Scopes nest: an
// inner one's objects pass to the outer one when it ends, and without an
// outer one to the thread's heap tracker, if it catches them, or to the
// collectors. The engine's own function objects (delegates, functions a
// byte-code load makes) are announced at once as before: they are whole
// when made, and a load that fails destroys the half-made ones itself.
#include "script/lmThreadLocal.h"

#include <cstddef>
#include <utility>
#include <vector>

class asITypeInfo;

class lmCollectorDeferral {
public:
    lmCollectorDeferral();
    ~lmCollectorDeferral();
    lmCollectorDeferral(const lmCollectorDeferral&) = delete;
    lmCollectorDeferral& operator=(const lmCollectorDeferral&) = delete;

    // The calling thread's innermost deferral, or null.
    static lmCollectorDeferral* Current() { return s_current._get(); }
    // Whether this deferral takes the object: false for the engine's own
    // function objects.
    static bool Defers(asITypeInfo* type);
    // Takes a reference to the object and announces it when the scope ends.
    void Hold(void* object, asITypeInfo* type);
    std::size_t GetHeldCount() const { return held.size(); }

private:
    static lmThreadLocal<lmCollectorDeferral*> s_current;
    lmCollectorDeferral* outer;
    std::vector<std::pair<void*, asITypeInfo*>> held;
};
