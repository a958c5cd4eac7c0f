#pragma once
// A per-thread value of type T. Every thread that reads a thread-local value
// gets one table of slots behind a single process-wide key; each lmThreadLocal
// owns one slot number, and a thread's value is created value-initialised
// (null, empty) on its first read. Tables grow by whole segments, so a value
// never moves once created.
#include <cstdint>

namespace lmThreadLocalDetail {

struct Table {
    uint64_t size = 0;         // slots that exist
    void** segments[64] = {};  // segment s holds 16 * 2^s slots
};

// Where slot a lies: segment floor(log2(a / 16 + 1)), position a + 16 - 16 * 2^s.
unsigned SegmentOf(uint64_t slot);
uint64_t PositionOf(uint64_t slot);

uint64_t AcquireSlot();
// Returns the slot for reuse and destroys its value in every table.
void ReleaseSlot(uint64_t slot, void (*destroy)(void*));
// The calling thread's slot, the table grown to hold it.
void** SlotAddress(uint64_t slot);
// The calling thread's table, or null before its first read (for tests).
const Table* CurrentTable();

} // namespace lmThreadLocalDetail

template <typename T>
class lmThreadLocal {
public:
    lmThreadLocal() : slot(lmThreadLocalDetail::AcquireSlot()) {}
    ~lmThreadLocal() { lmThreadLocalDetail::ReleaseSlot(slot, &Destroy); }
    lmThreadLocal(const lmThreadLocal&) = delete;
    lmThreadLocal& operator=(const lmThreadLocal&) = delete;

    T& _get() const
    {
        void** p = lmThreadLocalDetail::SlotAddress(slot);
        if (!*p)
            *p = new T();
        return *static_cast<T*>(*p);
    }

    uint64_t GetSlot() const { return slot; }

private:
    static void Destroy(void* value) { delete static_cast<T*>(value); }

    uint64_t slot;
};
