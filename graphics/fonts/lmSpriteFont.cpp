/*
 * Answers layout's questions about single glyphs from the metadata maps, and moves that metadata
 * to and from the sprite's user data. The sprite is borrowed and not deleted here. Only the
 * constructor loads the record by itself, so after SetSprite the old metadata stays until
 * LoadUserData is called.
 */
#include "graphics/fonts/lmSpriteFont.h"

#include "graphics/sprites/lmSprite.h"

lmSpriteFont::lmSpriteFont(lmSprite* s) : sprite(s)
{
    if (sprite && sprite->userData)
        LoadUserData();
}

uint32_t lmSpriteFont::GetSpriteId() const
{
    return sprite ? sprite->GetSpriteIndex() : 0;
}

uint32_t lmSpriteFont::GetFrameFromUnicode(uint32_t codePoint) const
{
    auto it = meta.frames.find(codePoint);
    return it == meta.frames.end() ? 0 : it->second;
}

uint32_t lmSpriteFont::GetOffsetFromUnicode(uint32_t codePoint) const
{
    auto it = meta.advances.find(codePoint);
    return it == meta.advances.end() ? 0 : it->second;
}

int32_t lmSpriteFont::GetKerningFromUnicode(uint32_t first, uint32_t second) const
{
    // Both code points form one key, the first in the high half: (65, 86) gives
    // 0x0000004100000056. The cast must precede the shift, since a 32-bit value cannot be shifted
    // by 32.
    auto it = kerning.find((uint64_t(first) << 32) | second);
    return it == kerning.end() ? 0 : it->second;
}

void lmSpriteFont::SetGlyph(uint32_t codePoint, uint32_t frame, uint32_t advance)
{
    meta.frames[codePoint] = frame;
    meta.advances[codePoint] = advance;
}

void lmSpriteFont::SaveUserDataBinary(lmBinaryObject* out, uint32_t totalSize) const
{
    LmWriteFontMetadata(out, meta, totalSize);
}

bool lmSpriteFont::SaveUserData()
{
    if (!sprite)
        return false;
    uint32_t n = 0;
    unsigned char* block = LmEncodeFontMetadata(meta, &n);
    if (!block)
        return false;
    sprite->SetUserData(block, n);
    return true;
}

bool lmSpriteFont::LoadUserDataBinary(lmBinaryObject* in)
{
    return LmReadFontMetadata(in, &meta);
}

bool lmSpriteFont::LoadUserData()
{
    if (!sprite || !sprite->userData)
        return false;
    return LmReadFontMetadata(sprite->userData, sprite->userDataSize, &meta);
}
