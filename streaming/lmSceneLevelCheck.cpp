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
    return true;
}
