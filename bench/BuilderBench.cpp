// Time to rebuild the demo's sprite sets from their shipped sources (read,
// trim, pack, page, premultiply, write the file), each set on its own and all together.
#include "graphics/builder/lmSpriteBuilder.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tools/fontgen/SpriteRecipe.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The repository root, as the build names it: this file's own name may be
// relative to the build folder (ccache rewrites the compiler's paths).
fs::path SourceRoot()
{
    return fs::path(TW_SOURCE_DIR);
}

// A scratch folder laid out as the game's: the shipped sources are read in
// place, the sets and debug sheets are written into the scratch folder.
struct ScratchContent {
    fs::path previous = fs::current_path();
    fs::path root;
    ScratchContent()
    {
        std::string pattern = (fs::temp_directory_path() / "tw-builder-bench-XXXXXX").string();
        root = mkdtemp(&pattern[0]) ? fs::path(pattern) : fs::path();
        fs::create_directories(root / "content_src");
        fs::create_directories(root / "content" / "sprites");
        fs::create_directory_symlink(SourceRoot() / "content_src" / "sprites",
                                     root / "content_src" / "sprites");
        fs::current_path(root);
    }
    ~ScratchContent()
    {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void RebuildSets(benchmark::State& state, std::initializer_list<const char*> sets)
{
    ScratchContent scratch;
    size_t pages = 0;
    for (auto _ : state) {
        lmSpriteManager manager(nullptr);
        pages = 0;
        for (const char* set : sets) {
            // As the content tool does: no stored set to load, the file written.
            fs::remove(std::string("content/sprites/") + set);
            lmSpriteBuilder builder(set, &manager, true);
            if (!TwQueueSpriteRecipe(builder, std::string("content_src/sprites/") + set + "/sprites.txt")) {
                state.SkipWithError("demo sources missing");
                return;
            }
            builder.Rebuild();
            pages += builder.GetSpriteSet()->GetPageCount();
        }
    }
    state.counters["pages"] = double(pages);
}

void BM_RebuildDemoSet(benchmark::State& state) { RebuildSets(state, {"demo"}); }
void BM_RebuildEditorSet(benchmark::State& state) { RebuildSets(state, {"editor"}); }
void BM_RebuildAllDemoSets(benchmark::State& state) { RebuildSets(state, {"editor", "demo"}); }

BENCHMARK(BM_RebuildDemoSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildEditorSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildAllDemoSets)->Unit(benchmark::kMillisecond);

} // namespace
