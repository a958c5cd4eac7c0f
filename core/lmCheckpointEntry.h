#pragma once
// One object of a save state being loaded: what its kind's allocator made,
// what it was made as, and how far the load has taken it. Readers check an
// entry before they store its object (a value fills one slot only; an object
// goes where its type fits), so a state cannot make the loader treat one
// object as another.
#include <cstdint>

struct lmCheckpointEntry {
    void* object = nullptr;       // null until allocated
    uint32_t id = 0;
    uint32_t offset = 0;          // of its kind, from the first data byte
    uint32_t end = 0;             // of its record: the next record's offset, or the data's end
    uint32_t kind = 0;            // read at allocation
    const void* type = nullptr;   // set by the allocator for readers to check
    bool claimed = false;         // taken by the one slot that owns it
    bool inflated = false;
    bool finalizedA = false;
    bool finalizedB = false;
};
