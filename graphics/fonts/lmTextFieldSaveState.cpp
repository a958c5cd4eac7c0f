// The save-state record of a text field: its settings and text. The lines
// are not part of it; the reader lays the text out again, which also gives
// the line height and the laid-out height when the font is loaded. A line
// takes far more room laid out than its bytes in the text (a newline alone
// is a whole line), so the load pays for the lines first.
#include "core/lmCheckpoint.h"
#include "graphics/fonts/lmTextField.h"

#include <algorithm>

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
    const uint64_t lines = uint64_t(std::count(laidOut.begin(), laidOut.end(), '\n')) + 1;
    if (!c.Spend(lines * sizeof(lmTextLine), "text lines"))
        return false;
    SetText(laidOut);
    return true;
}
