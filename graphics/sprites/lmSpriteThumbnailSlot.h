#pragma once
// A thumbnail slot: the 8 editor-set pages (and the pieces showing them) into
// which a level thumbnail is drawn. `count` says how many entries were filled
// from the editor set's "dummy_icon" sprite; only those are ever drawn into.
#include "graphics/sprites/lmSpriteSub.h"

#include <cstdint>

struct lmSpriteThumbnailSlot {
    static const unsigned kEntries = 8;
    uint32_t pages[kEntries] = {};
    lmSpriteSub pieces[kEntries] = {};
    uint32_t count = 0;
};
