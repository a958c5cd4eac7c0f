/*
 * Builds the shared table of tile shapes and hands out its entries. The first lookup runs
 * BuildTable, which passes each row of its list to AddTileLookup; that turns a slope class and
 * half into four corners and an exact angle, stored at the row's index. Later lookups only index
 * the finished table.
 */
#include "scene/lmSceneTileType.h"

namespace {

struct Corners {
    float c[8];
};

const lmSceneTileType* BuildTable()
{
    static lmSceneTileType table[lmSceneTileType::kCount];
    // The rows name each index from 0 to 20 once, so no entry is left unfilled; their order here
    // does not matter.
    static const struct {
        unsigned index;
        int angle;
        int half;
    } calls[] = {{0, 0, 0},     {1, 26, 0},    {2, 26, 1},    {9, -26, 0},    {10, -26, 1},  {17, 45, 0},
                 {20, -45, 0},  {15, 64, 0},   {16, 64, 1},   {7, -64, 0},    {8, -64, 1},   {3, 116, 0},
                 {4, 116, 1},   {11, -116, 0}, {12, -116, 1}, {18, 135, 0},   {19, -135, 0}, {13, 154, 0},
                 {14, 154, 1},  {5, -154, 0},  {6, -154, 1}};
    for (const auto& c : calls)
        lmSceneTileType::AddTileLookup(table, c.index, c.angle, c.half);
    return table;
}

} // namespace

const lmSceneTileType* lmSceneTileType::GetTileLookup(unsigned i)
{
    static const lmSceneTileType* const table = BuildTable();
    return &table[i < kCount ? i : 0];
}

void lmSceneTileType::AddTileLookup(lmSceneTileType* table, unsigned index, int angle, int half)
{
    if (index >= kCount)
        return;
    // The two-tile slopes rise by half a tile per tile; their angle is the
    // game's own 26.4773617 (and 90 minus it for the steep ones).
    constexpr float kShallow = 26.4773617f;
    constexpr float kSteep = 63.5226364f;
    Corners k{};
    float exact = 0.0f;
    const bool h = half != 0;
    switch (angle) {
    case 0: k = {{0, 0, 1, 0, 1, 1, 0, 1}}; break;
    // In each two-tile slope half 0 is the thick piece and half 1 the thin one, a triangle with
    // two equal corners. Here half 0 falls from y 0 to 0.5 and half 1 from 0.5 to 1, so side by
    // side they make one line.
    case 26: k = h ? Corners{{0, 0.5f, 1, 1, 1, 1, 0, 1}} : Corners{{0, 0, 1, 0.5f, 1, 1, 0, 1}}; exact = kShallow; break;
    case -26: k = h ? Corners{{0, 1, 1, 0.5f, 1, 1, 0, 1}} : Corners{{0, 0.5f, 1, 0, 1, 1, 0, 1}}; exact = -kShallow; break;
    case 45: k = {{0, 0, 1, 1, 1, 1, 0, 1}}; exact = 45.0f; break;
    case -45: k = {{0, 1, 1, 0, 1, 1, 0, 1}}; exact = -45.0f; break;
    case 64: k = h ? Corners{{0, 0, 0, 0, 0.5f, 1, 0, 1}} : Corners{{0, 0, 0.5f, 0, 1, 1, 0, 1}}; exact = kSteep; break;
    case -64: k = h ? Corners{{1, 0, 1, 0, 1, 1, 0.5f, 1}} : Corners{{0.5f, 0, 1, 0, 1, 1, 0, 1}}; exact = -kSteep; break;
    // 90 plus the shallow angle; the 154 class below is 180 minus it.
    case 116: k = h ? Corners{{0, 0, 0.5f, 0, 0, 1, 0, 1}} : Corners{{0, 0, 1, 0, 0.5f, 1, 0, 1}}; exact = 116.477364f; break;
    case -116: k = h ? Corners{{0.5f, 0, 1, 0, 1, 1, 1, 1}} : Corners{{0, 0, 1, 0, 1, 1, 0.5f, 1}}; exact = -116.477364f; break;
    case 135: k = {{0, 0, 1, 0, 1, 0, 0, 1}}; exact = 135.0f; break;
    case -135: k = {{0, 0, 1, 0, 1, 1, 0, 0}}; exact = -135.0f; break;
    case 154: k = h ? Corners{{0, 0, 1, 0, 1, 0, 0, 0.5f}} : Corners{{0, 0, 1, 0, 1, 0.5f, 0, 1}}; exact = 153.522644f; break;
    case -154: k = h ? Corners{{0, 0, 1, 0, 1, 0.5f, 0, 0}} : Corners{{0, 0, 1, 0, 1, 1, 0, 0.5f}}; exact = -153.522644f; break;
    default: break;  // an unknown class keeps its corners at the origin
    }
    lmSceneTileType& t = table[index];
    // The numbers are x, y pairs: corner 2 comes from c[4] and c[5].
    for (int i = 0; i < 4; ++i)
        t.corners[i] = lmVector2(k.c[2 * i], k.c[2 * i + 1]);
    t.angle = angle;
    t.exactAngle = exact;
    t.half = half;
}
