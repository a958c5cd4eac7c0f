#pragma once
// A level's filth and enemy figures (script value type "level_stats"): the
// "_total" fields and tile_edge_count are sums over the level as stored (its
// base regions), the other three over the changes recorded since it was
// loaded (its diff regions), so they go negative when filth is cleaned or
// enemies are removed. Sums of the counts in segment blob heads.
#include <cstdint>

struct lmSceneLevelStats {
    int32_t filth_count = 0;
    int32_t filth_count_total = 0;
    int32_t filth_blocks = 0;
    int32_t filth_blocks_total = 0;
    int32_t enemy_count = 0;
    int32_t enemy_count_total = 0;
    int32_t tile_edge_count = 0;
};
