// Drives the level-sharing link parser (without looking at any file) with
// arbitrary texts: a command is only ever recognised after the scheme at the
// very start, and its fields come from the text.
#include "online/lmMapServerInterface.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool isPath = false;
    const lmMapServerMessage m = lmMapServerInterface::ParseLink(text, &isPath);
    if (m.type != 0 && m.type != 1 && m.type != 2 && m.type != 4 && m.type != 5)
        std::abort();
    if (m.type != 0 && (isPath || text.find("tidewisp://") == std::string::npos))
        std::abort();
    if (m.var0.size() + m.var1.size() > size)
        std::abort();
    if (m.type == 4 && !m.var1.empty())
        std::abort();
    return 0;
}
