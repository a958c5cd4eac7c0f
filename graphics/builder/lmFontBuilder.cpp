/*
 * Turns font files into sprites of the "fonts" set, one frame per glyph, each paired by name with
 * a font in the font manager. AddFont loads a face at one size and passes its glyphs to
 * AddGlyphFont, which queues them in buildList and registers a font that has no sprite yet.
 * BuildFont packs everything queued, joins sprites, fonts and metadata, and writes the set.
 */
#include "graphics/builder/lmFontBuilder.h"

#include "core/HackCout.h"
#include "graphics/builder/LmContentPath.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmFontMetadata.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"

namespace {
const unsigned kFirstCodePoint = 0;
const unsigned kLastCodePoint = 1024;
}

lmFontBuilder::lmFontBuilder(lmSpriteManager* sprites, lmFontManager* fonts)
    : lmSpriteBuilder("fonts", sprites, true), fontManager(fonts)
{
}

// A font manager that was null from the start does not count as gone, so callers test for null
// themselves.
bool lmFontBuilder::ManagersGone(const char* what) const
{
    if (SpritesGone(what))
        return true;
    if (!fontManager || lmFontManager::IsLive(fontManager))
        return false;
    lmDbg << "Font builder: the font manager is gone, " << what << " ignored\n";
    return true;
}

void lmFontBuilder::AddFont(const std::string& fontFaceName, const std::string& file, unsigned size)
{
    if (ManagersGone("adding a font"))
        return;
    // The size is part of the key: face "mono" at 20 becomes "mono_20", and other sizes are
    // separate fonts.
    const std::string fontName = fontFaceName + "_" + std::to_string(size);
    if (!fontManager || !spriteSet) {
        lmDbg << "Font builder cannot add " << fontName << ": no font manager or fonts set\n";
        return;
    }
    // A sprite already in the set is wrapped as it is: the font file is not opened and nothing is
    // queued for BuildFont.
    if (lmSprite* stored = spriteSet->GetSpriteByName(fontName)) {
        fontManager->AddSpriteFont(new lmSpriteFont(stored), fontName);
        return;
    }

    std::vector<lmSpriteSetFrameElement> glyphs;
    if (!LmIsContainedPath(file)) {
        // Treated like a font file the face cannot use: no glyphs.
        lmDbg << "Font file refused, it leaves content_src/fonts: " << fontName << "\n";
    } else {
        fontManager->LoadFontFace("content_src/fonts/" + file);
        fontManager->SetFontSize(size);
        const unsigned count = fontManager->GetGlyphCount(kFirstCodePoint, kLastCodePoint);
        lmDbg << "Glyph count: " << count << "\n";
        // The upper bound is exclusive, so the last code point tried is 1023.
        for (unsigned k = kFirstCodePoint; k < kLastCodePoint; ++k) {
            lmSpriteSetFrameElement glyph;
            lmRectangle<short> rect(0, 0, 0, 0);
            // Code points without a glyph leave no gap in the list, so a glyph's position is not
            // its code point.
            if (!fontManager->GetGlyph(k, &glyph.bitmap, &rect))
                continue;
            glyph.originX = rect.left;
            glyph.originY = rect.top;
            glyphs.push_back(std::move(glyph));
        }
    }
    // With an empty glyph list the font is still queued and registered under its name.
    lmSpriteFont* font = AddGlyphFont(fontName, size, std::move(glyphs));
    if (font)
        fontManager->GetGlyphMetrics(font, kFirstCodePoint, kLastCodePoint);
}

lmSpriteFont* lmFontBuilder::AddGlyphFont(const std::string& fontName, unsigned size,
                                          std::vector<lmSpriteSetFrameElement> glyphs)
{
    if (!fontManager || ManagersGone("adding a font"))
        return nullptr;
    Queue(0, 0, LM_SPRITE_ELEMENT_SPRITE, 0, fontName, pathPrefix, false, std::string());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        lmSpriteSetFrameElement& glyph = glyphs[i];
        glyph.hasAlpha = true;  // glyphs always blend
        glyph.frameIndex = uint32_t(i);
        glyph.palette = 0;
        glyph.ComputeTrim();
    }
    // Copies the entry Queue has just put at the end of addList, so nothing may be queued in
    // between.
    lmSpriteSetBuildElement element(addList.back());
    element.frameCountOverride = 0;
    element.paletteCount = 1;
    element.frames = std::move(glyphs);
    // Packing needs the frames, so they are moved into the element first.
    element.packExtent = PackFrames(element);
    buildList.push_back(std::move(element));

    // The sprite does not exist before the build; BuildFont sets it later.
    lmSpriteFont* font = new lmSpriteFont(nullptr);
    fontManager->AddSpriteFont(font, fontName);
    font->SetSize(size);
    return font;
}

void lmFontBuilder::BuildFont()
{
    if (buildList.empty() || !spriteSet || ManagersGone("building"))
        return;
    // Appends to the stored set: new sprites after its sprites, new pages
    // after its pages (GeneratePages numbers pieces from there).
    PackSprites();
    GeneratePages();
    UpdateSpriteSet();
    for (const lmSpriteSetBuildElement& element : buildList) {
        // Found by name only after UpdateSpriteSet has run; an element without a sprite or font is
        // logged and skipped, and the others go on.
        lmSprite* sprite = spriteSet->GetSpriteByName(element.name);
        lmSpriteFont* font = fontManager ? fontManager->GetSpriteFontByName(element.name) : nullptr;
        if (!sprite || !font) {
            lmDbg << "Font " << element.name << " has no sprite or font to attach its metadata to\n";
            continue;
        }
        font->SetSprite(sprite);
        uint32_t byteCount = 0;
        unsigned char* block = LmEncodeFontMetadata(font->GetMetadata(), &byteCount);
        if (block)
            sprite->SetUserData(block, byteCount);
    }
    // Written after the loop, once the sprites have their metadata attached.
    spriteSet->WriteFile();
    // A later BuildFont builds only fonts added after this one.
    buildList.clear();
    pages.clear();
}
