#include "tests/savestate/LiveBlocks.h"

#include <angelscript.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> g_live{0};

void* CountedAlloc(size_t size)
{
    void* block = std::malloc(size);
    if (block)
        ++g_live;
    return block;
}

void CountedFree(void* block)
{
    if (block)
        --g_live;
    std::free(block);
}

// Before main, so before any engine exists: every block is counted both ways.
const int g_installed = asSetGlobalMemoryFunctions(CountedAlloc, CountedFree);

} // namespace

namespace twsave {

long LiveScriptBlocks()
{
    (void)g_installed;
    return g_live.load();
}

} // namespace twsave
