// The rule tables a write's edge upkeep looks up, against the rules they are
// built from, over every input the rules can tell apart: every pair of
// shapes and solidity for the edges; every own shape and every way the
// three neighbours an end reads can join or not (with every shape; the
// third in every other case, by turns) for the ends, the other neighbours
// drawn at random.
#include "scene/lmSceneTileRuleTables.h"

#include <gtest/gtest.h>

#include <random>

using namespace lmSceneTileEdgeRules;

namespace {

lmSceneTileData Tile(unsigned shape, bool solid, unsigned sprite)
{
    lmSceneTileData t;
    t.SetLookupIndex(short(shape));
    t.SetSolid(solid);
    t.SetSpriteData(short(sprite));
    return t;
}

// The shapes the rules tell apart, and two past the shape table.
const unsigned kShapes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 31};

TEST(TileRuleTables, EdgeValuesAreTheRules)
{
    const RuleTables& rules = GetRuleTables();
    int wrong = 0;
    for (unsigned side = 0; side < 4; ++side)
        for (unsigned a = 0; a < 64; ++a)
            for (unsigned n = 0; n < 64; ++n)
                for (unsigned sprite : {1u, 2u})
                    for (bool draw : {false, true}) {
                        const lmSceneTileData t = Tile(a >> 1, a & 1u, 1), near = Tile(n >> 1, n & 1u, sprite);
                        unsigned v = rules.edges[side][a][n];
                        if (v == RuleTables::kByDrawFlag)
                            v = sprite != 1 && draw ? 1u : 0u;
                        wrong += int(v) != EdgeValue(t, near, side, draw);
                    }
    EXPECT_EQ(0, wrong);
}

TEST(TileRuleTables, EndsAreTheRules)
{
    const RuleTables& rules = GetRuleTables();
    std::mt19937 random(7);
    // A neighbour's state: 0 does not join, else joins with shape kShapes[state - 1].
    const unsigned states = 1 + sizeof kShapes / sizeof kShapes[0];
    int wrong = 0, tried = 0;
    for (unsigned side = 0; side < 4; ++side) {
        for (unsigned end = 0; end < 2; ++end) {
            const unsigned* reads = kEndNeighbours[side][end];
            for (unsigned own : kShapes) {
                for (unsigned s0 = 0; s0 < states; ++s0)
                    for (unsigned s1 = 0; s1 < states; ++s1)
                        for (unsigned s2 = (s0 + s1) % 2; s2 < states; s2 += 2) {  // half, by turns
                            Neighbourhood n;
                            n.t = Tile(own, random() % 2 != 0, 1);
                            // The other neighbours at random; one that does
                            // not join is open space, not solid, or another
                            // sprite's.
                            auto anyNeighbour = [&](unsigned state) {
                                if (state)
                                    return Tile(kShapes[state - 1], true, 1);
                                const unsigned how = random() % 3;
                                return how == 0 ? lmSceneTileData() : Tile(random() % 32, how == 2, how == 1 ? 1 : 2);
                            };
                            for (unsigned k = 0; k < 8; ++k)
                                n.n[k] = anyNeighbour(random() % 2 ? 0 : 1 + random() % (states - 1));
                            n.n[reads[0]] = anyNeighbour(s0);
                            n.n[reads[1]] = anyNeighbour(s1);
                            n.n[reads[2]] = anyNeighbour(s2);
                            const Ends want = SideEnds(n, side);
                            // The table's way: what the joining neighbours give, looked up.
                            uint64_t word = 0;
                            for (unsigned k = 0; k < 8; ++k)
                                if (Joins(n.t, n.n[k]))
                                    word |= rules.gives[side / 2][k][n.n[k].GetLookupIndex()];
                            const unsigned index = ((rules.classes[own] >> 3 * side & 7u) - 1u) << 9 |
                                                   unsigned(word >> (18 * (side & 1u) + 9 * end) & 511u);
                            unsigned e = rules.ends[side][end][index];
                            if (rules.fixed[side][end][own] != RuleTables::kNotFixed)
                                e = rules.fixed[side][end][own];
                            const bool cap = end ? want.secondCap : want.firstCap;
                            const int angle = end ? want.second : want.first;
                            wrong += (e >> (8 + end) & 1u) != unsigned(cap) || int8_t(e & 0xFFu) != int8_t(angle);
                            ++tried;
                        }
            }
        }
    }
    EXPECT_EQ(0, wrong) << "of " << tried;
}

} // namespace
