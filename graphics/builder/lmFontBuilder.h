#pragma once
// Makes sure the fonts scripts ask for exist in the "fonts" sprite set: a font
// already stored there is registered with the font manager as it is; a
// missing one is rasterised into glyph frames, and BuildFont packs the new
// glyphs, appends the new sprites and pages to the set, attaches each font's
// TW_FMD metadata and writes the set. Scripts hold it as lm_font_builder.
#include "graphics/builder/lmSpriteBuilder.h"

#include <string>
#include <vector>

class lmFontManager;
class lmSpriteFont;

class lmFontBuilder : public lmSpriteBuilder {
public:
    lmFontBuilder(lmSpriteManager* spriteManager, lmFontManager* fontManager);

    // name + "_" + size names the font and its sprite; file lies below
    // "content_src/fonts/".
    void AddFont(const std::string& name, const std::string& file, unsigned size);
    void BuildFont();

    // Queues a font sprite made of the given glyph frames (frame index = the
    // glyph's position) and registers an empty font of that name and size,
    // which the caller may fill with glyph metrics before BuildFont. Returns
    // the registered font, or null without a font manager.
    lmSpriteFont* AddGlyphFont(const std::string& fontName, unsigned size,
                               std::vector<lmSpriteSetFrameElement> glyphs);

    lmFontManager* GetFontManager() const { return fontManager; }

private:
    // Either manager destroyed: one debug line, and true.
    bool ManagersGone(const char* what) const;

    lmFontManager* fontManager;
};
