#pragma once
// Text laid out in a sprite font and drawn as glyph quads into a render
// scene. Every setter lays the current text out again, so a font registered
// later is picked up at the next set call. Script type "lm_text_field".
#include "core/lmRefCounted.h"
#include "graphics/fonts/lmTextLine.h"

#include <cstdint>
#include <string>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmFontManager;
class lmRenderScene;

class lmTextField : public lmRefCounted {
public:
    static constexpr unsigned kNoGlyphLimit = 0xFFFFFFFFu;
    enum { ALIGN_LEFT = 0, ALIGN_CENTRE = 1, ALIGN_RIGHT = 2 };
    enum { ALIGN_TOP = 0, ALIGN_MIDDLE = 1, ALIGN_BOTTOM = 2 };

    explicit lmTextField(lmFontManager* fontManager);
    lmTextField(const lmTextField& other) = default;
    lmTextField& operator=(const lmTextField& other) = default;
    ~lmTextField() override = default;

    // Save states: an empty field (no font, every number 0) on the script
    // host's font manager, and its record (lmTextFieldSaveState.cpp), whose
    // reader lays the text out again for the fonts loaded then.
    explicit lmTextField(lmCheckpoint& checkpoint);
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmTextFieldFork.cpp): the settings, then the text, laid out again.
    lmTextField* Tidemod_Fork(lmForkState& state, lmTextField* destination);

    void SetText(const std::string& text);
    std::string GetText() const { return text; }
    int GetWidth() const { return int(width); }
    int GetTextWidth() const;
    int GetTextHeight() const { return int(textHeight); }
    void SetColour(unsigned c);
    void SetWidth(unsigned w);
    void SetAlign(unsigned a);
    void SetAlignVertical(unsigned a);
    void SetFont(const std::string& name, unsigned size);

    unsigned GetColour() const { return colour; }
    unsigned GetAlign() const { return align; }
    unsigned GetAlignVertical() const { return alignVertical; }
    const std::string& GetFontName() const { return fontName; }
    unsigned GetFontSize() const { return fontSize; }
    unsigned GetLineHeight() const { return lineHeight; }
    lmFontManager* GetFontManager() const { return fontManager; }

    void Draw(lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y);
    void Draw(lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y, float sx, float sy,
              float rotation);
    // Draws whole lines until at least maxGlyphs glyphs are down (the check
    // follows each line, so the first line is always drawn).
    void DrawCount(lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y, float sx, float sy,
                   float rotation, unsigned maxGlyphs);

    void EmptyLines() { lines.clear(); }
    void AddLine(const lmTextLine* line);
    unsigned GetLineCount() const { return unsigned(lines.size()); }
    const lmTextLine* GetLine(unsigned i) const { return i < lines.size() ? &lines[i] : nullptr; }

private:
    void Layout() { SetText(std::string(text)); }
    // True, after one debug line, when the font manager this field was made
    // with has been destroyed (scripts may keep a field past the renderer).
    bool FontsGone(const char* what) const;

    lmFontManager* fontManager;
    uint32_t width = 0;
    uint32_t textHeight = 0;
    uint32_t align = 0;
    uint32_t alignVertical = 0;
    std::string fontName = "envy_bold";
    uint32_t fontSize = 20;
    uint32_t lineHeight = 20;
    uint32_t colour = 0xFFFFFFFFu;
    std::string text;
    std::vector<lmTextLine> lines;
};
