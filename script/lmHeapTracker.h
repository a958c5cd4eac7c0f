#pragma once
// Catches the garbage-collected objects that a thread creates while the
// host's heap filter is installed, so that a burst of allocations does not
// feed the collector. The script then purges them (breaking their references
// so they die at once) or hands them all to the collector.
#include "core/lmRefCounted.h"

#include <cstddef>
#include <utility>
#include <vector>

class asIScriptEngine;
class asITypeInfo;

class lmHeapTracker : public lmRefCounted {
public:
    explicit lmHeapTracker(asIScriptEngine* engine);
    // Releases the objects it still holds.
    ~lmHeapTracker() override;

    // Takes a reference to the object and remembers it.
    void TrackAllocation(void* object, asITypeInfo* type);
    // Objects that nothing outside the tracked set holds lose their
    // references and die; the others are handed to the collector intact.
    void PurgeHeap();
    // Hands every tracked object to the collector.
    void MoveHeapToGC();

    std::size_t GetTrackedCount() const { return objects.size(); }
    asIScriptEngine* GetEngine() const { return engine; }

private:
    using Entry = std::pair<void*, asITypeInfo*>;
    // Takes the list and clears the calling thread's tracker while this one
    // hands objects on, so the filter cannot catch them again.
    std::vector<Entry> TakeList();
    static void MoveToGC(const Entry& entry);

    asIScriptEngine* engine;
    std::vector<Entry> objects;
};
