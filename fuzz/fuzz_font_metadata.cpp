// TW_FMD records (the user data of font sprites in any sprite set) through
// the metadata reader, then a font built on them through layout, and the
// written form back through the reader, which must give the same maps.
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmFontMetadata.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/sprites/lmSprite.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    lmFontMetadata meta;
    if (!LmReadFontMetadata(data, uint32_t(size), &meta))
        return 0;

    uint32_t n = 0;
    unsigned char* block = LmEncodeFontMetadata(meta, &n);
    if (!block)
        abort();
    lmFontMetadata again;
    if (!LmReadFontMetadata(block, n, &again) || again.size != meta.size || again.lineHeight != meta.lineHeight ||
        again.frames != meta.frames || again.advances != meta.advances)
        abort();

    // The same bytes as a sprite's user data, laid out as text.
    lmSprite sprite(1, 0);
    sprite.SetUserData(block, n);
    lmFontManager fonts;
    fonts.AddSpriteFont(new lmSpriteFont(&sprite), "fuzz_1");
    lmTextField field(&fonts);
    field.SetFont("fuzz", 1);
    char text[80];
    for (size_t i = 0; i < sizeof text - 1; ++i)
        text[i] = char(32 + (i * 7) % 90);
    text[20] = '\n';
    text[sizeof text - 1] = 0;
    field.SetText(text);
    (void)field.GetTextWidth();
    (void)field.GetTextHeight();
    return 0;
}
