// The save-state record of a text field: its settings and text. The lines
// are not part of it; the reader lays the text out again, which also gives
// the line height and the laid-out height when the font is loaded.
#include "core/lmCheckpoint.h"
#include "graphics/fonts/lmTextField.h"

void lmTextField::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(width);
    c.write(textHeight);
    c.write(align);
    c.write(alignVertical);
    c.write(fontName);
    c.write(fontSize);
    c.write(lineHeight);
    c.write(colour);
    c.write(text);
}

bool lmTextField::Tidemod_LoadState(lmCheckpoint& c)
{
    std::string laidOut;
    if (!(c.read(width) && c.read(textHeight) && c.read(align) && c.read(alignVertical) && c.read(fontName) &&
          c.read(fontSize) && c.read(lineHeight) && c.read(colour) && c.read(laidOut)))
        return false;
    SetText(laidOut);
    return true;
}
