// core/ (core/input/ included) depends on nothing above it: none of its
// sources includes a header of another folder of the engine, and its
// libraries link no other engine library.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Copies the whole file into a string, in binary mode so the bytes arrive unchanged. A file that
// cannot be opened gives an empty string and so contributes no matches.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Layering, CoreIncludesAndLinksNothingAboveIt)
{
    const fs::path core = fs::path(TW_SOURCE_DIR) / "core";
    ASSERT_TRUE(fs::is_directory(core)) << core;
    // Captures the first folder of a quoted path, so "core/input/x.h" yields core. Angle-bracket
    // includes and quoted names without a slash do not match.
    const std::regex include("#\\s*include\\s*\"([^\"/]+)/");
    const std::regex link("\\btw_[a-z_]+");
    int sources = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(core)) {
        const fs::path& path = entry.path();
        const std::string text = Read(path);
        if (path.extension() == ".cpp" || path.extension() == ".h") {
            ++sources;
            for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m)
                EXPECT_EQ("core", (*m)[1].str()) << path << " includes " << m->str();
        } else if (path.filename() == "CMakeLists.txt") {
            // Matches come from the raw text, so a tw_ name inside a CMake comment counts too.
            for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
                const std::string name = m->str();
                EXPECT_TRUE(name == "tw_core" || name == "tw_input" || name == "tw_subsystem_library")
                    << path << " names " << name;
            }
        }
    }
    // Without a minimum, a walk that found no sources would pass with nothing checked.
    EXPECT_GT(sources, 20);
}

} // namespace
