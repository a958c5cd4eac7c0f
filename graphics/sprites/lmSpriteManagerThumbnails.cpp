// Thumbnail slots: level thumbnails drawn into pages of the "editor" set so
// that they show through ordinary sprite pages.
#include "graphics/sprites/lmSpriteManager.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {
// Fields of a level file that thumbnail loading relies on.
const uint64_t kHeaderBytes = 48;
const unsigned kVersionOffset = 6;
const unsigned kPngLengthOffset = 44;
const unsigned kMinimumVersion = 44;
// The thumbnail's pixel (u, v) lands at (u - 192, v - 92) in sprite coordinates.
const int kImageOffsetX = 192;
const int kImageOffsetY = 92;
}

void lmSpriteManager::SetScreenshotSlotPng(const uint8_t* png, uint32_t size, uint32_t slot)
{
    if (slot >= kThumbnailSlots || !png || !editorSet)
        return;
    lmBitmap image;
    // An image that does not decode leaves `image` empty: the pages come out blank.
    image.LoadPngMemory(png, size);
    const lmSpriteThumbnailSlot& record = thumbnails[slot];
    lmBitmap page;
    for (uint32_t i = 0; i < record.count && i < lmSpriteThumbnailSlot::kEntries; ++i) {
        lmSpriteSetPage* target = editorSet->GetPage(record.pages[i]);
        if (!target)
            continue;
        if (!page.Allocate(lmSpriteSetPage::kPageSize, lmSpriteSetPage::kPageSize))
            return;
        page.Clear();
        const int left = record.pieces[i].x + kImageOffsetX, top = record.pieces[i].y + kImageOffsetY;
        const int side = int(lmSpriteSetPage::kPageSize);
        page.CopyRect(image, lmRectangle<int>(top, left, top + side, left + side), 0, 0);
        target->CopyFromBitmap(page);
        for (auto& entry : buffers)
            entry.second->ClearPage(record.pages[i], target, editorSet);
    }
}

void lmSpriteManager::LoadLevelScreenshotFile(const std::string& path, uint32_t slot)
{
    // Regular files only, checked before anything can block on a FIFO.
    FILE* file = LmOpenRegularFile(path);
    struct stat info;
    if (!file || fstat(fileno(file), &info) != 0) {
        if (file)
            std::fclose(file);
        lmDbg << "Load screenshot: Failed to open file " << path << "\n";
        return;
    }
    const uint64_t fileLength = uint64_t(info.st_size);
    unsigned char header[kHeaderBytes];
    bool usable = fileLength > kHeaderBytes && std::fread(header, 1, kHeaderBytes, file) == kHeaderBytes;
    uint32_t pngLength = 0;
    if (usable) {
        const unsigned version = header[kVersionOffset] | (unsigned(header[kVersionOffset + 1]) << 8);
        for (unsigned i = 0; i < 4; ++i)
            pngLength |= uint32_t(header[kPngLengthOffset + i]) << (8 * i);
        // In 64 bits: a length near the 32-bit limit must not wrap past the test.
        usable = version >= kMinimumVersion && uint64_t(pngLength) + kHeaderBytes < fileLength;
    }
    std::vector<uint8_t> png;
    if (usable) {
        png.resize(pngLength);
        usable = std::fread(png.data(), 1, png.size(), file) == png.size();
    }
    std::fclose(file);
    if (!usable) {
        lmDbg << "Unable to load screenshot from " << path << "\n";
        return;
    }
    SetScreenshotSlotPng(png.data(), pngLength, slot);
}
