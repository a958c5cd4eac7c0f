// The script-value reader: a whole state loaded into a new graph. Whatever
// loads is played on (its scenes' pending work and a collection), saved,
// and that save must load again: a state that loads into a game whose saves
// are refused is a finding, as a crash is. Everything is then collected.
#include "fuzz/SaveStateFuzzHost.h"
#include "tests/support/StatePlaysOn.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmScript* host = twfuzz::SaveStateHost();
    const std::string state(reinterpret_cast<const char*>(data), size);
    const std::string fault = twtest::StatePlaysOn(host->GetEngine(), state);
    if (!fault.empty()) {
        std::fprintf(stderr, "a state that loads: %s\n", fault.c_str());
        std::abort();
    }
    // Automatic collection is off in the host: the objects of this input go now.
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    return 0;
}
