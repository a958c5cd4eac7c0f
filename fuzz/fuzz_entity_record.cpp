// Entity records from level segments, read into script objects: a byte of
// flags, a 16-bit length of the class-name side stream and that stream, then
// the records themselves. Every record is read until the stream stops
// advancing; the same bytes are also parsed without creating anything.
#include "fuzz/EntityFuzzHost.h"

#include "core/lmBinaryObject.h"
#include "scene/lmEntity.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmScript* host = twfuzz::EntityHost();
    if (size < 3)
        return 0;
    const bool useSide = data[0] & 1;
    size_t sideLength = size_t(data[1]) | size_t(data[2]) << 8;
    if (sideLength > size - 3)
        sideLength = size - 3;
    lmBinaryObject side(data + 3, unsigned(sideLength));
    const uint8_t* records = data + 3 + sideLength;
    const unsigned recordBytes = unsigned(size - 3 - sideLength);

    lmBinaryObject main(records, recordBytes);
    for (int i = 0; i < 64; ++i) {
        const unsigned before = main.GetIndex();
        lmEntity* entity = nullptr;
        host->LoadEntity(&main, &entity, useSide ? &side : nullptr);
        if (entity)
            entity->Release();
        if (main.GetIndex() == before || main.GetIndex() >= recordBytes * 8)
            break;
    }
    lmBinaryObject parse(records, recordBytes);
    for (int i = 0; i < 64; ++i) {
        const unsigned before = parse.GetIndex();
        host->ParseEntityVoid(&parse);
        if (parse.GetIndex() == before || parse.GetIndex() >= recordBytes * 8)
            break;
    }
    // Entities and their script objects hold each other: the collector
    // frees them before the run ends, so that nothing made here outlives it.
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    return 0;
}
