#pragma once
// The glyph metadata of one font sprite: one frame per glyph, looked up by
// code point, with advances and the size metrics layout needs. The metadata
// travels as the sprite's user data in the TW_FMD format (lmFontMetadata.h).
#include "graphics/fonts/lmFontMetadata.h"

#include <cstdint>
#include <map>

class lmBinaryObject;
class lmSprite;

class lmSpriteFont {
public:
    // Reads the sprite's user data when it has any.
    explicit lmSpriteFont(lmSprite* sprite = nullptr);
    ~lmSpriteFont() = default;
    lmSpriteFont(const lmSpriteFont&) = delete;
    lmSpriteFont& operator=(const lmSpriteFont&) = delete;

    // 0 (the error sprite) without a sprite.
    uint32_t GetSpriteId() const;
    lmSprite* GetSprite() const { return sprite; }
    void SetSprite(lmSprite* s) { sprite = s; }

    // 0 when the code point has no entry.
    uint32_t GetFrameFromUnicode(uint32_t codePoint) const;
    uint32_t GetOffsetFromUnicode(uint32_t codePoint) const;
    int32_t GetKerningFromUnicode(uint32_t first, uint32_t second) const;

    uint32_t GetSize() const { return meta.size; }
    void SetSize(uint32_t size) { meta.size = size; }
    uint32_t GetLineHeight() const { return meta.lineHeight; }
    void SetLineHeight(uint32_t h) { meta.lineHeight = h; }
    void SetGlyph(uint32_t codePoint, uint32_t frame, uint32_t advance);
    const lmFontMetadata& GetMetadata() const { return meta; }

    void SaveUserDataBinary(lmBinaryObject* out, uint32_t totalSize) const;
    // Attaches the record to the sprite as its user data; false without a
    // sprite or memory.
    bool SaveUserData();
    bool LoadUserDataBinary(lmBinaryObject* in);
    // Reads the sprite's current user data; false when there is none or it
    // is not a valid record.
    bool LoadUserData();

private:
    lmSprite* sprite;
    lmFontMetadata meta;
    // Nothing stored carries kerning: lookups give 0 until something fills it.
    std::map<uint64_t, int32_t> kerning;
};
