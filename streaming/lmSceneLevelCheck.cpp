#include "streaming/lmSceneLevelCheck.h"

#include "streaming/lmSceneLevelHead.h"
#include "streaming/lmSceneLevelRegionTable.h"

#include <cstring>

bool lmSceneLevelCheck::IsLevelFile(const uint8_t* data, uint32_t size, std::string* fault)
{
    lmSceneLevelHead head;
    std::string headFault;
    switch (head.Parse(data, size, false, &headFault, true)) {
    case lmSceneLevelHead::kWrongMagic:
        if (!data || size == 0)
            *fault = "it is empty";
        else if (size >= 6 && std::memcmp(data, "TW_LDF", 6) == 0)
            *fault = "it is a level diff";
        else
            *fault = "it does not begin with \"TW_LVL\"";
        return false;
    case lmSceneLevelHead::kTooOld:
        *fault = "its version " + std::to_string(head.version) + " is older than any level read";
        return false;
    case lmSceneLevelHead::kBroken:
        *fault = headFault;
        return false;
    case lmSceneLevelHead::kOk:
        break;
    }
    lmSceneLevelRegionTable table;
    const char* tableFault = "";
    if (!table.Read(head, data, size, &tableFault)) {
        *fault = tableFault;
        return false;
    }
    // The reader takes the end of the data as the end of the level object's
    // record and reads nothing past the region blobs, so a level cut inside
    // its record or followed by more bytes reads as one: only its own size
    // field tells that the bytes are not the file.
    if (head.fileSize != size) {
        *fault = "its size field says " + std::to_string(head.fileSize) + " bytes, the reply has " +
                 std::to_string(size);
        return false;
    }
    return true;
}
