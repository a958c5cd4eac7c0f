// Forks of text fields: the settings, then the text, which lays the lines
// out again for the fonts loaded now.
#include "core/lmClassFork.h"
#include "graphics/fonts/lmTextField.h"

lmTextField* lmTextField::Tidemod_Fork(lmForkState& state, lmTextField* target)
{
    lmClassFork<lmTextField> fork(state, this, target,
                                  [&] { return static_cast<lmTextField*>(state.MakeCopy("lm_text_field")); });
    if (!fork.Fill())
        return fork.Copy();
    lmTextField* copy = fork.Copy();
    copy->width = width;
    copy->textHeight = textHeight;
    copy->align = align;
    copy->alignVertical = alignVertical;
    copy->fontName = fontName;
    copy->fontSize = fontSize;
    copy->lineHeight = lineHeight;
    copy->colour = colour;
    copy->SetText(text);
    return copy;
}
