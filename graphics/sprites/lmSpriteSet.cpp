/*
 * Reads a sprite set from one binary file into sprites and compressed pages, and writes it back in
 * the same layout. The constructor runs LoadSpriteSet, which reads the file into memory and passes
 * it to ParseSpriteSet; only after the whole of it has parsed are sprites registered with the
 * manager and listed here. WriteFile goes the other way, running WriteFileBinary once to measure
 * and once to write. The reading and writing functions must agree field by field, so a layout
 * change touches both and needs a new kFileVersion. The set owns its sprites, except the manager's
 * error sprite.
 */
#include "graphics/sprites/lmSpriteSet.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/LmStrings.h"
#include "core/LmUserDirectory.h"
#include "core/lmBinaryObject.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sprite-set files beyond this size are refused as damaged rather than read.
const uint64_t kMaxFileSize = uint64_t(1) << 30;

// Little-endian fields from [pos, end); a read past `end` fails and sticks.
struct lmSetReader {
    const unsigned char* data;
    uint64_t pos;
    uint64_t end;
    bool ok;

    // pos never passes end, so end - pos can't wrap. Comparing n with what is left, instead of
    // adding it to pos, holds for huge n too.
    bool Has(uint64_t n) const { return ok && n <= end - pos; }
    // Takes up to 8 bytes, lowest first: 34 12 reads as 0x1234. On failure it returns 0 and leaves
    // pos alone, so callers can read several fields and test ok once.
    uint64_t Unsigned(unsigned bytes)
    {
        if (!Has(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= uint64_t(data[pos + i]) << (8 * i);
        pos += bytes;
        return v;
    }
    int16_t Signed16() { return int16_t(uint16_t(Unsigned(2))); }
    // Points into the caller's data without copying, so the result is good only while that buffer
    // lives.
    const unsigned char* Bytes(uint64_t n)
    {
        if (!Has(n)) {
            ok = false;
            return nullptr;
        }
        const unsigned char* p = data + pos;
        pos += n;
        return p;
    }
};

// Keeps the low bytes of value, at most 8, and drops the rest. A widened -2 written in 2 bytes
// becomes FE FF, which Signed16 turns back into -2.
void WriteField(lmBinaryObject& stream, uint64_t value, unsigned bytes)
{
    unsigned char le[8];
    for (unsigned i = 0; i < bytes; ++i)
        le[i] = static_cast<unsigned char>(value >> (8 * i));
    stream.WriteBits(le, bytes * 8);
}

lmRectangle<short> ReadRect(lmSetReader& in)
{
    lmRectangle<short> r;
    r.top = in.Signed16();
    r.left = in.Signed16();
    r.bottom = in.Signed16();
    r.right = in.Signed16();
    return r;
}

void WriteRect(lmBinaryObject& out, const lmRectangle<short>& r)
{
    WriteField(out, uint16_t(r.top), 2);
    WriteField(out, uint16_t(r.left), 2);
    WriteField(out, uint16_t(r.bottom), 2);
    WriteField(out, uint16_t(r.right), 2);
}

// One sprite record; null when the record is damaged.
std::unique_ptr<lmSprite> ReadSprite(lmSetReader& in)
{
    const uint64_t nameLength = in.Unsigned(1);
    const unsigned char* name = in.Bytes(nameLength);
    const uint64_t pathLength = in.Unsigned(1);
    const unsigned char* path = in.Bytes(pathLength);
    const uint64_t userSize = in.Unsigned(4);
    const unsigned char* user = in.Bytes(userSize);
    const uint32_t frameCount = uint32_t(in.Unsigned(2));
    const uint32_t pieceCount = uint32_t(in.Unsigned(2));
    const int16_t reservedA = in.Signed16();
    const int16_t reservedB = in.Signed16();
    const uint16_t reservedC = uint16_t(in.Unsigned(2));
    const uint8_t paletteCount = uint8_t(in.Unsigned(1));
    // A frame takes 2 + 2 + 8 + 8 + 4 + 2 + 1 = 27 bytes and a piece 2 + 4 + 2 + 2 = 10, so 2
    // frames and 3 pieces need 84. Testing this before the sprite is made stops damaged counts
    // from causing large allocations.
    if (!in.ok || nameLength > 31 || pathLength > 47 || paletteCount == 0 ||
        !in.Has(uint64_t(frameCount) * 27 + uint64_t(pieceCount) * 10))
        return nullptr;

    std::unique_ptr<lmSprite> sprite(new lmSprite(frameCount, pieceCount));
    std::memcpy(sprite->name, name, nameLength);
    std::memcpy(sprite->sourcePath, path, pathLength);
    sprite->reservedA = reservedA;
    sprite->reservedB = reservedB;
    sprite->reservedC = reservedC;
    sprite->paletteCount = paletteCount;
    for (uint32_t f = 0; f < frameCount; ++f) {
        lmSpriteFrame& frame = sprite->frames[f];
        frame.frameNumber = uint32_t(in.Unsigned(2));
        in.Unsigned(2);
        frame.bounds = ReadRect(in);
        frame.virtualRect = ReadRect(in);
        frame.firstPiece = uint32_t(in.Unsigned(4));
        frame.pieceCount = uint32_t(in.Unsigned(2));
        frame.blend = uint32_t(in.Unsigned(1));
        // Drawing walks a frame's pieces unchecked, so they must exist.
        if (uint64_t(frame.firstPiece) + frame.pieceCount > pieceCount)
            return nullptr;
    }
    for (uint32_t s = 0; s < pieceCount; ++s) {
        lmSpriteSub& piece = sprite->pieces[s];
        piece.page = uint16_t(in.Unsigned(2));
        piece.top = uint8_t(in.Unsigned(1));
        piece.left = uint8_t(in.Unsigned(1));
        piece.bottom = uint8_t(in.Unsigned(1));
        piece.right = uint8_t(in.Unsigned(1));
        piece.x = in.Signed16();
        piece.y = in.Signed16();
    }
    if (!in.ok)
        return nullptr;
    if (userSize) {
        // user points into the file buffer, which is gone once loading ends, so the sprite gets
        // its own copy.
        void* block = std::malloc(size_t(userSize));
        if (!block)
            return nullptr;
        std::memcpy(block, user, size_t(userSize));
        sprite->SetUserData(block, uint32_t(userSize));
    }
    return sprite;
}

} // namespace

// The load result isn't kept: a set whose file is missing or damaged is still a usable empty set.
// The loader calls the manager, which must already be able to take sprites.
lmSpriteSet::lmSpriteSet(uint32_t setIndex, const std::string& setName, bool backed, lmSpriteManager* owner)
    : fileBacked(backed), index(setIndex), name(setName), manager(owner)
{
    LoadSpriteSet();
}

lmSpriteSet::~lmSpriteSet()
{
    DestroySprites();
}

// The name becomes part of a file path, so a slash or ".." could lead elsewhere, and a NUL would
// cut the path short at c_str(). The test is broad: "a..b" is refused too.
bool lmSpriteSet::IsSafeName(const std::string& setName)
{
    return !setName.empty() && setName.find('/') == std::string::npos &&
           setName.find('\0') == std::string::npos && setName.find("..") == std::string::npos;
}

// Returns 1 when loaded, 0 when the set has no file behind it and -1 on failure.
int32_t lmSpriteSet::LoadSpriteSet()
{
    if (!fileBacked)
        return 0;
    if (!IsSafeName(name)) {
        lmDbg << "Could not open sprite set " << LmPrintable(name) << " (invalid name)\n";
        return -1;
    }
    FILE* file = std::fopen(GetFilePath().c_str(), "rb");
    struct stat info;
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (file)
            std::fclose(file);
        lmDbg << "Could not open sprite set " << name << "\n";
        return -1;
    }
    if (uint64_t(info.st_size) > kMaxFileSize) {
        std::fclose(file);
        lmDbg << "Sprite set \"" << name << "\" is damaged and was not loaded\n";
        return -1;
    }
    std::vector<unsigned char> bytes(size_t(info.st_size));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!read) {
        lmDbg << "Could not open sprite set " << name << "\n";
        return -1;
    }
    return ParseSpriteSet(bytes.data(), bytes.size());
}

// data is borrowed for the call. A result of -1 leaves sprites and pages untouched, and a file of
// another version is refused, not converted.
int32_t lmSpriteSet::ParseSpriteSet(const unsigned char* data, uint64_t length)
{
    if (!data || length < 6 || std::memcmp(data, "TW_SPR", 6) != 0) {
        lmDbg << "Could not open sprite set " << name << "\n";
        return -1;
    }
    lmSetReader header = {data, 6, length, true};
    const uint64_t version = header.Unsigned(2);
    if (header.ok && version != kFileVersion) {
        lmDbg << "Sprite set \"" << name << "\" file format out of date, rebuilding...\n";
        return -1;
    }
    const uint64_t spriteCount = header.Unsigned(2);
    const uint64_t pageCount = header.Unsigned(2);
    // Skips the three two-byte fields that WriteFile sets to 100, 1 and 0.
    header.Unsigned(6);
    const uint64_t spriteLength = header.Unsigned(4);
    const uint64_t pageLength = header.Unsigned(4);
    // The sum is taken in 64 bits, so two lengths near the 32-bit limit can't wrap. Bytes after
    // the page block are tolerated.
    bool ok = header.ok && kHeaderSize + spriteLength + pageLength <= length;

    // Everything is read into locals first, so a damaged file leaves the set as it was.
    std::vector<std::unique_ptr<lmSprite>> loaded;
    // Each block gets a reader that ends where the block does, so a bad sprite record can't run on
    // into the pages. A failed header starts both readers with ok false.
    lmSetReader spritesIn = {data, kHeaderSize, kHeaderSize + spriteLength, ok};
    for (uint64_t i = 0; ok && i < spriteCount; ++i) {
        std::unique_ptr<lmSprite> sprite = ReadSprite(spritesIn);
        ok = sprite != nullptr;
        loaded.push_back(std::move(sprite));
    }
    std::vector<lmSpriteSetPage> loadedPages;
    lmSetReader pagesIn = {data, kHeaderSize + spriteLength, kHeaderSize + spriteLength + pageLength, ok};
    for (uint64_t i = 0; ok && i < pageCount; ++i) {
        lmSpriteSetPage page;
        page.x = uint32_t(pagesIn.Unsigned(1));
        page.y = uint32_t(pagesIn.Unsigned(1));
        const uint64_t n = pagesIn.Unsigned(4);
        const unsigned char* bytes = pagesIn.Bytes(n);
        ok = pagesIn.ok;
        if (ok)
            page.compressed.assign(bytes, bytes + n);
        loadedPages.push_back(std::move(page));
    }
    if (!ok) {
        lmDbg << "Sprite set \"" << name << "\" is damaged and was not loaded\n";
        return -1;
    }
    // Tested before the first append so the set comes in whole or not at all. With 3 ids free and
    // 4 sprites read, nothing is registered.
    if (manager && manager->GetFreeSpriteIdCount() < loaded.size()) {
        lmDbg << "Sprite table full: sprite set \"" << name << "\" was not loaded\n";
        return -1;
    }
    for (std::unique_ptr<lmSprite>& sprite : loaded) {
        // Ownership moves only once the sprite is listed; a refused one is still deleted by its
        // unique_ptr.
        if (AppendSprite(sprite.get()))
            sprite.release();
    }
    pages.swap(loadedPages);
    return 1;
}

bool lmSpriteSet::AppendSprite(lmSprite* sprite)
{
    if (manager && !manager->AddSprite(sprite))
        return false;
    sprite->spriteSet = this;
    sprites.push_back(sprite);
    // The map holds position plus one, so the third sprite is filed as 3 and 0 means no sprite. A
    // repeated name points to the later sprite; the earlier one stays reachable by position.
    nameMap[sprite->name] = uint32_t(sprites.size());
    return true;
}

// Skips the manager's table and the name map: the sprite already has id 0, and the manager remains
// its owner.
void lmSpriteSet::AppendErrorSprite(lmSprite* sprite)
{
    sprite->spriteSet = this;
    sprites.push_back(sprite);
}

// Called twice by WriteFile, so it must produce the same bytes each time. Sprites and pages go to
// separate streams because the header stores a length for each block.
int32_t lmSpriteSet::WriteFileBinary(lmBinaryObject& out, lmBinaryObject& pageOut) const
{
    for (const lmSprite* sprite : sprites) {
        const size_t nameLength = strnlen(sprite->name, sizeof(sprite->name) - 1);
        const size_t pathLength = strnlen(sprite->sourcePath, sizeof(sprite->sourcePath) - 1);
        WriteField(out, nameLength, 1);
        out.WriteBits(sprite->name, unsigned(nameLength * 8));
        WriteField(out, pathLength, 1);
        out.WriteBits(sprite->sourcePath, unsigned(pathLength * 8));
        WriteField(out, sprite->userDataSize, 4);
        if (sprite->userData && sprite->userDataSize)
            out.WriteBits(sprite->userData, sprite->userDataSize * 8);
        WriteField(out, sprite->GetFrameCount(), 2);
        WriteField(out, sprite->GetPieceCount(), 2);
        WriteField(out, uint32_t(sprite->reservedA), 2);
        WriteField(out, uint32_t(sprite->reservedB), 2);
        WriteField(out, sprite->reservedC, 2);
        WriteField(out, sprite->paletteCount, 1);
        for (const lmSpriteFrame& frame : sprite->frames) {
            WriteField(out, frame.frameNumber, 2);
            WriteField(out, 0, 2);
            WriteRect(out, frame.bounds);
            WriteRect(out, frame.virtualRect);
            WriteField(out, frame.firstPiece, 4);
            WriteField(out, frame.pieceCount, 2);
            WriteField(out, frame.blend, 1);
        }
        for (const lmSpriteSub& piece : sprite->pieces) {
            WriteField(out, piece.page, 2);
            WriteField(out, piece.top, 1);
            WriteField(out, piece.left, 1);
            WriteField(out, piece.bottom, 1);
            WriteField(out, piece.right, 1);
            WriteField(out, uint16_t(piece.x), 2);
            WriteField(out, uint16_t(piece.y), 2);
        }
    }
    for (const lmSpriteSetPage& page : pages) {
        WriteField(pageOut, page.x, 1);
        WriteField(pageOut, page.y, 1);
        WriteField(pageOut, page.compressed.size(), 4);
        if (!page.compressed.empty())
            pageOut.WriteBits(page.compressed.data(), unsigned(page.compressed.size() * 8));
    }
    return 1;
}

int32_t lmSpriteSet::WriteFile()
{
    if (!fileBacked)
        return 0;
    lmBinaryObject spriteStream, pageStream;
    spriteStream.BeginDryRun();
    pageStream.BeginDryRun();
    WriteFileBinary(spriteStream, pageStream);
    const unsigned spriteLength = spriteStream.GetByteCount(), pageLength = pageStream.GetByteCount();
    // Without at least one sprite and one page it stops here, before any file is touched.
    if (spriteLength == 0 || pageLength == 0)
        return 0;
    if (!IsSafeName(name)) {
        lmDbg << "Error writing sprite set: " << LmPrintable(name) << " (invalid name)\n";
        return -1;
    }
    spriteStream.Initialise(spriteLength);
    pageStream.Initialise(pageLength);
    WriteFileBinary(spriteStream, pageStream);

    lmBinaryObject header(kHeaderSize);
    header.WriteBits("TW_SPR", 48);
    WriteField(header, kFileVersion, 2);
    WriteField(header, sprites.size(), 2);
    WriteField(header, pages.size(), 2);
    WriteField(header, 100, 2);
    WriteField(header, 1, 2);
    WriteField(header, 0, 2);
    WriteField(header, spriteLength, 4);
    WriteField(header, pageLength, 4);

    std::vector<unsigned char> file(header.GetData(), header.GetData() + kHeaderSize);
    file.insert(file.end(), spriteStream.GetData(), spriteStream.GetData() + spriteLength);
    file.insert(file.end(), pageStream.GetData(), pageStream.GetData() + pageLength);

    LmCreatePath("content");
    LmCreatePath("content/sprites");
    if (!LmWriteFileReplacing(GetFilePath(), file.data(), file.size())) {
        lmDbg << "Error writing sprite set: " << name << "\n";
        return -1;
    }
    return 1;
}

lmSprite* lmSpriteSet::GetSpriteByName(const std::string& spriteName) const
{
    auto it = nameMap.find(spriteName);
    if (it == nameMap.end() || it->second == 0 || it->second > sprites.size())
        return nullptr;
    return sprites[it->second - 1];
}

uint32_t lmSpriteSet::GetTileCount() const
{
    uint32_t count = 0;
    // Counts by prefix and case: "tile" and "tiles2" count, "Tile" doesn't.
    for (const lmSprite* sprite : sprites)
        count += std::strncmp(sprite->name, "tile", 4) == 0 ? 1 : 0;
    return count;
}

// Gives the highest row and column in use, both counted from 0. No pages and a single page at (0,
// 0) therefore give the same result.
lmRectangle<int> lmSpriteSet::GetPageBounds() const
{
    int maxRow = 0, maxColumn = 0;
    for (const lmSpriteSetPage& page : pages) {
        maxRow = std::max(maxRow, int(page.y));
        maxColumn = std::max(maxColumn, int(page.x));
    }
    return lmRectangle<int>(0, 0, maxRow, maxColumn);
}

// Expects the manager to be alive still. Names are left in nameMap, but GetSpriteByName's range
// test turns them into null once the list is empty.
void lmSpriteSet::DestroySprites()
{
    lmSprite* errorSprite = manager ? manager->GetErrorSprite() : nullptr;
    for (lmSprite* sprite : sprites) {
        // The error sprite belongs to the manager even while listed here.
        if (sprite == errorSprite)
            continue;
        if (manager)
            manager->RemoveSprite(sprite);
        delete sprite;
    }
    sprites.clear();
}

// Empties the set but keeps its name and index, so pointers to the set stay good. Pointers to its
// sprites don't.
void lmSpriteSet::Unload()
{
    DestroySprites();
    nameMap.clear();
    pages.clear();
    virtualX = 0;
    virtualY = 0;
    if (manager)
        manager->UnloadSpriteSetFromBuffers(this);
}
