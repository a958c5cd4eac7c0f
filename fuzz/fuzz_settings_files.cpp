// The settings, fog-preset and statistics file readers; the first byte picks
// the file, the rest is its content.
#include "fuzz/PersistFuzzHost.h"

#include "script/lmScriptSettings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    lmScript* host = twfuzz::PersistHost();
    const lmScriptSettingsFile files[3] = {lmScriptSettings::Config(), lmScriptSettings::FogPresets(),
                                           lmScriptSettings::Stats(0)};
    asIScriptObject* object = twfuzz::NewRich(host);
    lmScriptSettings::Decode(host, files[data[0] % 3], data + 1, unsigned(size - 1), object);
    object->Release();
    // Automatic collection is off in the host: the objects of this input go now.
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    return 0;
}
