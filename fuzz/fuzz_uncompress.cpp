// Drives "uncompress" with arbitrary input: a stored length that lies, a
// damaged or cut stream, trailing bytes. A result is either empty or exactly
// the stored length; and whatever is compressed comes back unchanged.
#include "scriptapi/lmScriptUtility.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string out = lmScriptUtility::Uncompress(input);
    if (!out.empty()) {
        const uint32_t stored = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        if (out.size() != stored)
            std::abort();
    }
    const int level = size ? int(data[0] % 11) - 1 : -1;
    if (lmScriptUtility::Uncompress(lmScriptUtility::Compress(input, level)) != input)
        std::abort();
    return 0;
}
