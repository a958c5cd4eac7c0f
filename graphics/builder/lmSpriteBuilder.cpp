/*
 * Sources are only recorded when queued; their files are read when Rebuild runs. Build compares
 * the stored set with the queue and calls Rebuild if needed. Rebuild unloads the set, turns each
 * queued element into a build element, then packs, pages, stores and writes, each step using what
 * the one before left in the build list and pages. UpdateSpriteSet does the storing: it makes
 * sprites from the build list, premultiplies the pages and hands both to the set. The set belongs
 * to the sprite manager, so the build entry points check that the manager still lives before they
 * touch it.
 */
#include "graphics/builder/lmSpriteBuilder.h"

#include "core/HackCout.h"
#include "core/LmUserDirectory.h"
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <algorithm>
#include <cstring>

namespace {

// Used in the debug sheet alone: the first colour fills it and rings the page cells, the second
// rings each frame.
const uint32_t kDebugColour = 0xFFFF595Bu;
const uint32_t kDebugOutline = 0xFF000000u;

// Copies text into a fixed sprite field; longer text is cut (and said so),
// since the set file stores at most the field's length.
void CopyField(char* field, size_t fieldSize, const std::string& text, const char* what)
{
    // One byte is kept for the closing zero, so a 32-byte field takes 31 characters; fieldSize
    // must be at least 1 or the subtraction wraps.
    const size_t length = std::min(text.size(), fieldSize - 1);
    if (text.size() > length)
        lmDbg << "Sprite " << what << " too long, cut to " << unsigned(fieldSize - 1) << " characters: " << text
              << "\n";
    // Zeroing the whole field ends the text and leaves no stray bytes behind it.
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), length);
}

// Bottom and right are exclusive, so the far edges are drawn at bottom - 1 and right - 1.
void Outline(lmBitmap& sheet, int top, int left, int bottom, int right, uint32_t colour)
{
    const int w = int(sheet.GetWidth()), h = int(sheet.GetHeight());
    auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            sheet.SetPixel(unsigned(x), unsigned(y), colour);
    };
    for (int x = left; x < right; ++x) {
        put(x, top);
        put(x, bottom - 1);
    }
    for (int y = top; y < bottom; ++y) {
        put(left, y);
        put(right - 1, y);
    }
}

// Multiplies x, y and z by w, the alpha. It must run once per page, since a second pass would
// darken translucent pixels again.
void Premultiply(lmBitmap& page)
{
    uint32_t* pixels = page.GetData();
    const size_t count = size_t(page.GetWidth()) * page.GetHeight();
    for (size_t i = 0; i < count; ++i) {
        lmVector4 v = lmColour(pixels[i]).ToVector4();
        v.x *= v.w;
        v.y *= v.w;
        v.z *= v.w;
        pixels[i] = v.ToColour();
    }
}

} // namespace

// With a null manager, or when the manager returns no set, spriteSet stays null: queueing still
// works, but Build and Rebuild return early.
lmSpriteBuilder::lmSpriteBuilder(const std::string& setName, lmSpriteManager* manager, bool load)
    : name(setName), spriteManager(manager)
{
    if (spriteManager) {
        spriteManager->LoadSpriteSet(name, load);
        spriteSet = spriteManager->GetSpriteSet(name);
    }
    if (!spriteSet)
        lmDbg << "Sprite builder has no sprite set \"" << name << "\"\n";
}

lmSpriteBuilder::~lmSpriteBuilder()
{
    ReleaseAllReferences();
}

// The prefix is copied into each element as it is queued, so a change affects later calls only. It
// is joined to the name without a separator, so a folder needs its trailing slash.
void lmSpriteBuilder::SetPath(const std::string& path)
{
    pathPrefix = path;
}

void lmSpriteBuilder::Queue(int x, int y, uint32_t kind, uint32_t forced, const std::string& elementName,
                            const std::string& elementPath, bool raw, const std::string& bytes)
{
    lmSpriteSetAddElement e;
    e.x = x;
    e.y = y;
    e.kind = kind;
    e.forcedFrameCount = forced;
    e.name = elementName;
    e.path = elementPath;
    e.raw = raw;
    e.rawData = bytes;
    addList.push_back(std::move(e));
}

void lmSpriteBuilder::Add(int x, int y, const std::string& spriteName)
{
    Queue(x, y, LM_SPRITE_ELEMENT_SPRITE, 0, spriteName, pathPrefix, false, std::string());
}

// The path stays empty, so the prefix does not apply; FindFrames decodes the bytes as a single
// frame.
void lmSpriteBuilder::AddRaw(int x, int y, const std::string& spriteName, const std::string& bytes)
{
    Queue(x, y, LM_SPRITE_ELEMENT_SPRITE, 0, spriteName, std::string(), true, bytes);
}

// A length of 0 forces nothing; otherwise UpdateSpriteSet makes exactly that many frames, whatever
// number was found.
void lmSpriteBuilder::AddForceLength(int x, int y, const std::string& spriteName, unsigned length)
{
    Queue(x, y, LM_SPRITE_ELEMENT_SPRITE, length, spriteName, pathPrefix, false, std::string());
}

void lmSpriteBuilder::AddTile(unsigned n)
{
    Queue(0, 0, LM_SPRITE_ELEMENT_TILE, 0, "tile" + std::to_string(n), pathPrefix + "tiles/", false, std::string());
}

void lmSpriteBuilder::AddFilth()
{
    Queue(0, 0, LM_SPRITE_ELEMENT_FILTH, 0, "filth", pathPrefix + "filth/", false, std::string());
    Queue(0, 0, LM_SPRITE_ELEMENT_FILTH, 0, "spikes", pathPrefix + "filth/", false, std::string());
}

// A null manager does not count as gone; callers catch that case through the null spriteSet.
bool lmSpriteBuilder::SpritesGone(const char* what) const
{
    if (!spriteManager || lmSpriteManager::IsLive(spriteManager))
        return false;
    lmDbg << "Sprite builder \"" << name << "\": the sprite manager is gone, " << what << " ignored\n";
    return true;
}

void lmSpriteBuilder::Build()
{
    // This comes first because spriteSet dies with the manager and must not be read after it.
    if (SpritesGone("build"))
        return;
    if (!spriteSet) {
        lmDbg << "Sprite builder has no sprite set \"" << name << "\"\n";
        return;
    }
    // With 12 queued and 10 stored the set is rebuilt. With 12 stored a file-backed set is kept,
    // even if the artwork changed; Rebuild picks that up.
    if (spriteSet->GetSpriteCount() < addList.size() || !spriteSet->IsFileBacked())
        Rebuild();
}

// The queue survives, as it is the input of the next build. pageBase is read from the set, which
// is why Rebuild unloads first.
void lmSpriteBuilder::ResetBuildState()
{
    buildList.clear();
    pages.clear();
    sheetExtent = lmRectangle<int>();
    pageCount = 0;
    pageBase = spriteSet ? spriteSet->GetPageCount() : 0;
}

void lmSpriteBuilder::Rebuild()
{
    if (!spriteSet || SpritesGone("rebuild"))
        return;
    spriteSet->Unload();
    // Every rebuild starts from the queued sources alone: what an earlier
    // rebuild read, packed and paged is gone with the set it made.
    ResetBuildState();
    for (lmSpriteSetAddElement& element : addList) {
        // The Find methods add to framesFound, so it must start at zero; a source that yields no
        // frames keeps a palette count of 1.
        element.framesFound = 0;
        element.paletteCount = 1;
        switch (element.kind) {
        case LM_SPRITE_ELEMENT_TILE:
            BuildTile(element, 2);
            break;
        case LM_SPRITE_ELEMENT_SPRITE:
            BuildSprite(element);
            break;
        case LM_SPRITE_ELEMENT_FILTH:
            BuildFilth(element);
            break;
        default:
            break;
        }
    }
    // The order is fixed: paging needs the placements from packing, and the sprites need the
    // pieces from paging.
    PackSprites();
    GeneratePages();
    UpdateSpriteSet();
    spriteSet->WriteFile();
}

void lmSpriteBuilder::UpdateSpriteSet()
{
    if (!spriteSet)
        return;
    for (lmSpriteSetBuildElement& element : buildList) {
        const uint32_t n = uint32_t(element.frames.size());
        // A forced count wins over the number found. A source without frames and without a forced
        // count still becomes a sprite, with no frames.
        const uint32_t frameCount = element.frameCountOverride ? element.frameCountOverride : n;
        lmSprite* sprite = new lmSprite(frameCount, element.pieceCount);
        CopyField(sprite->name, sizeof(sprite->name), element.name, "name");
        CopyField(sprite->sourcePath, sizeof(sprite->sourcePath), element.path, "path");
        sprite->reservedA = 0;
        sprite->reservedB = 0;
        sprite->paletteCount = uint8_t(std::max<uint32_t>(1, std::min<uint32_t>(element.paletteCount, 255)));

        uint32_t running = 0;
        for (const lmSpriteSetFrameElement& f : element.frames) {
            const uint32_t count = uint32_t(f.pieces.size());
            if (frameCount > 0) {
                lmSpriteFrame frame;
                frame.frameNumber = f.frameIndex;
                // Rectangles take top, left, bottom, right. Bounds are relative to the origin: a
                // trim.left of 10 with an originX of 24 gives -14.
                frame.bounds = lmRectangle<short>(short(f.trim.top - f.originY), short(f.trim.left - f.originX),
                                                  short(f.trim.bottom - f.originY), short(f.trim.right - f.originX));
                frame.virtualRect = lmRectangle<short>(short(f.sheetRect.top), short(f.sheetRect.left),
                                                       short(f.sheetRect.bottom), short(f.sheetRect.right));
                frame.pieceCount = count;
                // All frames of a sprite share one piece array: frames with 2, 1 and 3 pieces
                // start at 0, 2 and 3.
                frame.firstPiece = running;
                frame.blend = f.hasAlpha ? 1u : 0u;
                // With 5 frames found and 3 forced, frames 2, 3 and 4 are all set at slot 2, in
                // that order.
                sprite->SetFrame(&frame, std::min(f.frameIndex, frameCount - 1));
            }
            // The piece array was sized from these same pieces; the bound only
            // guards against a piece count changed behind our back.
            const size_t start = std::min<size_t>(running, sprite->pieces.size());
            const size_t copied = std::min<size_t>(count, sprite->pieces.size() - start);
            std::copy_n(f.pieces.begin(), copied, sprite->pieces.begin() + std::ptrdiff_t(start));
            running += count;
        }
        // With 3 frames found and 5 forced, slots 3 and 4 copy frame 2 and point at the same
        // pieces; only the frame number differs.
        for (uint32_t i = n; i < frameCount; ++i) {
            lmSpriteFrame frame;
            if (n > 0)
                frame = sprite->frames[std::min(n - 1, frameCount - 1)];
            frame.frameNumber = i;
            sprite->SetFrame(&frame, i);
        }
        // The set owns the sprite once it accepts it; a refused one is still ours to delete.
        if (!spriteSet->AppendSprite(sprite))
            delete sprite;
    }

    pageCount = uint32_t(pages.size());
    bool debugSheet = false;
    int maxColumn = 0, maxRow = 0;
    for (const lmSpriteSetPage& page : pages) {
        maxColumn = std::max(maxColumn, int(page.x));
        maxRow = std::max(maxRow, int(page.y));
    }
    lmBitmap sheet;
    // The debug sheet needs at least two page columns and two rows. If it can't be allocated, the
    // build goes on without it.
    if (name != "script" && !pages.empty() && maxColumn >= 1 && maxRow >= 1) {
        debugSheet = sheet.Allocate(unsigned(pageContentSize * (maxColumn + 1)),
                                    unsigned(pageContentSize * (maxRow + 1))) != nullptr;
        if (debugSheet)
            sheet.Fill(kDebugColour);
    }
    lmBitmap bitmap;
    for (lmSpriteSetPage& page : pages) {
        page.CopyToBitmap(bitmap);
        if (debugSheet) {
            const int cx = int(page.x) * pageContentSize, cy = int(page.y) * pageContentSize;
            // Skips the one-pixel border, so page (2, 1) fills the 100 x 100 area at (200, 100).
            // Copying before Premultiply keeps the unmultiplied colours in the PNG.
            sheet.CopyRect(bitmap, lmRectangle<int>(1, 1, 1 + pageContentSize, 1 + pageContentSize), cx, cy);
            Outline(sheet, cy, cx, cy + pageContentSize, cx + pageContentSize, kDebugColour);
        }
        Premultiply(bitmap);
        page.CopyFromBitmap(bitmap);
        // Pieces already name pages as pageBase plus their position here, so pages must be
        // appended in this order with none added in between.
        spriteSet->GetPages().push_back(page);
    }
    if (debugSheet) {
        for (const lmSpriteSetBuildElement& element : buildList)
            for (const lmSpriteSetFrameElement& f : element.frames)
                Outline(sheet, f.sheetRect.top, f.sheetRect.left, f.sheetRect.bottom, f.sheetRect.right, kDebugOutline);
        // The set name becomes part of a file path, so a name that fails this check gets no debug
        // PNG.
        if (lmSpriteSet::IsSafeName(name)) {
            LmCreatePath("content_src");
            LmCreatePath("content_src/sprites_debug");
            sheet.SavePng("content_src/sprites_debug/" + name + ".png");
        }
    }
}
