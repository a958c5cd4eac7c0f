// Level storage against raw zlib on the same bytes, side by side in one run:
//   - loading a level of 64 regions (8 x 8; every segment has ground on the
//     collision layer and decoration on another) from its file image, and
//     inflating the same region blobs with uncompress;
//   - writing that level, and compress2 over the same region data;
//   - a checkpoint after 10,000 tile changes in the 8 x 8 window of loaded
//     segments, and compress2 over the diff data it stores;
//   - returning to that checkpoint with the update that streams the window
//     back in.
// Throughput counters count the same bytes on both sides of each pair; loads
// count the file's bytes and, apart, the level's (inflated region) bytes.
#include "core/lmImmutableRefBuffer.h"
#include "core/lmLittleEndian.h"
#include "graphics/lmCamera.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds one synthetic level on first use and times engine operations on it beside zlib calls on
// byte arrays captured from the same level. TheLevel makes the scene, its file image and the
// per-region arrays; ThePlayedLevel takes over that same scene, changes tiles and captures the
// diff data. The scene is shared, mutable state: the load and save benchmarks replace its regions,
// while the checkpoint benchmarks rely on the window, tiles and checkpoint that ThePlayedLevel
// leaves behind. A benchmark that touches the scene must therefore set up the state it needs
// before its timed loop.
constexpr int kRegionsPerSide = 8;
constexpr int kSegments = kRegionsPerSide * 16;
constexpr int kWindow = 8;
constexpr int kChangedTiles = 10000;

using lmLittleEndian::U32;

// Derives every property from position and salt, so the level is varied but identical on each run.
// The modulo keeps values in range however large the salt: lookup 0 to 20, sprite set 1 to 4,
// sprite tile 1 to 50. For x=2, y=8, salt=5 these are 19, 4 and 24, and the top edge is 9 because
// y is 8.
lmSceneTileData Ground(int x, int y, int salt)
{
    lmSceneTileData t;
    t.SetSolid(true);
    t.SetLookupIndex(short((x * 3 + y + salt) % 21));
    t.SetSpriteSet(uint8_t(1 + (x + salt) % 4));
    t.SetSpriteTile(uint8_t(1 + (x * 7 + y * 13 + salt) % 50));
    t.SetEdge(lmSceneTileData::kTop, y == 8 ? 9 : 0);
    return t;
}

struct Level {
    lmScene* scene = nullptr;
    std::vector<uint8_t> file;
    // Each region blob as the file holds it, and each region's data.
    std::vector<std::vector<uint8_t>> packed;
    // Parallel to packed: raw[i] is the inflated form of packed[i], so the zlib benchmarks can
    // size buffers from one and read the other by the same index.
    std::vector<std::vector<uint8_t>> raw;
    uint64_t rawBytes = 0;
};

// The level, written once in a scratch folder, and a scene on it.
Level& TheLevel()
{
    // A static initialised by a lambda runs once. Google Benchmark may call a benchmark function
    // several times while choosing its iteration count, and those calls must not rebuild the
    // level.
    static Level level = [] {
        Level l;
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
            std::abort();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tw-level-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        l.scene = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "bench", nullptr);
        lmSceneRegionManager* manager = l.scene->GetStreaming()->GetRegionManager();
        // Covers 128 x 128 segments, 16 x 16 to a region. Each gets 8 full rows of 16 tiles on
        // layer 19 and 6 tiles (x = 0, 3, ... 15) on layer 10.
        for (int sy = 0; sy < kSegments; ++sy) {
            for (int sx = 0; sx < kSegments; ++sx) {
                lmSceneSegment s(l.scene, sx, sy, 16, 20);
                for (int y = 8; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        s.SetTileLocal(x, y, 19, Ground(x, y, sx + sy));
                for (int x = 0; x < 16; x += 3)
                    s.SetTileLocal(x, 4, 10, Ground(x, 4, sx * sy));
                // The two bytes are the segment's place inside its region, while the last two
                // arguments are its place in the level: sx = 37 is column 5 of region column 2.
                manager->UpdateSegment(s.SaveToBinary(uint8_t(sx % 16), uint8_t(sy % 16), nullptr, 0), sx, sy);
            }
        }
        uint32_t size = 0;
        uint8_t* data = manager->SaveToBinary(&size, false, nullptr);
        l.file.assign(data, data + size);
        // The caller owns the buffer SaveToBinary returns and releases it with free, so the image
        // is copied into the vector first.
        std::free(data);
        for (const auto& entry : manager->Regions()) {
            uint8_t* blob = entry.second->GetCompressedBinary();
            if (!blob)
                continue;
            // The blob's first word is its total size, header included; the word at offset 4 is
            // the inflated size. The zlib stream starts after s_headerSize bytes, hence the
            // subtraction when inflating.
            l.packed.emplace_back(blob, blob + U32(blob));
            std::vector<uint8_t> out(U32(blob + 4));
            uLongf produced = uLongf(out.size());
            const uint32_t head = lmSceneRegion::s_headerSize;
            uncompress(out.data(), &produced, blob + head, U32(blob) - head);
            l.rawBytes += out.size();
            l.raw.push_back(std::move(out));
            std::free(blob);
        }
        // Goes back to the starting folder, so that relative paths used later in the process don't
        // resolve inside the scratch folder.
        if (chdir(cwd) != 0)
            std::abort();
        return l;
    }();
    return level;
}

// ---- loading ------------------------------------------------------------------------

// A load reads the file's (compressed) bytes and gives the level's region
// data: bytes_per_second counts the first, level_bytes_per_second the second,
// and the two sizes stand beside them.
void LoadCounters(benchmark::State& state, const Level& l)
{
    // Both load benchmarks are credited with the whole file image, although the zlib one reads
    // only the region blobs in it, so their rates divide the same byte count by different times.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.file.size()));
    state.counters["level_bytes_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(l.rawBytes), benchmark::Counter::kIsRate,
                           benchmark::Counter::kIs1024);
    state.counters["file_bytes"] = double(l.file.size());
    state.counters["level_bytes"] = double(l.rawBytes);
}

void BM_LevelLoad64Regions(benchmark::State& state)
{
    Level& l = TheLevel();
    lmSceneRegionManager* manager = l.scene->GetStreaming()->GetRegionManager();
    for (auto _ : state) {
        // Empties the manager so each pass loads into the same starting state. The unloading is
        // inside the timed loop and counts towards the result.
        manager->UnloadAll();
        benchmark::DoNotOptimize(manager->LoadFromBinary(l.file.data(), uint32_t(l.file.size()), false, nullptr));
    }
    LoadCounters(state, l);
    state.counters["regions"] = double(manager->Regions().size());
}
BENCHMARK(BM_LevelLoad64Regions)->Unit(benchmark::kMillisecond);

void BM_LevelLoad64RegionsRawInflate(benchmark::State& state)
{
    Level& l = TheLevel();
    // Buffers are allocated once, outside the timed loop, and have the exact inflated sizes, so
    // the loop measures inflation and not allocation.
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : l.raw)
        out.emplace_back(r.size());
    for (auto _ : state) {
        for (size_t i = 0; i < l.packed.size(); ++i) {
            uLongf produced = uLongf(out[i].size());
            uncompress(out[i].data(), &produced, l.packed[i].data() + lmSceneRegion::s_headerSize,
                       uLong(l.packed[i].size() - lmSceneRegion::s_headerSize));
            benchmark::DoNotOptimize(out[i].data());
        }
    }
    LoadCounters(state, l);
}
BENCHMARK(BM_LevelLoad64RegionsRawInflate)->Unit(benchmark::kMillisecond);

// ---- writing ------------------------------------------------------------------------

void BM_LevelSave64Regions(benchmark::State& state)
{
    Level& l = TheLevel();
    lmSceneRegionManager* manager = l.scene->GetStreaming()->GetRegionManager();
    // Restores the regions from the file image, so the save doesn't depend on which benchmark used
    // the scene before.
    manager->UnloadAll();
    manager->LoadFromBinary(l.file.data(), uint32_t(l.file.size()), false, nullptr);
    for (auto _ : state) {
        uint32_t size = 0;
        uint8_t* data = manager->SaveToBinary(&size, false, nullptr);
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    // Counts inflated bytes, not the size of the file written, because that is the input compress2
    // consumes in the paired benchmark.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.rawBytes));
}
BENCHMARK(BM_LevelSave64Regions)->Unit(benchmark::kMillisecond);

void BM_LevelSave64RegionsRawCompress2(benchmark::State& state)
{
    Level& l = TheLevel();
    std::vector<std::vector<uint8_t>> out;
    // compressBound gives the worst-case output size, so compress2 has room even if a region
    // doesn't shrink.
    for (const auto& r : l.raw)
        out.emplace_back(compressBound(uLong(r.size())));
    for (auto _ : state) {
        for (size_t i = 0; i < l.raw.size(); ++i) {
            // compress2 reads this as the buffer's capacity and overwrites it with the packed
            // size. It is reset for each call; a value carried over would shrink the capacity
            // offered next time.
            uLongf packed = uLongf(out[i].size());
            compress2(out[i].data(), &packed, l.raw[i].data(), uLong(l.raw[i].size()), Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(out[i].data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(l.rawBytes));
}
BENCHMARK(BM_LevelSave64RegionsRawCompress2)->Unit(benchmark::kMillisecond);

// ---- checkpoints ------------------------------------------------------------------------

// The level freshly loaded, the camera in its middle with an 8 x 8 window,
// and 10,000 tiles of the window's collision layer changed.
struct Played {
    // The same scene as Level::scene, not a copy, so changes made through either are seen by both.
    lmScene* scene = nullptr;
    std::vector<std::vector<uint8_t>> diffRaw;
    uint64_t diffBytes = 0;
};

Played& ThePlayedLevel()
{
    static Played played = [] {
        Played p;
        Level& l = TheLevel();
        p.scene = l.scene;
        lmSceneStreaming* streaming = p.scene->GetStreaming();
        lmSceneRegionManager* manager = streaming->GetRegionManager();
        // Regions and diffs are both dropped before loading, so the diffs captured below come only
        // from the tile changes made here.
        manager->UnloadAll();
        manager->UnloadDiff();
        manager->LoadFromBinary(l.file.data(), uint32_t(l.file.size()), false, nullptr);
        streaming->Reload();
        p.scene->SetStreamSizes(kWindow, kWindow);
        lmCamera camera;
        // The centre of segment 64 on both axes, at 768 units a segment: 64 * 768 + 384 = 49536.
        camera.x = camera.y = float(kSegments / 2 * 768 + 384);
        p.scene->SetCamera(0, camera);
        // Has to come after the window size and camera are set and before the tile changes, since
        // it streams in the segments they are made in.
        p.scene->Update();
        // First tile of the window: (64 - 4 + 1) * 16 = 976, so the window is segments 61 to 68.
        // It straddles the region border at segment 64, which spreads the changes over four
        // regions.
        const int first = (kSegments / 2 - kWindow / 2 + 1) * 16;
        int changed = 0;
        // Rows are 128 tiles wide, so 10,000 changes fill 78 rows and 16 tiles of the next. Both
        // loops test the count: the inner one stops mid-row and the outer one then ends.
        for (int y = first; y < first + kWindow * 16 && changed < kChangedTiles; ++y) {
            for (int x = first; x < first + kWindow * 16 && changed < kChangedTiles; ++x) {
                lmSceneTileData t = Ground(x, y, 77);
                // Gives 60 to 99, outside the 1 to 50 that Ground produces, so a changed tile
                // can't equal the ground tile it replaces.
                t.SetSpriteTile(uint8_t(60 + (x + y) % 40));
                p.scene->SetTileData(x, y, 19, t);
                ++changed;
            }
        }
        p.scene->SaveCheckpoint(false, "", nullptr, nullptr);
        for (const auto& entry : manager->Diffs()) {
            // Borrowed from the manager's diff entry, so unlike the blobs from GetCompressedBinary
            // it isn't freed here. Entries without a compressed buffer are skipped.
            const lmImmutableRefBuffer* blob = entry.second.compressed;
            if (!blob)
                continue;
            std::vector<uint8_t> out(U32(blob->GetData() + 4));
            uLongf produced = uLongf(out.size());
            uncompress(out.data(), &produced, blob->GetData() + lmSceneRegion::s_headerSize,
                       blob->GetSize() - lmSceneRegion::s_headerSize);
            p.diffBytes += out.size();
            p.diffRaw.push_back(std::move(out));
        }
        return p;
    }();
    return played;
}

void BM_Checkpoint10000TilesIn8x8Window(benchmark::State& state)
{
    Played& p = ThePlayedLevel();
    // No tile changes between passes, so each one saves the same played state.
    for (auto _ : state)
        p.scene->SaveCheckpoint(false, "", nullptr, nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.diffBytes));
    state.counters["diff_bytes"] = double(p.diffBytes);
}
BENCHMARK(BM_Checkpoint10000TilesIn8x8Window)->Unit(benchmark::kMillisecond);

void BM_Checkpoint10000TilesIn8x8WindowRawCompress2(benchmark::State& state)
{
    Played& p = ThePlayedLevel();
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : p.diffRaw)
        out.emplace_back(compressBound(uLong(r.size())));
    for (auto _ : state) {
        for (size_t i = 0; i < p.diffRaw.size(); ++i) {
            uLongf packed = uLongf(out[i].size());
            compress2(out[i].data(), &packed, p.diffRaw[i].data(), uLong(p.diffRaw[i].size()), Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(out[i].data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.diffBytes));
}
BENCHMARK(BM_Checkpoint10000TilesIn8x8WindowRawCompress2)->Unit(benchmark::kMillisecond);

void BM_LoadCheckpointAndStreamTheWindowBack(benchmark::State& state)
{
    Played& p = ThePlayedLevel();
    for (auto _ : state) {
        // Needs the checkpoint ThePlayedLevel saved, which exists even when this benchmark runs
        // alone. Restoring and streaming are timed together.
        p.scene->LoadCheckpoint(nullptr);
        p.scene->Update();
    }
    // The nominal window, 8 * 8 = 64, not a count of segments actually streamed.
    state.counters["segments"] = double(kWindow * kWindow);
}
BENCHMARK(BM_LoadCheckpointAndStreamTheWindowBack)->Unit(benchmark::kMillisecond);

} // namespace
