#pragma once
// Screenshots of a test's X screen (1280 x 800), saved as PNGs for a look
// after a run.
#include "graphics/lmBitmap.h"
#include "tests/support/X11Session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace twtest {

// A screenshot of the whole screen (0xRRGGBB, row by row) saved as a PNG.
inline void SaveShot(const std::vector<uint32_t>& screen, const std::string& path)
{
    if (screen.size() != size_t(1280) * 800)
        return;
    lmBitmap shot;
    uint32_t* p = shot.Allocate(1280, 800);
    for (size_t i = 0; i < screen.size(); ++i)
        p[i] = 0xFF000000u | screen[i];
    shot.SavePng(path);
}

// The whole screen (0xRRGGBB, row by row), saved as a PNG at path too.
inline std::vector<uint32_t> Shot(X11& x, const std::string& path)
{
    const std::vector<uint32_t> screen = x.Grab(0, 0, 1280, 800);
    SaveShot(screen, path);
    return screen;
}

} // namespace twtest
