#pragma once
// One queued source of a sprite-set build: an animated sprite, a tile sheet,
// the filth or spikes strip, or PNG bytes handed over directly.
#include <cstdint>
#include <string>

enum lmSpriteSetElementKind : uint32_t {
    LM_SPRITE_ELEMENT_SPRITE = 0,
    LM_SPRITE_ELEMENT_TILE = 1,
    LM_SPRITE_ELEMENT_TILE_ALT = 2,  // paged like a tile sheet; nothing queues it
    LM_SPRITE_ELEMENT_FILTH = 3,
};

struct lmSpriteSetAddElement {
    // The source pixel that becomes the sprite's (0, 0); tiles and filth use
    // their fixed layout origins instead.
    int32_t x = 0;
    int32_t y = 0;
    uint32_t framesFound = 0;
    uint32_t paletteCount = 1;
    uint32_t kind = LM_SPRITE_ELEMENT_SPRITE;
    uint32_t forcedFrameCount = 0;
    std::string name;
    // Folder below "content_src/sprites/", ending in "/" when not empty.
    std::string path;
    bool raw = false;
    std::string rawData;
};
