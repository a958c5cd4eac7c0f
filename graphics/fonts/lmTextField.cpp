/*
 * Turns a string into lines of glyphs and draws them. SetText does the layout: it finds the font
 * by the current name and size, resolves each code point to a frame, an advance and a height, and
 * hands finished lines to AddLine. The setters come back to it, while drawing walks the stored
 * lines and applies colour and alignment then. The font manager is not owned and may be destroyed
 * first, so layout and drawing both check that it is live before using it.
 */
#include "graphics/fonts/lmTextField.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "core/lmMatrix2x2.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/lmGraphicShader.h"
#include "graphics/lmRenderScene.h"

#include <algorithm>

lmTextField::lmTextField(lmFontManager* manager) : fontManager(manager) {}

bool lmTextField::FontsGone(const char* what) const
{
    // A null manager does not count as gone, so callers must test for null themselves.
    if (!fontManager || lmFontManager::IsLive(fontManager))
        return false;
    lmDbg << "Text field: the font manager is gone, " << what << " ignored\n";
    return true;
}

void lmTextField::SetText(const std::string& newText)
{
    text = newText;
    // Cleared before the early returns, so without a font no stale lines are drawn. The text
    // itself is kept for a later layout, and the line and text heights keep their former values.
    lines.clear();
    if (FontsGone("layout"))
        return;
    const lmSpriteFont* font = fontManager ? fontManager->GetSpriteFont(fontName, fontSize) : nullptr;
    if (!font)
        return;
    lineHeight = font->GetLineHeight();
    const uint32_t spriteId = font->GetSpriteId();
    // Only the first line is capped by the line height: with size 20 and line height 16 it counts
    // as 16 high, and later lines as 20.
    const int16_t firstHeight = int16_t(std::min(font->GetSize(), font->GetLineHeight()));
    const int16_t laterHeight = int16_t(font->GetSize());

    lmTextLine line;
    const char* cursor = text.c_str();
    for (;;) {
        const int c = LmUtf8ReadCharacter(&cursor);
        if (c == 0)
            break;
        const uint32_t code = uint32_t(c);
        // Glyphs past the 64th are dropped, but reading goes on so that the next newline still
        // ends the line.
        if (line.glyphCount < lmTextLine::kMaxGlyphs) {
            lmTextGlyph& g = line.glyphs[line.glyphCount++];
            g.spriteId = spriteId;
            g.frame = font->GetFrameFromUnicode(code);
            g.advance = int16_t(font->GetOffsetFromUnicode(code));
            g.height = lines.empty() ? firstHeight : laterHeight;
        }
        // The newline has also been stored as a glyph if there was room, which is what gives a
        // blank line its height.
        if (code == 10) {
            AddLine(&line);
            line = lmTextLine();
        }
    }
    // The last line is added even when empty: "a" followed by a newline gives two lines, the
    // second with height 0.
    AddLine(&line);

    uint32_t sum = 0;
    for (const lmTextLine& l : lines)
        sum += uint32_t(int32_t(l.height));
    textHeight = std::max(lineHeight, sum);
}

void lmTextField::AddLine(const lmTextLine* line)
{
    lmTextLine copy = *line;
    copy.glyphCount = std::min<uint32_t>(copy.glyphCount, lmTextLine::kMaxGlyphs);
    int16_t w = 0, h = 0;
    for (uint32_t i = 0; i < copy.glyphCount; ++i) {
        w = int16_t(w + copy.glyphs[i].advance);
        h = std::max(h, copy.glyphs[i].height);
    }
    copy.width = w;
    copy.height = h;
    lines.push_back(copy);
}

int lmTextField::GetTextWidth() const
{
    int widest = 0;
    for (const lmTextLine& l : lines)
        widest = std::max(widest, int(l.width));
    return widest;
}

void lmTextField::SetColour(unsigned c)
{
    colour = c;
    Layout();
}

void lmTextField::SetWidth(unsigned w)
{
    width = w;
    Layout();
}

void lmTextField::SetAlign(unsigned a)
{
    align = a;
    Layout();
}

void lmTextField::SetAlignVertical(unsigned a)
{
    alignVertical = a;
    Layout();
}

void lmTextField::SetFont(const std::string& name, unsigned size)
{
    fontName = name;
    fontSize = size;
    Layout();
}

void lmTextField::Draw(lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y)
{
    DrawCount(scene, layer, sub, x, y, 1.0f, 1.0f, 0.0f, kNoGlyphLimit);
}

void lmTextField::Draw(lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y, float sx, float sy,
                       float rotation)
{
    DrawCount(scene, layer, sub, x, y, sx, sy, rotation, kNoGlyphLimit);
}

void lmTextField::DrawCount(lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y, float sx,
                            float sy, float rotation, unsigned maxGlyphs)
{
    if (!scene || !fontManager || FontsGone("drawing"))
        return;
    lmSpriteBuffer* buffer = fontManager->GetSpriteBuffer();
    const lmMatrix2x2 m(rotation, sx, sy);
    // Offsets in 64 bits: the width and the height are any 32-bit words (a
    // script sets the width, a save state both), and the lines' heights and
    // advances add up over every line and glyph.
    int64_t lineX = 0;
    int64_t yOffset = 0;
    int64_t baseline = 0;
    unsigned drawn = 0;
    for (const lmTextLine& line : lines) {
        // Added before the glyphs are placed, so they sit at the bottom of their line: heights 16
        // and 20 give baselines 16 and 36.
        baseline += line.height;
        if (align == ALIGN_CENTRE)
            lineX = int64_t(width / 2) - line.width / 2;
        else if (align == ALIGN_RIGHT)
            lineX = int64_t(width) - line.width;
        if (alignVertical == ALIGN_MIDDLE)
            yOffset = -int64_t(textHeight / 2);
        else if (alignVertical == ALIGN_BOTTOM)
            yOffset = -int64_t(textHeight);
        int64_t advanceSum = 0;
        for (uint32_t i = 0; i < line.glyphCount; ++i) {
            const lmTextGlyph& g = line.glyphs[i];
            // The offset goes through the matrix before x and y are added, so the text turns and
            // scales as a whole about (x, y).
            const lmVector2 p = m * lmVector2(float(lineX + advanceSum), float(yOffset + baseline));
            scene->DrawGlyph(buffer, layer, sub, g.spriteId, g.frame, LM_SHADER_MAIN, colour, x + p.x, y + p.y,
                             rotation, sx, sy);
            advanceSum += g.advance;
            ++drawn;
        }
        if (maxGlyphs <= drawn)
            break;
    }
}
