// Scene costs: a camera crossing a segment boundary with 1,024 segments
// loaded from stored blobs (tiles on two layers, entities and props), which
// reads a column of blobs and files their entities, beside a steady frame;
// 10-tile ray casts over a level of mixed shapes, beside a naive grid walk
// over a flat array; 100,000 tile writes with edge upkeep, beside the same
// writes without it; and one entity queued again and filed, in scenes holding
// 1,000 and 20,000.
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/support/ScratchScriptHost.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const char* kEntityScript = R"(
class entity : entity_base {
    lm_entity@ self; uint kind; float x; float y; float angle; int a; int b; int c; bool d;
    entity() { @self = lm_entity(this); }
    void on_load() {}
}
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
)";

// A host with the whole interface, in a scratch folder of its own. Other
// benchmarks make hosts of their own: this one is made current while its
// benchmarks run (entities reach the host through lmScript::_instance).
lmScript* Host()
{
    static lmScript* host = [] {
        lmScript* previous = lmScript::_instance;
        std::string cwd;
        twsupport::EnterScratchFolder("tw-scene-bench", &cwd);
        if (!twsupport::WriteMainScript(kEntityScript))
            std::abort();
        auto* installed = lmScript::s_registerInterface;
        LmInstallScriptInterface();
        lmScript* h = twsupport::NewMainHost();
        lmScript::s_registerInterface = installed;
        if (!h->GetModule())
            std::abort();
        twsupport::LeaveScratchFolder(cwd);
        lmScript::_instance = previous;
        return h;
    }();
    lmScript::_instance = host;
    return host;
}

lmEntity* NewEntity(lmScript* host, float x, float y)
{
    asITypeInfo* type = host->GetModule()->GetTypeInfoByName("entity");
    auto* object = static_cast<asIScriptObject*>(host->GetEngine()->CreateScriptObject(type));
    lmEntity* e = *static_cast<lmEntity**>(object->GetAddressOfProperty(0));
    e->AddRef();
    object->Release();
    e->SetPosition(lmVector2(x, y));
    return e;
}

// Gives a loaded segment its content: 64 tiles on each of two layers, two
// entities and two props.
void Fill(lmScript* host, lmScene* scene, lmSceneSegment* s)
{
    lmSceneTileData tile;
    tile.SetSolid(true);
    tile.SetSpriteSet(1);
    tile.SetSpriteTile(1);
    for (int i = 0; i < 64; ++i) {
        s->SetTileLocal(i % 16, i / 16, lmScene::kFilthLayer, tile);
        s->SetTileLocal(i % 16, 15 - i / 16, 8, tile);
    }
    const float x0 = float(s->x) * 768.0f, y0 = float(s->y) * 768.0f;
    for (int i = 0; i < 2; ++i) {
        lmEntity* e = NewEntity(host, x0 + 100.0f + 300.0f * float(i), y0 + 200.0f);
        e->scene = scene;
        s->AddEntity(e);
        e->Release();
        auto* p = new lmSceneProp();
        p->x = x0 + 50.0f + 400.0f * float(i);
        p->y = y0 + 500.0f;
        p->layerGroup = 10;
        s->AddProp(p);
        p->Release();
    }
}

// A level stored the way level files hold it: a full blob for every
// segment of columns -15 to 17 and rows -15 to 16 (the 32 x 32 window
// around segment (0, 0) and the column it reaches from segment (1, 0)),
// each with the content Fill gives and its two entities persistent. The
// scene has loaded the window around (0, 0) from those blobs.
lmScene* StoredLevel(lmScript* host)
{
    auto* scene = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, "bench", nullptr);
    lmSceneStreaming* streaming = scene->GetStreaming();
    uint32_t uid = 1000;
    for (int x = -15; x <= 17; ++x) {
        for (int y = -15; y <= 16; ++y) {
            lmSceneSegment s(scene, x, y, 16, 20);
            Fill(host, scene, &s);
            for (lmEntity* e : s.Entities()) {
                e->uid = uid++;
                e->SetStreamPersist(true);
            }
            uint8_t* blob = s.SaveToBinary(uint8_t(x & 15), uint8_t(y & 15), nullptr, 0);
            streaming->GetRegionManager()->UpdateSegment(blob, x, y);
        }
    }
    scene->ProcessPending();
    lmCamera c;
    c.x = c.y = 384.0f;
    scene->SetCamera(0, c);
    scene->Update();
    scene->ProcessPending();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    return scene;
}

// Each iteration the camera crosses into the next segment and back, by
// turns: the column that comes in (32 segments) is read from its stored
// blobs, tiles, props and entities, its 64 entities are queued and filed,
// and the column that leaves is compared with its blobs and destroyed.
void BM_CameraCrossesSegmentBoundary(benchmark::State& state)
{
    lmScript* host = Host();
    lmScene* scene = StoredLevel(host);
    lmSceneStreaming* streaming = scene->GetStreaming();
    int column = 0;
    long loaded = 0;
    long filed = 0;
    long iterations = 0;
    for (auto _ : state) {
        column ^= 1;
        lmCamera c;
        c.x = float(column) * 768.0f + 384.0f;
        c.y = 384.0f;
        scene->SetCamera(0, c);
        scene->Update();
        scene->ProcessPending();

        state.PauseTiming();
        // What came in: the column at the window's new edge.
        const int edge = column ? 17 : -15;
        for (int y = -15; y <= 16; ++y) {
            if (lmSceneSegment* s = streaming->GetSegment(edge, y)) {
                ++loaded;
                filed += long(s->Entities().size());
            }
        }
        if (++iterations % 64 == 0)
            host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
        state.ResumeTiming();
    }
    if (loaded != 32 * iterations || filed != 64 * iterations)
        state.SkipWithError("a crossing did not load its column with its entities");
    state.counters["segments_loaded"] = double(loaded) / double(state.iterations());
    state.counters["entities_filed"] = double(filed) / double(state.iterations());
    scene->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}
BENCHMARK(BM_CameraCrossesSegmentBoundary)->Unit(benchmark::kMicrosecond);

void BM_SteadyFrame(benchmark::State& state)
{
    lmScript* host = Host();
    lmScene* scene = StoredLevel(host);
    for (auto _ : state) {
        scene->Update();
        scene->ProcessPending();
    }
    scene->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

// A scene holding n persistent entities, filed 20 to a segment in its
// 32 x 32 loaded segments. Each iteration queues one of them again and
// processes the queue, which files it anew: the cost of one entity, which
// must not grow with what the scene holds. The entities queued are the
// first 1,000 in turn (in the first 50 segments) whatever n is, so that both
// scenes do the same work on the same entities and segments; only the rest
// of the scene differs.
void BM_EntityQueuedAgainAndFiled(benchmark::State& state)
{
    constexpr size_t kQueuedInTurn = 1000;
    constexpr int kPerSegment = 20;
    lmScript* host = Host();
    const int n = int(state.range(0));
    auto* scene = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, "bench-queue", nullptr);
    lmCamera c;
    c.x = c.y = 384.0f;
    scene->SetCamera(0, c);
    scene->Update();
    std::vector<lmEntity*> held;
    held.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int segment = i / kPerSegment, column = segment % 32 - 15, row = segment / 32 - 15;
        lmEntity* e = NewEntity(host, float(column) * 768.0f + 100.0f + 25.0f * float(i % kPerSegment),
                                float(row) * 768.0f + 200.0f);
        scene->AddEntityStreaming(e, true);
        held.push_back(e);
    }
    scene->ProcessPending();
    for (lmEntity* e : held)
        if (e->streamState != lmEntity::kFiled)
            state.SkipWithError("an entity was not filed");
    size_t next = 0;
    long filed = 0;
    for (auto _ : state) {
        lmEntity* e = held[next];
        next = next + 1 == kQueuedInTurn ? 0 : next + 1;
        scene->AddEntityStreaming(e, true);
        scene->ProcessPending();
        filed += e->streamState == lmEntity::kFiled && e->scene == scene;
    }
    if (filed != long(state.iterations()) || scene->GetUidMap().size() != size_t(n))
        state.SkipWithError("an entity queued again was not filed again");
    state.counters["entities_held"] = double(n);
    state.counters["entities_filed"] = double(filed) / double(state.iterations());
    for (lmEntity* e : held)
        e->Release();
    scene->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}
BENCHMARK(BM_EntityQueuedAgainAndFiled)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// A 128 x 128-tile level of mixed shapes: about a third of the cells solid,
// of every shape, written with edge upkeep.
constexpr int kSide = 128;

struct MixedLevel {
    lmScene* scene;
    std::vector<uint8_t> solid;  // the same cells as a flat array
    MixedLevel() : scene(new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "bench", nullptr)), solid(kSide * kSide)
    {
        lmCamera c;
        c.x = c.y = kSide * 24.0f;
        scene->SetCamera(0, c);
        scene->SetStreamSizes(16, 8);
        scene->Update();
        std::mt19937 random(7);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                if (random() % 3)
                    continue;
                scene->SetTile(x, y, lmScene::kFilthLayer, true, short(random() % 21), 1, 1, 0);
                solid[size_t(y * kSide + x)] = 1;
            }
        }
    }
    ~MixedLevel() { scene->Release(); }
};

struct Ray {
    float x1, y1, x2, y2;
};

std::vector<Ray> TenTileRays(int count)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> position(10 * 48.0f, (kSide - 10) * 48.0f);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
    std::vector<Ray> rays;
    for (int i = 0; i < count; ++i) {
        const float x = position(random), y = position(random), a = turn(random);
        rays.push_back({x, y, x + 480.0f * std::cos(a), y + 480.0f * std::sin(a)});
    }
    return rays;
}

void BM_RayCast10Tiles(benchmark::State& state)
{
    MixedLevel level;
    const std::vector<Ray> rays = TenTileRays(4096);
    size_t i = 0;
    long hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ & 4095];
        const lmSceneTileCollisionResult result = level.scene->GetTileRayCast(r.x1, r.y1, r.x2, r.y2);
        hits += result.is_solid;
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RayCast10Tiles);

// The peer: a plain grid walk (one cell at a time along the major axis,
// both cells when it crosses a corner) that only asks whether a cell is
// solid, over a flat array.
bool NaiveWalk(const std::vector<uint8_t>& solid, const Ray& r)
{
    float x = r.x1 / 48.0f, y = r.y1 / 48.0f;
    const float dx = (r.x2 - r.x1) / 48.0f, dy = (r.y2 - r.y1) / 48.0f;
    const int steps = int(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))) * 2;
    const float sx = dx / float(steps), sy = dy / float(steps);
    for (int s = 0; s <= steps; ++s) {
        const int cx = int(std::floor(x)), cy = int(std::floor(y));
        if (cx >= 0 && cy >= 0 && cx < kSide && cy < kSide && solid[size_t(cy * kSide + cx)])
            return true;
        x += sx;
        y += sy;
    }
    return false;
}

void BM_RayCast10TilesNaiveFlatGrid(benchmark::State& state)
{
    MixedLevel level;
    const std::vector<Ray> rays = TenTileRays(4096);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NaiveWalk(level.solid, rays[i++ & 4095]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RayCast10TilesNaiveFlatGrid);

// 100,000 writes over a 256 x 256-tile area, alternating two tiles so that
// every write changes its cell.
void TileWrites(benchmark::State& state, bool update)
{
    auto* scene = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "bench", nullptr);
    lmCamera c;
    c.x = c.y = 128 * 48.0f;
    scene->SetCamera(0, c);
    scene->SetStreamSizes(24, 8);
    scene->Update();
    std::mt19937 random(3);
    std::vector<std::pair<int, int>> cells(100000);
    for (auto& cell : cells)
        cell = {int(random() % 256), int(random() % 256)};
    lmSceneTileData tiles[2];
    for (int k = 0; k < 2; ++k) {
        tiles[k].SetSolid(k == 0);
        tiles[k].SetLookupIndex(short(k ? 17 : 0));
        tiles[k].SetSpriteSet(uint8_t(1 + k));
        tiles[k].SetSpriteTile(1);
    }
    int round = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < cells.size(); ++i)
            scene->SetTile(cells[i].first, cells[i].second, lmScene::kFilthLayer,
                           lmSceneTile(tiles[(i + size_t(round)) & 1]), update);
        ++round;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells.size()));
    scene->Release();
}

void BM_SetTile100kWithEdges(benchmark::State& state)
{
    TileWrites(state, true);
}
BENCHMARK(BM_SetTile100kWithEdges)->Unit(benchmark::kMillisecond);

void BM_SetTile100kWithoutEdges(benchmark::State& state)
{
    TileWrites(state, false);
}
BENCHMARK(BM_SetTile100kWithoutEdges)->Unit(benchmark::kMillisecond);

} // namespace
