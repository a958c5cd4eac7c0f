// Reading the sources of a build: animated sprites, tile sheets and the
// filth strips, cut into frames with their origins and trims.
#include "graphics/builder/lmSpriteBuilder.h"

#include "core/HackCout.h"
#include "graphics/builder/LmContentPath.h"

#include <cstdio>

namespace {

const char* const kSourceRoot = "content_src/sprites/";
// The set file stores frame counts in 16 bits and palette counts in 8.
const uint32_t kMaxFrames = 65535;
const uint32_t kMaxPalettes = 255;
const unsigned kTileFrames = 30;
const unsigned kFilthCell = 48;
const unsigned kFilthFrames = 7;

// Palette 0 has no suffix: a sprite "hero" reads hero0001.png, and palette 2 reads
// hero_2_0001.png.
std::string PaletteSuffix(uint32_t palette)
{
    return palette == 0 ? std::string() : "_" + std::to_string(palette) + "_";
}

// Pads to four digits, so 7 gives 0007; larger numbers simply grow, as 12345 does.
std::string FrameNumber(uint32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04u", n);
    return text;
}

// The source's path below content_src/sprites, or false (and one line)
// when the element's name or folder would lead out of it.
bool SourceStem(const lmSpriteSetAddElement& element, std::string& stem)
{
    // Folder and name are checked joined, so that neither part can lead out of the root by itself
    // or together with the other.
    const std::string relative = element.path + element.name;
    if (!LmIsContainedPath(relative)) {
        lmDbg << "Sprite source refused, it leaves content_src/sprites: " << element.name << "\n";
        return false;
    }
    stem = kSourceRoot + relative;
    return true;
}

// Cell (row, column) and origin of tile frame i at scale s.
void TileLayout(unsigned i, unsigned s, unsigned& row, unsigned& column, int& ox, int& oy)
{
    // The sheet is a grid of 5 rows by 6 columns. Frames 0 to 14 fill rows 1 to 3 from column 1,
    // so frame 7 is at row 2, column 3.
    if (i < 15) {
        row = 1 + i / 5;
        column = 1 + i % 5;
        ox = oy = 0;
    } else if (i < 25) {
        // Frames 15 to 19 lie in row 0 and 20 to 24 in row 4. At scale 2 the origin is (96, 48)
        // for the first of each strip and (0, 48) for the others.
        row = i < 20 ? 0 : 4;
        column = 1 + (i - 15) % 5;
        ox = (i == 15 || i == 20) ? int(48 * s) : 0;
        oy = int(24 * s);
    } else {
        // The last five frames run down column 0; at scale 2 their origin is (48, 0), but (48, 96)
        // for frame 25.
        row = i - 25;
        column = 0;
        ox = int(24 * s);
        oy = i == 25 ? int(48 * s) : 0;
    }
}

lmSpriteSetFrameElement CutFrame(const lmBitmap& sheet, int top, int left, unsigned w, unsigned h)
{
    lmSpriteSetFrameElement frame;
    if (frame.bitmap.Allocate(w, h)) {
        // Cleared first, so that a cell reaching past a small sheet stays blank there. If the
        // allocation fails, the frame comes back without artwork.
        frame.bitmap.Clear();
        frame.bitmap.CopyRect(sheet, lmRectangle<int>(top, left, top + int(h), left + int(w)), 0, 0);
    }
    return frame;
}

} // namespace

std::vector<lmSpriteSetFrameElement> lmSpriteBuilder::FindFrames(lmSpriteSetAddElement& element)
{
    std::vector<lmSpriteSetFrameElement> frames;
    std::string stem;
    if (!element.raw && !SourceStem(element, stem))
        return frames;
    // The unsuffixed files may be missing, but from palette 1 on the first palette without a frame
    // ends the search, so palette numbers must have no gap.
    for (uint32_t p = 0; p <= kMaxPalettes; ++p) {
        bool hadFirst = false;
        // Frame files are read until one fails to load: with 0001, 0002 and 0004 present, two
        // frames are found.
        for (uint32_t n = 1; frames.size() < kMaxFrames; ++n) {
            lmBitmap image;
            if (element.raw) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(element.rawData.data());
                if (image.LoadPngMemory(bytes, unsigned(element.rawData.size())) < 1)
                    break;
            } else if (image.LoadFile(stem + PaletteSuffix(p) + FrameNumber(n) + ".png") <= 0) {
                break;
            }
            hadFirst = true;
            lmSpriteSetFrameElement frame;
            frame.bitmap = std::move(image);
            frame.originX = element.x;
            frame.originY = element.y;
            frame.palette = p >= 1 ? p : 1;
            // The index runs on across palettes: with four frames in each, the second palette
            // starts at 4.
            frame.frameIndex = uint32_t(frames.size());
            frame.ComputeTrim();
            frames.push_back(std::move(frame));
            ++element.framesFound;
            // Unsuffixed files and palette 1 both count as palette 1, so this ends as the highest
            // palette number found.
            element.paletteCount = p >= 1 ? p : 1;
            if (element.raw)
                break;
        }
        if (element.raw || (p >= 1 && !hadFirst))
            break;
    }
    return frames;
}

std::vector<lmSpriteSetFrameElement> lmSpriteBuilder::FindTiles(lmSpriteSetAddElement& element, unsigned scale)
{
    std::vector<lmSpriteSetFrameElement> frames;
    std::string stem;
    if (!SourceStem(element, stem) || scale == 0)
        return frames;
    const unsigned cell = 48 * scale;
    // A palette adds a whole sheet of 30 frames or nothing, so the limit is tested before loading.
    for (uint32_t p = 0; p <= kMaxPalettes && frames.size() + kTileFrames <= kMaxFrames; ++p) {
        lmBitmap sheet;
        if (sheet.LoadFile(stem + PaletteSuffix(p) + FrameNumber(1) + ".png") <= 0) {
            // A missing unsuffixed sheet just moves on to palette 1; any later gap ends the
            // search.
            if (p == 0)
                continue;
            break;
        }
        element.paletteCount = p >= 1 ? p : 1;
        for (unsigned i = 0; i < kTileFrames; ++i) {
            unsigned row, column;
            int ox, oy;
            TileLayout(i, scale, row, column, ox, oy);
            lmSpriteSetFrameElement frame = CutFrame(sheet, int(row * cell), int(column * cell), cell, cell);
            frame.originX = ox;
            frame.originY = oy;
            frame.palette = p >= 1 ? p : 1;
            // Keeps each sheet on a multiple of 30, which BleedOffsets relies on to recognise the
            // strips.
            frame.frameIndex = uint32_t(frames.size());
            frame.ComputeTrim();
            frames.push_back(std::move(frame));
            ++element.framesFound;
        }
    }
    return frames;
}

// Reads one sheet without palette variants and cuts its top row into seven 48-pixel cells, 336
// pixels in all.
std::vector<lmSpriteSetFrameElement> lmSpriteBuilder::FindFilth(lmSpriteSetAddElement& element)
{
    std::vector<lmSpriteSetFrameElement> frames;
    std::string stem;
    lmBitmap sheet;
    if (!SourceStem(element, stem) || sheet.LoadFile(stem + FrameNumber(1) + ".png") <= 0)
        return frames;
    for (unsigned i = 0; i < kFilthFrames; ++i) {
        lmSpriteSetFrameElement frame = CutFrame(sheet, 0, int(kFilthCell * i), kFilthCell, kFilthCell);
        // The first cell has its origin at its right edge and so lies to the left of the drawing
        // position; the others start at it.
        frame.originX = i == 0 ? 48 : 0;
        frame.originY = 24;
        frame.palette = 0;
        frame.frameIndex = i;
        frame.ComputeTrim();
        frames.push_back(std::move(frame));
        ++element.framesFound;
    }
    return frames;
}

// Must run before GeneratePages, which clears the bitmaps; the result becomes the frame's blend
// flag.
void lmSpriteBuilder::FindSolidFrames(lmSpriteSetBuildElement& element)
{
    for (lmSpriteSetFrameElement& frame : element.frames)
        frame.hasAlpha = frame.bitmap.HasAlpha();
}

void lmSpriteBuilder::AppendBuildElement(lmSpriteSetAddElement& source, std::vector<lmSpriteSetFrameElement> frames,
                                         uint32_t frameCountOverride)
{
    // Made from the source after its frames were read, when the palette count is known. PackFrames
    // needs the frames moved in and their trims computed.
    lmSpriteSetBuildElement element(source);
    element.frameCountOverride = frameCountOverride;
    element.frames = std::move(frames);
    element.packExtent = PackFrames(element);
    FindSolidFrames(element);
    buildList.push_back(std::move(element));
}

// A source with no frames is still appended, so it keeps its place in the build list.
void lmSpriteBuilder::BuildSprite(lmSpriteSetAddElement& element)
{
    std::vector<lmSpriteSetFrameElement> frames = FindFrames(element);
    AppendBuildElement(element, std::move(frames), element.forcedFrameCount);
}

void lmSpriteBuilder::BuildTile(lmSpriteSetAddElement& element, unsigned scale)
{
    std::vector<lmSpriteSetFrameElement> frames = FindTiles(element, scale);
    AppendBuildElement(element, std::move(frames), 0);
}

void lmSpriteBuilder::BuildFilth(lmSpriteSetAddElement& element)
{
    std::vector<lmSpriteSetFrameElement> frames = FindFilth(element);
    AppendBuildElement(element, std::move(frames), 0);
}
