#pragma once
// A tiny font made in memory: an in-memory sprite set holding one font sprite
// whose glyph frames are solid blocks cut from one generated page, with its
// TW_FMD metadata attached as user data, as the font builder leaves it.
//   frame 0: no pieces (what unknown code points draw), frame 1 'A' red,
//   frame 2 'B' green, frame 3 'C' blue; each block 10 wide, 16 tall,
//   standing on the baseline; advances 'A' 12, 'B' 12, 'C' 14, ' ' 8.
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmFontMetadata.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <cstring>
#include <string>

namespace twtest {

const unsigned kGlyphW = 10, kGlyphH = 16;
const uint32_t kGlyphColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

// Makes set `setName` with sprite `fontName` and returns the sprite.
inline lmSprite* MakeTinyFontSprite(lmSpriteManager* manager, const std::string& setName,
                                    const std::string& fontName, uint32_t size = 20, uint32_t lineHeight = 24)
{
    manager->LoadSpriteSet(setName, false);
    lmSpriteSet* set = manager->GetSpriteSet(setName);
    lmBitmap page;
    page.Allocate(102, 102);
    page.Clear();
    // Glyph g occupies content x 20g .. 20g + 10, y 0 .. 16 (page pixel = content + 1).
    for (unsigned g = 0; g < 3; ++g)
        for (unsigned y = 0; y < kGlyphH; ++y)
            for (unsigned x = 0; x < kGlyphW; ++x)
                page.SetPixel(1 + 20 * g + x, 1 + y, kGlyphColours[g]);
    set->GetPages().emplace_back();
    set->GetPages().back().CopyFromBitmap(page);

    lmSprite* sprite = new lmSprite(4, 3);
    std::strncpy(sprite->name, fontName.c_str(), sizeof(sprite->name) - 1);
    lmSpriteFrame blank;
    blank.bounds = lmRectangle<short>(0, 0, 1, 1);
    sprite->SetFrame(&blank, 0);
    for (unsigned g = 0; g < 3; ++g) {
        lmSpriteFrame f;
        f.frameNumber = g + 1;
        f.pieceCount = 1;
        f.firstPiece = g;
        f.bounds = lmRectangle<short>(-short(kGlyphH), 0, 0, short(kGlyphW));
        sprite->SetFrame(&f, g + 1);
        const uint8_t left = uint8_t(20 * g);
        sprite->pieces[g] = lmSpriteSub{0, 0, left, uint8_t(kGlyphH), uint8_t(left + kGlyphW), int16_t(-left),
                                        int16_t(-int(kGlyphH))};
    }
    set->AppendSprite(sprite);

    lmFontMetadata meta;
    meta.size = size;
    meta.lineHeight = lineHeight;
    meta.frames = {{'A', 1}, {'B', 2}, {'C', 3}};
    meta.advances = {{' ', 8}, {'A', 12}, {'B', 12}, {'C', 14}};
    uint32_t n = 0;
    unsigned char* block = LmEncodeFontMetadata(meta, &n);
    sprite->SetUserData(block, n);
    return sprite;
}

// The tiny font registered as "tiny_20".
inline lmSpriteFont* RegisterTinyFont(lmSpriteManager* manager, lmFontManager* fonts)
{
    lmSpriteFont* font = new lmSpriteFont(MakeTinyFontSprite(manager, "tinyfonts", "tiny_20"));
    fonts->AddSpriteFont(font, "tiny_20");
    return font;
}

} // namespace twtest
