#pragma once
// The registry of sprite fonts by name ("envy_bold_20": name, "_", size) and
// the "font" sprite buffer that glyph quads draw from. Owned by the renderer.
// The map owns its fonts: replacing one destroys the one replaced.
#include <map>
#include <string>

class lmBitmap;
class lmSpriteBuffer;
class lmSpriteFont;
class lmSpriteManager;
template <class T> class lmRectangle;

class lmFontManager {
public:
    static constexpr unsigned kBufferSize = 1024;

    lmFontManager();
    ~lmFontManager();
    lmFontManager(const lmFontManager&) = delete;
    lmFontManager& operator=(const lmFontManager&) = delete;

    // Whether a manager lives at this address: text fields and font
    // builders that scripts keep may outlive the renderer that owns it.
    static bool IsLive(const lmFontManager* manager);

    // Creates the 1024 x 1024 "font" sprite buffer and keeps it.
    void SPRITE_Initialise(lmSpriteManager* spriteManager);
    lmSpriteBuffer* GetSpriteBuffer() const { return buffer; }

    // Null when nothing is registered under name + "_" + size.
    lmSpriteFont* GetSpriteFont(const std::string& name, unsigned size) const;
    lmSpriteFont* GetSpriteFontByName(const std::string& fontName) const;
    // Takes the font; a different font registered under the name before is
    // destroyed. A null font is refused.
    void AddSpriteFont(lmSpriteFont* font, const std::string& fontName);
    unsigned GetFontCount() const { return unsigned(fonts.size()); }

    // Font-face operations: the engine carries no rasteriser, so these
    // produce no glyphs (fonts come pre-built in the "fonts" set).
    void LoadFontFace(const std::string&) {}
    void DestroyFace() {}
    void SetFontSize(unsigned) {}
    unsigned GetGlyphCount(unsigned, unsigned) { return 0; }
    bool GetGlyph(unsigned, lmBitmap*, lmRectangle<short>*) { return false; }
    void GetGlyphMetrics(lmSpriteFont*, unsigned, unsigned) {}

private:
    lmSpriteBuffer* buffer = nullptr;
    std::map<std::string, lmSpriteFont*> fonts;
};
