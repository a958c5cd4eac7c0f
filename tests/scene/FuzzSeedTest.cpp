// The seeds of the level-storage fuzz targets are the fixtures of these
// tests, byte for byte (those that hold zlib data as this zlib deflates
// them, so they are only required to be there). With TW_WRITE_FUZZ_SEEDS set
// the test writes them into fuzz/corpus of the source tree instead.
#include "tests/scene/LevelFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

using twlevel::Bytes;

namespace {

Bytes With(uint8_t first, const Bytes& rest)
{
    Bytes b{first};
    twlevel::Append(b, rest);
    return b;
}

TEST(FuzzSeeds, AreTheFixtures)
{
    struct Seed {
        const char* target;
        const char* name;
        Bytes bytes;
        bool deflated = false;
    };
    const Seed seeds[] = {
        {"segment_blob", "one_tile", twlevel::OneTileBlob()},
        {"segment_blob", "one_tile_v5", twlevel::OneTileBlobV5()},
        {"segment_blob", "one_tile_v4", twlevel::OneTileBlobV4()},
        {"segment_blob", "backdrop", twlevel::BackdropBlob()},
        {"region_blob", "tile_and_backdrop", twlevel::RegionBlob(), true},
        {"level_file", "level_v45", With(0, twlevel::LevelFile(false, 45, {0x89, 'P', 'N', 'G'})), true},
        {"level_file", "level_v43", With(0, twlevel::LevelFile(false, 43)), true},
        {"level_file", "diff_v44", With(1, twlevel::LevelFile(true, 44)), true},
        {"level_file", "diff_v45", With(1, twlevel::LevelFile(true, 45, {}, 0x12345678, 0x9ABCDEF0)), true},
        {"level_file", "stats_v45", With(2, twlevel::LevelFile(false, 45)), true},
        {"level_file", "regionless", With(0, twlevel::RegionlessLevel())},
        {"level_metadata", "v1", twlevel::Metadata(1, 28)},
        {"level_metadata", "v3", twlevel::Metadata(3, 28)},
        {"level_metadata", "v4", twlevel::Metadata(4, 28)},
        {"level_metadata", "v9", twlevel::Metadata(9, 28)},
        {"level_metadata", "bad_magic", twlevel::Metadata(4, 28, "TW_MTX")},
    };
    const bool write = std::getenv("TW_WRITE_FUZZ_SEEDS") != nullptr;
    for (const Seed& seed : seeds) {
        const std::string folder = std::string(TW_SOURCE_DIR) + "/fuzz/corpus/" + seed.target;
        const std::string path = folder + "/" + seed.name;
        if (write) {
            mkdir(folder.c_str(), 0755);
            ASSERT_TRUE(twtest::WriteFile(path, std::string(seed.bytes.begin(), seed.bytes.end()))) << path;
            continue;
        }
        bool ok = false;
        const std::string stored = twtest::ReadFile(path, &ok);
        ASSERT_TRUE(ok) << path;
        if (!seed.deflated) {
            EXPECT_EQ(seed.bytes, Bytes(stored.begin(), stored.end())) << path;
        }
    }
}

} // namespace
