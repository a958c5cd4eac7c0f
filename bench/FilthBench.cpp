// Filth projection: kind 1 and then kind 0 projected from the centre of a
// 64 x 64-tile checkerboard (a 96 x 96 rectangle of samples, range 480,
// every direction), beside the same tile ray casts made alone.
#include "core/LmMath.h"
#include "graphics/lmCamera.h"
#include "scene/lmScene.h"
#include "scene/lmSceneTileType.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kCentre = 32 * 48;
constexpr float kSize = 96;
constexpr float kRange = 480;
constexpr float kSpread = 360;

struct Deleter {
    void operator()(lmScene* s) const { s->Release(); }
};

// A level scene keeps its files under the working folder: while a benchmark
// runs, that is a scratch folder of its own, so nothing lands where the
// benchmarks were started.
class ScratchFolder {
public:
    ScratchFolder()
    {
        if (!getcwd(previous, sizeof(previous)))
            std::abort();
        char pattern[] = "/tmp/tw-filth-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        folder = dir;
    }
    ~ScratchFolder()
    {
        if (chdir(previous) != 0)
            std::abort();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    char previous[4096];
    std::string folder;
};

// A level scene whose window holds tiles 0..95 on both axes, with solid
// squares on the black cells of the 64 x 64 board.
lmScene* Checkerboard()
{
    auto* s = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "bench-filth", nullptr);
    s->SetStreamSizes(6, 6);
    s->SetCamera(0, lmCamera(kCentre, kCentre, 1, 0, 1, 1));
    s->Update();
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if ((x + y) % 2 == 0)
                s->SetTile(x, y, lmScene::kFilthLayer, true, 0, 1, 1, 0);
        }
    }
    return s;
}

struct Ray {
    float x1, y1, x2, y2;
};

// The rays one projection casts: every side within range of every sample
// (the cone is the whole circle), each ending a tile past the side.
std::vector<Ray> RaysOfOneProjection(lmScene* s)
{
    std::vector<Ray> rays;
    const int n = int(kSize / 24);
    const int reach = std::max(1, int(kRange + 24) / 48);
    const int corners[4][2] = {{0, 1}, {2, 3}, {3, 0}, {1, 2}};
    for (int i = 0; i <= n; ++i) {
        const float px = kCentre - kSize / 2 + kSize * (float(i) / float(n));
        for (int j = 0; j <= n; ++j) {
            const float py = kCentre - kSize / 2 + kSize * (float(j) / float(n));
            const int cx = int(std::floor(px / 48)), cy = int(std::floor(py / 48));
            for (int tx = cx - reach; tx <= cx + reach; ++tx) {
                for (int ty = cy - reach; ty <= cy + reach; ++ty) {
                    const lmSceneTileData t = s->GetTileData(tx, ty, lmScene::kFilthLayer);
                    if (!t.IsSolid())
                        continue;
                    const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(t.GetLookupIndex());
                    for (const auto& c : corners) {
                        const lmVector2 mid =
                            (shape->corners[c[0]] + shape->corners[c[1]]) * 24.0f + lmVector2(tx * 48.0f, ty * 48.0f);
                        lmVector2 d = mid - lmVector2(px, py);
                        const float length = d.GetLength();
                        if (length > kRange)
                            continue;
                        d.Normalise();
                        const float reachOfRay = std::min(kRange + 1, length + 48);
                        rays.push_back({px, py, px + d.x * reachOfRay, py + d.y * reachOfRay});
                    }
                }
            }
        }
    }
    return rays;
}

void BM_ProjectFilthKind1Then0(benchmark::State& state)
{
    ScratchFolder scratch;
    std::unique_ptr<lmScene, Deleter> s(Checkerboard());
    const size_t rays = 2 * RaysOfOneProjection(s.get()).size();
    unsigned changed = 0;
    for (auto _ : state) {
        changed += s->ProjectTileFilth(kCentre, kCentre, kSize, kSize, 1, 0, kRange, kSpread, false, false);
        changed += s->ProjectTileFilth(kCentre, kCentre, kSize, kSize, 0, 0, kRange, kSpread, false, false);
        // A new update window, so every change is reported again.
        s->Update();
        s->Update();
    }
    benchmark::DoNotOptimize(changed);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays));
    state.counters["rays"] = double(rays);
    state.counters["sides_changed"] = double(changed) / double(state.iterations());
}
BENCHMARK(BM_ProjectFilthKind1Then0)->Unit(benchmark::kMillisecond);

void BM_ProjectFilthRayCastsAlone(benchmark::State& state)
{
    ScratchFolder scratch;
    std::unique_ptr<lmScene, Deleter> s(Checkerboard());
    const std::vector<Ray> rays = RaysOfOneProjection(s.get());
    int hits = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const Ray& r : rays)
                hits += s->GetTileRayCast(r.x1, r.y1, r.x2, r.y2).is_solid;
        }
        s->Update();
        s->Update();
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(2 * rays.size()));
    state.counters["rays"] = double(2 * rays.size());
}
BENCHMARK(BM_ProjectFilthRayCastsAlone)->Unit(benchmark::kMillisecond);

} // namespace
