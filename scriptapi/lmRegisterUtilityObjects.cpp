/*
 * Gives scripts a reference-counted heap tracker type and the global function that takes a handle
 * to one.
 */
#include "scriptapi/lmRegisterUtilityObjects.h"

#include "script/lmHeapTracker.h"
#include "script/lmScript.h"
#include "scriptapi/lmRegister.h"

void LmRegisterHeapTracker(asIScriptEngine* e)
{
    // The size is 0 because scripts hold this type by handle; the factory and behaviours below
    // need its name registered first.
    e->RegisterObjectType("lm_heap_tracker", 0, asOBJ_REF);
    LM_REG_FACTORY(e, "lm_heap_tracker", "lm_heap_tracker@ f()", lmScript::lmHeapTracker_Factory);
    lmScript::RegisterRefBehaviors(e, "lm_heap_tracker");
    LM_REG_METHOD(e, "lm_heap_tracker", "void purge_heap()", lmHeapTracker, &lmHeapTracker::PurgeHeap);
    LM_REG_METHOD(e, "lm_heap_tracker", "void move_heap_to_gc()", lmHeapTracker, &lmHeapTracker::MoveHeapToGC);
    LM_REG_GLOBAL(e, "void set_thread_heap_tracker(lm_heap_tracker@+)", lmScript::SetThreadHeapTracker);
}
