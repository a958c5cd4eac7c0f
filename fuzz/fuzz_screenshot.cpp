// Level files from anywhere through the thumbnail loader: header fields,
// length check and PNG decode into the editor set's slot pages.
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
lmSpriteManager* MakeManager()
{
    lmSpriteManager* m = new lmSpriteManager(nullptr);
    m->LoadSpriteSet("editor", false);
    lmSpriteSet* editor = m->GetSpriteSet("editor");
    lmSprite* icon = new lmSprite(16, 128);
    std::strcpy(icon->name, "dummy_icon");
    for (uint32_t f = 0; f < 16; ++f) {
        lmSpriteFrame frame;
        // Frame f owns pieces 8f to 8f + 7, so the last frame starts at 120 and ends at 127, the
        // last of the 128 pieces.
        frame.firstPiece = f * 8;
        frame.pieceCount = 8;
        icon->SetFrame(&frame, f);
    }
    for (uint32_t p = 0; p < 128; ++p) {
        icon->pieces[p].page = uint16_t(p % 8);
        // The eight pieces of a frame lie 100 apart, from x = -192 to x = 508, each on its own
        // page.
        icon->pieces[p].x = int16_t(100 * (p % 8) - 192);
        icon->pieces[p].y = -92;
    }
    editor->AppendSprite(icon);
    // Pieces name pages 0 to 7, so the set needs eight.
    editor->GetPages().resize(8);
    m->CreateSpriteBuffer("b", 204, 102);
    m->BuildVirtualSpace();
    return m;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lmSpriteManager* manager = MakeManager();
    // The process id keeps fuzzers running side by side in one folder from overwriting each
    // other's file.
    static const std::string path = "fuzz_screenshot_" + std::to_string(getpid()) + ".lvl";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // The second argument runs from 0 to 16, one past the icon's last frame index.
    manager->LoadLevelScreenshotFile(path, size % 17);
    std::remove(path.c_str());
    return 0;
}
