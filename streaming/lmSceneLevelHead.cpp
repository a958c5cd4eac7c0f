/*
 * Walks the head and the blocks behind it with a running byte position, and leaves the places of
 * the screenshot and the object record for later readers. Members are stored as they are reached,
 * so after a result other than kOk only some are set; version already is for kTooOld, and
 * lmSceneLevelCheck prints it.
 */
#include "streaming/lmSceneLevelHead.h"

#include "core/lmBinaryObject.h"
#include "core/lmLittleEndian.h"
#include "streaming/lmSceneLevelLimits.h"

#include <cstring>

using lmLittleEndian::U32;

lmSceneLevelHead::Result lmSceneLevelHead::Parse(const uint8_t* data, uint32_t size, bool diff, std::string* fault,
                                                  bool quiet)
{
    auto broken = [&](const char* what) {
        if (fault)
            *fault = what;
        return kBroken;
    };
    if (!data || size < 6 || std::memcmp(data, diff ? "TW_LDF" : "TW_LVL", 6) != 0)
        return kWrongMagic;
    if (size < 8)
        return broken("its head is cut short");
    // This limit also keeps the bit positions below within 32 bits: 256 MiB times 8 is 2^31.
    if (size > lmSceneLevelLimits::kMaxFileBytes)
        return broken("it is larger than any level");
    version = uint16_t(data[6] | data[7] << 8);
    if (version <= 42)
        return kTooOld;
    if (size < 16)
        return broken("its head is cut short");
    fileSize = U32(data + 8);
    regionCount = U32(data + 12);
    uint32_t at = 16;
    hasBaseHash = diff && version >= 45;
    if (hasBaseHash) {
        if (size < 24)
            return broken("its head is cut short");
        baseHash = {U32(data + 16), U32(data + 20)};
        at = 24;
    }
    lmBinaryObject in(data, size);
    in.SetIndex(at * 8);
    // Unless quiet, the metadata reader says what is wrong itself.
    const char* metadataFault = "";
    if (!metadata.Read(&in, quiet ? &metadataFault : nullptr))
        return broken(metadataFault);
    at += lmSceneMetadata::kSize;
    screenshotAt = at;
    screenshotSize = 0;
    // Version 43 has no screenshot field: the object's record follows the metadata directly and
    // the size stays 0.
    if (version >= 44) {
        if (size - at < 4)
            return broken("its screenshot size is cut short");
        screenshotSize = U32(data + at);
        at += 4;
        // Compared with what is left, since at + screenshotSize could wrap for a size such as
        // 0xFFFFFFFF.
        if (screenshotSize > size - at)
            return broken("its screenshot runs past its end");
        screenshotAt = at;
        at += screenshotSize;
    }
    objectBit = at * 8;
    return kOk;
}
