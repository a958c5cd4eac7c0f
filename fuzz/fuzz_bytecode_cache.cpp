// The byte-code cache reader.
#include "core/lmBinaryObject.h"
#include "script/lmScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The header and class records. The byte code behind them goes to the
    // script library's own loader, which trusts its input; the cache is the
    // game's own output and is size-checked before it gets there.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    lmBinaryObject in(data, unsigned(size));
    std::map<std::string, std::vector<std::string>> table;
    lmScript::ReadCacheTable(&in, &table);
    return 0;
}
