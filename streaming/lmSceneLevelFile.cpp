// Level files ("TW_LVL") and level diffs ("TW_LDF") as whole buffers: the
// head, the metadata block, the screenshot (level files), the level object's
// persisted record, a table of region offsets that starts where that record
// ends (mid-byte as often as not) and the region blobs from byte
// R = H + B + 4N, H the head's length and B the bytes of the blocks between.
//
// Buffers come from other players. A buffer is hashed first, whatever it
// holds; then the head, the record and the region table are checked whole
// before anything is taken from them, so a refused buffer changes no region,
// no uid counter, no screenshot and no property. A region blob that proves
// bad while it is read leaves its region empty (and dirty) and the rest of
// the level loads.
#include "streaming/lmSceneRegionManager.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "core/lmBinaryObject.h"
#include "core/lmImmutableRefBuffer.h"
#include "core/lmLittleEndian.h"
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "streaming/lmSceneBlobBits.h"
#include "streaming/lmSceneLevelHead.h"
#include "streaming/lmSceneLevelLimits.h"
#include "streaming/lmSceneLevelRegionTable.h"
#include "streaming/lmSceneRegion.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using lmLittleEndian::U32;

// The level object's record, or an empty one (the end tag alone) without an
// object or a host to write it.
void WriteObject(lmBinaryObject* out, lmScript* host, asIScriptObject* object)
{
    if (host && object)
        host->SaveObjectBinaryScript(out, object);
    else
        lmBlobBits::Put(out, 0, 4);
}

struct Blob {
    uint8_t* data;
    uint32_t size;
};

} // namespace

uint8_t* lmSceneRegionManager::SaveToBinary(uint32_t* size, bool diff, asIScriptObject* levelObject,
                                            std::string* fault)
{
    if (size)
        *size = 0;
    // The reader refuses regions that state more than a level may hold
    // together, so such a level is not written: that is known from the
    // blobs' lengths before anything is compressed.
    uint64_t unpacked = 0;
    if (!diff) {
        for (const auto& entry : regions)
            unpacked += entry.second->GetUnpackedSize();
    } else {
        for (const auto& entry : diffs) {
            if (entry.second.expanded)
                unpacked += entry.second.expanded->GetUnpackedSize();
            else if (const lmImmutableRefBuffer* stored = entry.second.compressed)
                unpacked += stored->GetSize() >= 8 ? U32(stored->GetData() + 4) : 0;
        }
    }
    if (unpacked > lmSceneLevelLimits::kMaxLevelBytes) {
        const std::string why = "its regions hold " + std::to_string(unpacked) + " bytes uncompressed, " +
                                std::to_string(unpacked - lmSceneLevelLimits::kMaxLevelBytes) +
                                " more than a level may hold (" +
                                std::to_string(lmSceneLevelLimits::kMaxLevelBytes) + ")";
        if (fault)
            *fault = why;
        else
            lmDbg << (diff ? "Level diff" : "Level") << " not written: " << why << "\n";
        return nullptr;
    }
    lmScript* host = scene ? scene->GetScript() : nullptr;
    lmSceneMetadata metadata;
    if (scene) {
        metadata.nextEntityUid = scene->nextEntityUid;
        metadata.nextPropUid = scene->nextPropUid;
    }
    const lmImmutableRefBuffer* shot = diff || !scene ? nullptr : scene->GetScreenshot();
    const uint32_t shotSize = shot ? shot->GetSize() : 0;
    auto writeBlocks = [&](lmBinaryObject* out, uint32_t byteCount) {
        metadata.Write(out, byteCount);
        lmBlobBits::Put(out, shotSize, 32);
        if (shotSize)
            out->WriteBits(shot->GetData(), shotSize * 8);
        WriteObject(out, host, levelObject);
    };
    lmBinaryObject dry;
    dry.BeginDryRun();
    writeBlocks(&dry, 0);
    const uint32_t blocks = dry.GetByteCount();

    std::vector<Blob> blobs;
    auto release = [&] {
        for (Blob& b : blobs)
            std::free(b.data);
    };
    auto add = [&](uint8_t* data) {
        if (data)
            blobs.push_back({data, U32(data)});
    };
    bool failed = false;
    if (!diff) {
        for (auto& entry : regions) {
            add(entry.second->GetCompressedBinary(&failed));
            if (failed)
                break;
        }
    } else {
        for (auto& entry : diffs) {
            if (entry.second.expanded) {
                add(entry.second.expanded->GetCompressedBinary(&failed));
                if (failed)
                    break;
            } else if (const lmImmutableRefBuffer* stored = entry.second.compressed) {
                auto* copy = static_cast<uint8_t*>(std::malloc(stored->GetSize()));
                if (!copy) {
                    failed = true;
                    break;
                }
                std::memcpy(copy, stored->GetData(), stored->GetSize());
                add(copy);
            }
        }
    }
    const uint32_t head = diff ? s_headerSize + 8 : s_headerSize;
    uint64_t total = uint64_t(head) + blocks + 4ull * blobs.size();
    for (const Blob& b : blobs)
        total += b.size;
    if (failed || total > lmSceneLevelLimits::kMaxFileBytes) {
        if (!failed)
            lmDbg << "Level of " << total << " bytes is larger than a level file may be\n";
        release();
        return nullptr;
    }
    auto* data = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
    if (!data) {
        release();
        return nullptr;
    }
    lmBinaryObject out(data, uint32_t(total));
    out.WriteBits(diff ? "TW_LDF" : "TW_LVL", 48);
    lmBlobBits::Put(&out, 45, 16);
    lmBlobBits::Put(&out, uint32_t(total), 32);
    lmBlobBits::Put(&out, uint32_t(blobs.size()), 32);
    if (diff) {
        lmBlobBits::Put(&out, originalHash.word0, 32);
        lmBlobBits::Put(&out, originalHash.word1, 32);
    }
    writeBlocks(&out, blocks);
    const uint32_t start = head + blocks + 4 * uint32_t(blobs.size());
    uint32_t offset = 0;
    for (const Blob& b : blobs) {
        lmBlobBits::Put(&out, offset, 32);
        std::memcpy(data + start + offset, b.data, b.size);
        offset += b.size;
    }
    release();
    if (size)
        *size = uint32_t(total);
    return data;
}

bool lmSceneRegionManager::LoadFromBinary(const uint8_t* data, uint32_t size, bool diff, asIScriptObject* levelObject)
{
    // The hash describes every buffer read, refused ones too.
    const lmSceneLevelHash hash = lmSceneLevelHash::Of(data, data ? size : 0);
    if (!diff)
        originalHash = hash;
    currentHash = hash;
    for (const auto& entry : lmSceneLevelHash::kReplacementTable)
        ReplaceHash(entry[2], entry[3], entry[0], entry[1]);

    // The level as the log shows it: a name may be in any encoding.
    const std::string name = scene ? LmPrintable(scene->levelName) : std::string();
    const char* kind = diff ? "Level diff" : "Level data";
    lmSceneLevelHead head;
    std::string fault;
    switch (head.Parse(data, size, diff, &fault)) {
    case lmSceneLevelHead::kWrongMagic:
        lmDbg << kind << " invalid: " << name << "\n";
        return false;
    case lmSceneLevelHead::kTooOld:
        return false;
    case lmSceneLevelHead::kBroken:
        if (!fault.empty())
            lmDbg << kind << " refused (" << fault << "): " << name << "\n";
        return false;
    case lmSceneLevelHead::kOk:
        break;
    }
    if (head.hasBaseHash && head.baseHash != originalHash) {
        lmDbg << "Refusing to load checkpoint with differing base hash\n";
        return false;
    }
    // The level object's record and the region table, whole, before any of
    // the buffer is taken in.
    lmSceneLevelRegionTable table;
    const char* tableFault = "";
    if (!table.Read(head, data, size, &tableFault)) {
        lmDbg << kind << " refused (" << tableFault << "): " << name << "\n";
        return false;
    }

    // Accepted: from here on the buffer is taken in.
    if (scene) {
        scene->nextEntityUid = head.metadata.nextEntityUid;
        scene->nextPropUid = head.metadata.nextPropUid;
        if (!diff) {
            lmImmutableRefBuffer* shot = nullptr;
            if (head.screenshotSize) {
                auto* png = static_cast<uint8_t*>(std::malloc(head.screenshotSize));
                if (png) {
                    std::memcpy(png, data + head.screenshotAt, head.screenshotSize);
                    shot = lmImmutableRefBuffer::WrapBuffer(png, head.screenshotSize);
                }
            }
            scene->SetScreenshot(shot);
            if (shot)
                shot->Release();
        }
    }
    lmScript* host = scene ? scene->GetScript() : nullptr;
    if (host && levelObject) {
        lmBinaryObject record(data, size);
        record.SetIndex(head.objectBit);
        host->LoadObjectBinaryScript(&record, levelObject);
    }
    for (const lmSceneLevelRegionTable::Entry& r : table.entries) {
        const uint8_t* blob = data + r.at;
        const int16_t x = int16_t(uint16_t(blob[8] | blob[9] << 8));
        const int16_t y = int16_t(uint16_t(blob[10] | blob[11] << 8));
        if (diff) {
            auto* copy = static_cast<uint8_t*>(std::malloc(r.size));
            if (!copy)
                continue;
            std::memcpy(copy, blob, r.size);
            UpdateRegionDiff(copy, x, y);
            continue;
        }
        lmSceneRegion* region = NewRegion(x, y);
        LoadRegionFromBinary(region, blob, r.size);
        lmSceneRegion*& slot = regions[GetRegionIndex(region->x, region->y)];
        delete slot;
        slot = region;
    }
    return true;
}
