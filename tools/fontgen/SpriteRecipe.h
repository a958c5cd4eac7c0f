#pragma once
// The list of builder calls that makes one of the demo's sprite sets, read
// from content_src/sprites/<set>/sprites.txt: one call per line, as the
// builder script methods name them ("#" starts a comment):
//   set_path <folder/> | add <x> <y> <name> | add_force_length <x> <y> <name> <n>
//   add_tile <n> | add_filth
// Shared by the content tool and the rebuild benchmark.
#include "graphics/builder/lmSpriteBuilder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Queues the recipe's calls on the builder; false (with a message on
// standard error) when the file cannot be read or a line is not understood.
inline bool TwQueueSpriteRecipe(lmSpriteBuilder& builder, const std::string& recipePath)
{
    std::ifstream in(recipePath);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", recipePath.c_str());
        return false;
    }
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string call;
        if (!(words >> call) || call[0] == '#')
            continue;
        int x = 0, y = 0;
        unsigned n = 0;
        std::string name;
        bool ok = true;
        if (call == "set_path") {
            words >> name;
            builder.SetPath(name);
        } else if (call == "add") {
            ok = bool(words >> x >> y >> name);
            if (ok)
                builder.Add(x, y, name);
        } else if (call == "add_force_length") {
            ok = bool(words >> x >> y >> name >> n);
            if (ok)
                builder.AddForceLength(x, y, name, n);
        } else if (call == "add_tile") {
            ok = bool(words >> n);
            if (ok)
                builder.AddTile(n);
        } else if (call == "add_filth") {
            builder.AddFilth();
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "%s:%u: cannot read \"%s\"\n", recipePath.c_str(), number, line.c_str());
            return false;
        }
    }
    return true;
}
