// Build-time content step: rasterises a TrueType font with FreeType into glyph
// sprites (white, straight alpha; text colour comes from the vertex colour)
// and writes them with their TW_FMD metadata into the "fonts" sprite set
// through the engine's own font builder.
//   tw_fontgen <work dir> <font file> <name> <size> [<font file> <name> <size>]...
// The set is written to <work dir>/content/sprites/fonts, fresh each run.
#include "graphics/builder/lmFontBuilder.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tools/fontgen/BuildLog.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Glyph {
    uint32_t codePoint;
    uint32_t advance;
};

// Printable ASCII and Latin-1: what the demo's texts use.
bool Wanted(uint32_t c)
{
    return (c >= 32 && c < 127) || (c >= 160 && c < 256);
}

// Frame 0 is drawn for every code point the font lacks (the line feed among
// them), so it is an empty glyph.
lmSpriteSetFrameElement EmptyGlyph()
{
    lmSpriteSetFrameElement frame;
    frame.bitmap.Allocate(1, 1);
    frame.bitmap.Clear();
    return frame;
}

bool Rasterise(const char* file, const std::string& name, unsigned size, lmFontBuilder& builder, FT_Library library)
{
    FT_Face face;
    if (FT_New_Face(library, file, 0, &face) != 0) {
        std::fprintf(stderr, "tw_fontgen: cannot open font %s\n", file);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, size);
    std::vector<lmSpriteSetFrameElement> frames;
    std::vector<Glyph> glyphs;
    frames.push_back(EmptyGlyph());
    for (uint32_t c = 0; c < 1024; ++c) {
        if (!Wanted(c) || FT_Get_Char_Index(face, c) == 0 || FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        lmSpriteSetFrameElement frame;
        if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
            frame = EmptyGlyph();
        } else {
            frame.bitmap.Allocate(bm.width, bm.rows);
            for (unsigned y = 0; y < bm.rows; ++y)
                for (unsigned x = 0; x < bm.width; ++x) {
                    const uint32_t a = bm.buffer[y * bm.pitch + x];
                    frame.bitmap.SetPixel(x, y, a ? (a << 24) | 0x00FFFFFFu : 0u);
                }
            // Sprite coordinates put the pen on the baseline at (0, 0).
            frame.originX = -slot->bitmap_left;
            frame.originY = slot->bitmap_top;
        }
        glyphs.push_back({c, uint32_t(slot->advance.x >> 6)});
        frames.push_back(std::move(frame));
    }
    const uint32_t lineHeight = uint32_t(face->size->metrics.height >> 6);
    FT_Done_Face(face);

    const std::string fontName = name + "_" + std::to_string(size);
    lmSpriteFont* font = builder.AddGlyphFont(fontName, size, std::move(frames));
    if (!font)
        return false;
    font->SetLineHeight(lineHeight);
    for (size_t i = 0; i < glyphs.size(); ++i)
        font->SetGlyph(glyphs[i].codePoint, uint32_t(i + 1), glyphs[i].advance);
    std::printf("font %s: %zu glyphs, line height %u\n", fontName.c_str(), glyphs.size(), lineHeight);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: tw_fontgen <work dir> <font file> <name> <size> [...]\n");
        return 2;
    }
    // Font paths are taken before moving into the work dir.
    std::vector<std::string> files;
    for (int i = 2; i < argc; i += 3) {
        char* full = realpath(argv[i], nullptr);
        if (!full) {
            std::perror(argv[i]);
            return 1;
        }
        files.push_back(full);
        std::free(full);
    }
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::remove("content/sprites/fonts");
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "tw_fontgen: FreeType did not start\n");
        return 1;
    }
    TwBuildLog log;
    lmSpriteManager sprites(nullptr);
    lmFontManager fonts;
    bool ok = true;
    {
        lmFontBuilder builder(&sprites, &fonts);
        for (int i = 2; ok && i < argc; i += 3) {
            const int size = std::atoi(argv[i + 2]);
            ok = size > 0 && size < 512 && Rasterise(files[size_t(i - 2) / 3].c_str(), argv[i + 1], unsigned(size),
                                                     builder, library);
        }
        if (ok)
            builder.BuildFont();
    }
    FT_Done_FreeType(library);
    if (!ok || access("content/sprites/fonts", R_OK) != 0) {
        log.Show();
        std::fprintf(stderr, "tw_fontgen: the fonts set was not written\n");
        return 1;
    }
    return 0;
}
