/*
 * Files each bitmap under its list number; an index of 16 or more is logged and adds nothing.
 */
#include "graphics/lmPaletteBuilder.h"

#include "core/HackCout.h"

bool lmPaletteBuilder::AddSprite(lmBitmap* bitmap, std::string name, uint32_t value, uint32_t index)
{
    if (index >= kListCount) {
        lmDbg << "Palette list " << index << " does not exist\n";
        return false;
    }
    lists[index].push_back(Entry{bitmap, std::move(name), value});
    return true;
}
