// The script value-record reader: into an object of a class that persists
// every kind of value, and with no object at all.
#include "fuzz/PersistFuzzHost.h"

#include "core/lmBinaryObject.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmScript* host = twfuzz::PersistHost();
    asIScriptObject* object = twfuzz::NewRich(host);
    lmBinaryObject in(data, unsigned(size));
    host->LoadObjectBinaryScript(&in, object);
    // What was read must write again.
    lmBinaryObject out;
    out.BeginDryRun();
    host->SaveObjectBinaryScript(&out, object);
    object->Release();
    // Automatic collection is off in the host: the objects of this input go now.
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);

    lmBinaryObject skip(data, unsigned(size));
    host->SkipObjectBinaryScript(&skip);
    return 0;
}
