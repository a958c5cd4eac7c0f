// The game's folder in the build tree links to the shipped content by paths
// relative to the link, so that a clone moved with its build tree still
// finds its content; every link resolves.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(BuildTree, TheGameFolderLinksToItsContentByRelativePaths)
{
    namespace fs = std::filesystem;
    const fs::path build = fs::path(TW_GAME_BINARY).parent_path().parent_path();
    int links = 0;
    for (const char* folder : {"game", "contentgen"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(build / folder)) {
            if (!entry.is_symlink())
                continue;
            ++links;
            const fs::path text = fs::read_symlink(entry.path());
            EXPECT_TRUE(text.is_relative()) << entry.path() << " -> " << text;
            EXPECT_TRUE(fs::exists(entry.path())) << entry.path() << " -> " << text;
        }
    }
    EXPECT_LE(4, links) << "content_src, the icon, the shipped content and the sprite sources";
}

} // namespace
