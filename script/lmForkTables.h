#pragma once
// The fork tables of one script host: the copy functions and the allocators
// of the registered types the fork copies, keyed by the main engine's type
// id without its flag bits (id & 0x3ffffff). Built once per host, on its
// first fork, by the fork library (lmScript::InitForkState); read without a
// lock afterwards.
#include <unordered_map>
#include <unordered_set>

class asITypeInfo;
class lmForkState;

// Fills an allocated copy from its source.
using lmForkCopy = void (*)(lmForkState& state, const void* source, void* destination);
// A new, empty object of the type with its creation reference.
using lmForkAllocator = void* (*)(lmForkState& state, asITypeInfo* type);

struct lmForkTables {
    static constexpr int kSequenceMask = 0x3ffffff;

    std::unordered_map<int, lmForkCopy> copies;
    std::unordered_map<int, lmForkAllocator> allocators;
    // Types the fork knows by name whose copy is still to come: reaching one
    // reports a missing copy rather than a missing allocator.
    std::unordered_set<int> listed;
};
