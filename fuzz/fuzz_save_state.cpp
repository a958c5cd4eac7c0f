// The script-value reader: a whole state loaded into a new graph, which must
// save again, then be released and collected.
#include "fuzz/SaveStateFuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmScript* host = twfuzz::SaveStateHost();
    asIScriptObject* root = lmScript::DeserializeGame(std::string(reinterpret_cast<const char*>(data), size));
    if (root) {
        lmScript::SerializeGame(root);
        root->Release();
    }
    // Automatic collection is off in the host: the objects of this input go now.
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    return 0;
}
