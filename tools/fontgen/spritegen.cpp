// Build-time content step: rebuilds sprite sets from the PNG sources under
// content_src/sprites/<set>/ with the engine's own sprite-set builder.
//   tw_spritegen <work dir> <set>...
// The work dir holds content_src/sprites (the sources) and content/sprites
// (where the sets are written). Each set's sources are listed in
// content_src/sprites/<set>/sprites.txt (SpriteRecipe.h).
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tools/fontgen/BuildLog.h"
#include "tools/fontgen/SpriteRecipe.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tw_spritegen <work dir> <set>...\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    TwBuildLog log;
    lmSpriteManager manager(nullptr);
    for (int i = 2; i < argc; ++i) {
        const std::string set = argv[i];
        if (!lmSpriteSet::IsSafeName(set)) {
            std::fprintf(stderr, "tw_spritegen: bad set name %s\n", set.c_str());
            return 1;
        }
        // Sources changed: start from nothing rather than from the stored set.
        std::remove(("content/sprites/" + set).c_str());
        lmSpriteBuilder builder(set, &manager, true);
        if (!TwQueueSpriteRecipe(builder, "content_src/sprites/" + set + "/sprites.txt")) {
            log.Show();
            return 1;
        }
        builder.Rebuild();
        lmSpriteSet* built = builder.GetSpriteSet();
        if (!built || built->GetPageCount() == 0 || access(("content/sprites/" + set).c_str(), R_OK) != 0) {
            log.Show();
            std::fprintf(stderr, "tw_spritegen: set %s was not built\n", set.c_str());
            return 1;
        }
        std::printf("sprite set \"%s\": %u sprites, %u pages\n", set.c_str(), built->GetSpriteCount(),
                    built->GetPageCount());
    }
    return 0;
}
