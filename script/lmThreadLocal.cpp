/*
 * Hands out slot numbers for the process and keeps a table of values for each thread that asks for
 * one. A thread finds its table through the pthread key and reaches existing slots without the
 * lock. The registry's lock covers the slot numbers, the list of tables and their growth, so that
 * ReleaseSlot can walk the tables of other threads.
 */
#include "script/lmThreadLocal.h"

#include <pthread.h>

#include <mutex>
#include <vector>

namespace lmThreadLocalDetail {
namespace {

// Never destroyed: static thread-locals release their slots at program exit,
// after ordinary statics may already be gone.
struct Registry {
    pthread_key_t key;
    std::mutex lock;
    std::vector<Table*> tables;
    std::vector<uint64_t> freed;
    uint64_t next = 0;
};

Registry& GetRegistry()
{
    static Registry* registry = [] {
        auto* r = new Registry;
        // No destructor is set, so a table outlives its thread and ReleaseSlot can still destroy
        // the values in it.
        pthread_key_create(&r->key, nullptr);
        return r;
    }();
    return *registry;
}

uint64_t SegmentSlots(unsigned segment) { return uint64_t(16) << segment; }

} // namespace

unsigned SegmentOf(uint64_t slot)
{
    // Slot 47 gives 47 / 16 + 1 = 3, so segment 1 and position 47 + 16 - 32 = 31, its last; slot
    // 48 gives 4, so segment 2 and position 0.
    const uint64_t v = slot / 16 + 1;
    return 63u - unsigned(__builtin_clzll(v));
}

uint64_t PositionOf(uint64_t slot)
{
    return slot + 16 - SegmentSlots(SegmentOf(slot));
}

uint64_t AcquireSlot()
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.freed.empty()) {
        const uint64_t slot = r.freed.back();
        r.freed.pop_back();
        return slot;
    }
    return r.next++;
}

void ReleaseSlot(uint64_t slot, void (*destroy)(void*))
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.freed.push_back(slot);
    const unsigned s = SegmentOf(slot);
    const uint64_t pos = PositionOf(slot);
    for (Table* t : r.tables) {
        if (t->size <= slot)
            continue;
        void*& value = t->segments[s][pos];
        if (value) {
            // Runs under the lock, which is not recursive: a value's destructor must not acquire
            // or release a slot, or grow a table.
            destroy(value);
            value = nullptr;
        }
    }
}

const Table* CurrentTable()
{
    return static_cast<const Table*>(pthread_getspecific(GetRegistry().key));
}

void** SlotAddress(uint64_t slot)
{
    Registry& r = GetRegistry();
    auto* t = static_cast<Table*>(pthread_getspecific(r.key));
    if (!t) {
        t = new Table;
        pthread_setspecific(r.key, t);
        std::lock_guard<std::mutex> guard(r.lock);
        r.tables.push_back(t);
    }
    const unsigned s = SegmentOf(slot);
    if (slot >= t->size) {
        // Growing takes the lock: a slot being released walks every table.
        std::lock_guard<std::mutex> guard(r.lock);
        for (unsigned k = 0; k <= s; ++k) {
            if (!t->segments[k])
                t->segments[k] = new void*[SegmentSlots(k)]();
        }
        // Set last: a size above a slot's number promises ReleaseSlot that its segment exists.
        t->size = slot + 1;
    }
    return &t->segments[s][PositionOf(slot)];
}

} // namespace lmThreadLocalDetail
