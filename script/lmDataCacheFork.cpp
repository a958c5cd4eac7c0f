#include "core/lmClassFork.h"
#include "script/lmDataCache.h"

lmDataCache* lmDataCache::Tidemod_Fork(lmForkState& state, lmDataCache* target)
{
    lmClassFork<lmDataCache> fork(state, this, target, [] { return new lmDataCache(); });
    // The same value objects under the same keys: copy-on-write keeps the
    // two caches apart from the first write on either side.
    if (fork.Fill())
        fork.Copy()->entries = entries;
    return fork.Copy();
}
