#pragma once
// One row of the fork's vocabulary: a registered script type with the
// function that fills a copy of it and, for a reference type, the allocator
// that makes the empty copy. A row without its functions is a type whose
// fork is still to come: a fork that reaches it fails with "Unknown type to
// copy", as for any type it cannot copy, and never makes half a copy.
//
// The rows are data (lmForkTypeTable.cpp): a type becomes forkable by filling
// its row, with its class's Tidemod_Fork beside it; the walk does not change.
#include "script/lmForkTables.h"

#include <vector>

struct lmForkRow {
    const char* name;
    lmForkCopy copy;
    // Reference types only; value types are made by the script engine.
    lmForkAllocator allocator;
};

// Every row, in the order of the vocabulary.
const std::vector<lmForkRow>& LmForkRows();
