// Page-cache cost per sprite quad (hit and miss) and PNG decode time beside
// raw libpng on the same image.
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times two separate things. The page-cache benchmarks each build a CacheFixture, a sprite set of
// synthetic pages beside a sprite buffer, and pass a reused BenchQuad through AddGraphicPage; the
// number of pages against the buffer's cells decides whether the lookups hit or miss. The PNG
// benchmarks decode the same bytes from TestPng, once through lmBitmap and once through RawDecode,
// which pulls its input from memory by way of RawRead.
struct BenchQuad {
    uint32_t page = 0;
    float u = 0, v = 0;
    void AddUvOffset(const lmVector2& d) { u += d.x; v += d.y; }
    // Empty because this quad has no corners to pad, just a page and a texture offset.
    void PadForHalfSize() {}
};

// A set of `pages` distinct 102 x 102 pages and a 1024 x 1024 buffer (100 cells).
struct CacheFixture {
    lmSpriteManager manager{nullptr};
    lmSpriteSet* set = nullptr;
    lmSpriteBuffer* buffer = nullptr;
    explicit CacheFixture(unsigned pages)
    {
        manager.LoadSpriteSet("bench", false);
        set = manager.GetSpriteSet("bench");
        lmBitmap b;
        b.Allocate(102, 102);
        for (unsigned i = 0; i < pages; ++i) {
            // The XOR with i makes the pages differ: pixel 0 of page 3 is 3, of page 4 it is 4.
            for (unsigned p = 0; p < 102 * 102; ++p)
                b.GetData()[p] = (p * 2654435761u) ^ i;
            set->GetPages().emplace_back();
            set->GetPages().back().CopyFromBitmap(b);
        }
        manager.CreateSpriteBuffer("b", 1024, 1024);
        buffer = manager.GetSpriteBuffer("b");
        manager.UpdateSpriteBufferPriorities();
    }
};

void BM_PageCacheHit(benchmark::State& state)
{
    CacheFixture f(50);
    BenchQuad q;
    // Untimed warm-up: 50 pages fit in the 100 cells, so the timed loop finds each of them already
    // placed.
    for (unsigned p = 0; p < 50; ++p) {
        q.page = p;
        f.buffer->AddGraphicPage(&q, f.set);
    }
    unsigned page = 0;
    for (auto _ : state) {
        q.page = page;
        f.buffer->AddGraphicPage(&q, f.set);
        benchmark::DoNotOptimize(q.u);
        page = page + 1 == 50 ? 0 : page + 1;
    }
    state.SetLabel("per sprite quad");
}
BENCHMARK(BM_PageCacheHit);

// Every quad misses: 200 pages cycle through 100 cells, one frame step per 50 quads.
void BM_PageCacheMiss(benchmark::State& state)
{
    // A page comes round again after 199 others, four frame steps later.
    CacheFixture f(200);
    BenchQuad q;
    unsigned page = 0, inFrame = 0;
    for (auto _ : state) {
        q.page = page;
        f.buffer->AddGraphicPage(&q, f.set);
        benchmark::DoNotOptimize(q.u);
        page = page + 1 == 200 ? 0 : page + 1;
        if (++inFrame == 50) {
            // The frame step stays out of the figure. The 50 quads before it need 50 of the 100
            // cells, so no frame asks for more pages than the buffer holds.
            state.PauseTiming();
            f.manager.UpdateSpriteBufferPriorities();
            f.manager.UpdatePageBufferTextures();
            inFrame = 0;
            state.ResumeTiming();
        }
    }
    state.SetLabel("per sprite quad, includes page decompression");
}
BENCHMARK(BM_PageCacheMiss);

std::vector<unsigned char> TestPng()
{
    lmBitmap b;
    b.Allocate(382, 182);
    // The shift leaves 24 bits of colour, so alpha stays 0xFF: pixel (1, 0) is 0xFFDAD664.
    for (unsigned y = 0; y < 182; ++y)
        for (unsigned x = 0; x < 382; ++x)
            b.SetPixel(x, y, 0xFF000000u | (x * 613 + y * 97) * 2654435761u >> 8);
    unsigned char* data = nullptr;
    unsigned size = 0;
    // The buffer comes back owned by the caller, hence the copy and the free below.
    b.SavePngMemory(&data, &size);
    std::vector<unsigned char> out(data, data + size);
    std::free(data);
    return out;
}

void BM_PngDecodeBitmap(benchmark::State& state)
{
    const std::vector<unsigned char> png = TestPng();
    for (auto _ : state) {
        // A new bitmap each time, so its set-up and destruction are timed too.
        lmBitmap b;
        benchmark::DoNotOptimize(b.LoadPngMemory(png.data(), unsigned(png.size())));
    }
    state.SetLabel("382x182 RGBA");
}
BENCHMARK(BM_PngDecodeBitmap);

// A read cursor over borrowed bytes; pos never passes size, so size - pos cannot wrap.
struct RawSource {
    const unsigned char* data;
    size_t pos, size;
};

void RawRead(png_structp png, png_bytep out, png_size_t n)
{
    RawSource* s = static_cast<RawSource*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in RawDecode, so the copy is skipped.
    if (n > s->size - s->pos)
        png_error(png, "eof");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

// The same image through libpng alone: no signature check, no channel swap.
int RawDecode(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& pixels, std::vector<png_bytep>& rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    RawSource source = {bytes.data(), 0, bytes.size()};
    // Must be set before the first read, since libpng errors land here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_read_fn(png, &source, RawRead);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Rows are packed at four bytes a pixel: at width 382, row 1 starts at byte 1528.
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
}

void BM_PngDecodeRawLibpng(benchmark::State& state)
{
    const std::vector<unsigned char> png = TestPng();
    // RawDecode relies on these sizes matching TestPng's image; both buffers are reused across
    // iterations.
    std::vector<unsigned char> pixels(382 * 182 * 4);
    std::vector<png_bytep> rows(182);
    for (auto _ : state)
        benchmark::DoNotOptimize(RawDecode(png, pixels, rows));
    state.SetLabel("382x182 RGBA");
}
BENCHMARK(BM_PngDecodeRawLibpng);

} // namespace
