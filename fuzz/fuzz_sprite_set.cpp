// TW_SPR files (they ship with levels and plug-ins) through the set reader,
// then the parsed sprites and pages through the lookups and the page cache.
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lmSpriteManager* manager = [] {
        lmSpriteManager* m = new lmSpriteManager(nullptr);
        m->CreateSpriteBuffer("fuzz", 102 * 4, 102);
        return m;
    }();
    // A fresh in-memory set per input; ids are never reused, so start over
    // once the table is nearly spent.
    if (manager->GetFreeSpriteIdCount() < 32768 || manager->GetSpriteSetCount() >= 1000) {
        delete manager;
        manager = new lmSpriteManager(nullptr);
        manager->CreateSpriteBuffer("fuzz", 102 * 4, 102);
    }
    const std::string name = "fuzz" + std::to_string(manager->GetSpriteSetCount());
    manager->LoadSpriteSet(name, false);
    lmSpriteSet* set = manager->GetSpriteSet(name);
    if (set->ParseSpriteSet(data, size) == 1) {
        lmSpriteBuffer* buffer = manager->GetSpriteBuffer("fuzz");
        buffer->UpdatePriorities();
        for (uint32_t i = 0; i < set->GetSpriteCount() && i < 64; ++i) {
            const lmSprite* sprite = set->GetSprite(i);
            set->GetSpriteByName(sprite->name);
            for (uint32_t f = 0; f < 4; ++f) {
                const lmSpriteFrame* frame = sprite->GetFrame(f, f);
                for (uint32_t p = 0; frame && p < frame->pieceCount && p < 16; ++p)
                    buffer->AddPageRequired(sprite->GetSpriteSub(frame->firstPiece + p), set, nullptr);
            }
        }
        buffer->UpdateTexture();
    }
    manager->UnloadSpriteSet(name);
    return 0;
}
