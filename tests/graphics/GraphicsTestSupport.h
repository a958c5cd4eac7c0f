#pragma once
// Helpers for the graphics tests: reading what the debug stream logged, PNG
// bytes in any format straight from libpng, and a recording texture that
// stands in for the GL upload seam.
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteFrame.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "graphics/sprites/lmSpriteBufferTexture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestEnvironment.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace twtest {

inline void PngAppend(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), n);
}

// Encodes raw rows (already in the PNG's own byte layout) with libpng itself.
inline std::string EncodeRawPng(unsigned width, unsigned height, int bitDepth, int colourType,
                                const std::vector<uint8_t>& rowBytes)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, PngAppend, nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    const size_t stride = rowBytes.size() / height;
    for (unsigned y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rowBytes.data() + y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A width x height RGBA PNG whose pixel (x, y) has the given word colour.
template <class F>
std::string MakeRgbaPng(unsigned width, unsigned height, F colourAt)
{
    std::vector<uint8_t> rows;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const uint32_t c = colourAt(x, y);
            rows.insert(rows.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        }
    return EncodeRawPng(width, height, 8, PNG_COLOR_TYPE_RGBA, rows);
}

// The GL seam recorded: allocations and uploads, with the uploaded pixels.
struct UploadLog {
    struct Upload {
        unsigned x, y, width, height;
        uint32_t firstPixel;
    };
    std::vector<unsigned> allocations;
    std::vector<Upload> uploads;
};

class RecordingTexture : public lmSpriteBufferTexture {
public:
    explicit RecordingTexture(std::shared_ptr<UploadLog> log) : log(std::move(log)) {}
    lmTexture* GetTexture() override { return reinterpret_cast<lmTexture*>(this); }
    void Allocate(unsigned scale) override { log->allocations.push_back(scale); }
    void UpdateRect(unsigned x, unsigned y, const lmBitmap& bitmap) override
    {
        log->uploads.push_back({x, y, bitmap.GetWidth(), bitmap.GetHeight(),
                                bitmap.GetData() ? bitmap.GetData()[0] : 0u});
    }

private:
    std::shared_ptr<UploadLog> log;
};

inline lmSpriteBufferTextureFactory RecordingFactory(std::shared_ptr<UploadLog> log)
{
    return [log](unsigned, unsigned) { return std::unique_ptr<lmSpriteBufferTexture>(new RecordingTexture(log)); };
}

// A sprite of that name with room for its frames and pieces, for a set to take.
inline lmSprite* Named(const char* name, uint32_t frames = 1, uint32_t pieces = 1)
{
    lmSprite* s = new lmSprite(frames, pieces);
    std::strncpy(s->name, name, 31);
    return s;
}

// An "editor" set whose "dummy_icon" has 16 frames of 8 pieces on pages 0..7
// (slot i's piece j at offset (100 j, 0)), plus a cropped 17th entry.
inline lmSpriteSet* MakeEditor(lmSpriteManager& m)
{
    m.LoadSpriteSet("editor", false);
    lmSpriteSet* editor = m.GetSpriteSet("editor");
    lmSprite* icon = Named("dummy_icon", 16, 16 * 8 - 3);
    for (uint32_t f = 0; f < 16; ++f) {
        lmSpriteFrame frame;
        frame.firstPiece = f * 8;
        frame.pieceCount = 8;
        icon->SetFrame(&frame, f);
    }
    for (uint32_t p = 0; p < icon->GetPieceCount(); ++p) {
        icon->pieces[p].page = uint16_t(p % 8);
        icon->pieces[p].x = int16_t(100 * (p % 8) - 192);
        icon->pieces[p].y = -92;
    }
    editor->AppendSprite(icon);
    editor->GetPages().resize(8);
    return editor;
}

} // namespace twtest
