// A write's edge upkeep: the edge rules of the written tile and of its four
// neighbours' facing sides, then the end rules of the 3 x 3 cells around it,
// looked up in the rule tables (lmSceneTileRuleTables) rather than branched
// through, and only where their result can differ from what the cells hold.
#include "scene/lmScene.h"

#include "scene/lmSceneTileRuleTables.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <cstring>

using namespace lmSceneTileEdgeRules;

namespace {

// The 5 x 5 cells around a written tile, index k + 5 j for column k and row
// j: every edge and end update of one write reads only these and writes
// only the 3 x 3 in the middle. They are read once, from the at most four
// segments that hold them; what the rules read of each cell (its sprite
// data, solidity and shape, which edge updates never change) is worked out
// once; the rules run in their order on the records here, and the cells
// that changed are stored once each, which leaves the same records (and,
// since the counts before and after a store add up, the same running
// totals) as storing after every single update.
class TileBlock {
public:
    static constexpr int kCentre = 12;
    static constexpr uint32_t kSolid = 1u << 16;

    TileBlock(lmSceneStreaming* streaming, int x, int y, unsigned layer, const RuleTables& rules)
        : x0(x - 2), y0(y - 2), layer(layer), rules(rules), centre(streaming->GetSegmentAtTile(x, y, layer))
    {
        if (centre)
            ReadAround(streaming, centre);
        else
            ReadCorners(streaming);
        // What the rules read of each cell, in one number: its sprite data
        // (bits 0-15), whether it is solid (bit 16) and its shape index
        // (bits 17-21). A neighbour joins a tile when it is solid with the
        // same sprite data: when its bits 0-16 are the tile's sprite data
        // with bit 16 set.
        for (int i = 0; i < 25; ++i)
            about[i] = About(cell[i].bytes);
    }

    uint32_t About(const uint8_t* b) const
    {
        uint16_t data;
        std::memcpy(&data, &b[11], 2);
        return data | rules.solidAndShape[b[0]];
    }

    // Which ends of the 3 x 3 cells' edges the end rules must work out
    // after a write that replaced record before (null: unknown, all of
    // them), when the cells of settled (bit (dx + 1) + 3 (dy + 1)) were
    // settled before it. Ends are bits 2 side + end, the order of the caps
    // in byte 2 and of the end-angle bytes. A settled cell's ends stay
    // right while what they are worked out from stays: the cell's own
    // record and what each neighbour gives it. Of the written tile a
    // neighbour sees only whether it joins and, if so, its shape's classes,
    // and only through the ends that read that neighbour; of its own
    // record an edge update changes one side, whose ends Edge keeps or has
    // worked out again.
    void Plan(const lmSceneTileData* before, unsigned settled)
    {
        // A cell whose segment is not loaded has nothing to work out.
        if (loaded == (1u << 25) - 1) {
            redo[6] = redo[7] = redo[8] = redo[11] = redo[12] = redo[13] = redo[16] = redo[17] = redo[18] = 255u;
        } else {
            for (int i : {6, 7, 8, 11, 12, 13, 16, 17, 18})
                redo[i] = loaded >> i & 1u ? 255u : 0u;
        }
        if (!before)
            return;
        const uint32_t was = About(before->bytes), is = about[kCentre];
        const unsigned wasClasses = rules.classes[was >> 17], isClasses = rules.classes[is >> 17];
        // By place in the 3 x 3: the cell, and its ends that read the
        // written tile. The first ends of top and bottom edges read L, UL
        // and DL, the second R, UR and DR; the first ends of left and right
        // edges A, UL and UR, the second B, DL and DR.
        static const int cells[9] = {6, 7, 8, 11, 12, 13, 16, 17, 18};
        static const unsigned reading[9] = {0xAAu, 0xA0u, 0xA5u, 0x0Au, 0u, 0x05u, 0x5Au, 0x50u, 0x55u};
        for (unsigned left = settled & ~16u & 511u; left; left &= left - 1) {
            const int place = __builtin_ctz(left), i = cells[place];
            const uint32_t mine = (about[i] & 0xFFFFu) | kSolid;
            const unsigned gave = (was & 0x1FFFFu) == mine ? wasClasses : 0u;
            const unsigned gives = (is & 0x1FFFFu) == mine ? isClasses : 0u;
            redo[i] = gave == gives ? 0u : reading[place];
            keeps |= 1u << i;
        }
    }

    // The edge rule of cell i's side facing cell n: bits 0 and 3 of the
    // value set, bits 1 and 2 (the caps) cleared for the end rules; but a
    // settled neighbour whose side had an edge and keeps one keeps its caps
    // and end angles, which the end rules would give it again.
    void Edge(int i, unsigned side, int n, bool draw)
    {
        if (!(loaded >> i & 1u))
            return;
        unsigned v = rules.edges[side][about[i] >> 16 & 63u][about[n] >> 16 & 63u];
        if (v == RuleTables::kByDrawFlag)
            v = (about[n] ^ about[i]) & 0xFFFFu ? unsigned(draw) : 0u;
        uint8_t* b = cell[i].bytes;
        const unsigned had = (b[1] >> side | b[1] >> (side + 4)) & 1u;
        const unsigned b1 = (b[1] & ~(0x11u << side)) | (v & 1u) << side | (v >> 3 & 1u) << (side + 4);
        unsigned b2 = b[2];
        if (!(keeps >> i & 1u) || !had || !v) {
            b2 &= ~(3u << 2 * side);
            if (keeps >> i & 1u && v)
                redo[i] |= 3u << 2 * side;
        }
        if (b1 != b[1] || b2 != b[2]) {
            b[1] = uint8_t(b1);
            b[2] = uint8_t(b2);
            changed |= 1u << i;
        }
    }

    // The end rules of every side of cell i that has an edge and is to be
    // worked out.
    void Ends(int i)
    {
        // Byte 1 holds bits 0 and 3 of the four edge values.
        const unsigned b1 = cell[i].bytes[1];
        // Both ends of each side with an edge.
        static const uint8_t bothEnds[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                             0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};
        if (const unsigned ends = bothEnds[(b1 | b1 >> 4) & 15u] & redo[i])
            WorkOutEnds(i, ends);
    }

    // The four edges of the written tile: no caps are kept there.
    void CentreEdges(bool draw)
    {
        const int i = kCentre;
        if (!(loaded >> i & 1u))
            return;
        unsigned b1 = 0;
        static const int facing[4] = {i - 5, i + 5, i - 1, i + 1};
        for (unsigned side = 0; side < 4; ++side) {
            const int n = facing[side];
            unsigned v = rules.edges[side][about[i] >> 16 & 63u][about[n] >> 16 & 63u];
            if (v == RuleTables::kByDrawFlag)
                v = (about[n] ^ about[i]) & 0xFFFFu ? unsigned(draw) : 0u;
            b1 |= (v & 1u) << side | (v >> 3 & 1u) << (side + 4);
        }
        uint8_t* b = cell[i].bytes;
        if (b1 != b[1] || b[2] != 0) {
            b[1] = uint8_t(b1);
            b[2] = 0;
            changed |= 1u << i;
        }
    }

private:
    __attribute__((noinline)) void WorkOutEnds(int i, unsigned ends)
    {
        // Which neighbours join (in Near's order: above, below, left, right,
        // up-left, up-right, down-left, down-right).
        const uint32_t mine = (about[i] & 0xFFFFu) | kSolid;
        static const int near[8] = {-5, 5, -1, 1, -6, -4, 4, 6};
        const uint32_t* a = &about[i];
        auto joining = [&](int at, unsigned k) { return unsigned((a[at] & 0x1FFFFu) == mine) << k; };
        const unsigned joins = joining(-5, 0) | joining(5, 1) | joining(-1, 2) | joining(1, 3) | joining(-6, 4) |
                               joining(-4, 5) | joining(4, 6) | joining(6, 7);
        const unsigned shape = about[i] >> 17;
        unsigned caps;
        uint64_t angles;
        if (!joins) {
            // Alone: every end as the shape has it on its own.
            caps = rules.aloneCaps[shape];
            angles = rules.aloneAngles[shape];
        } else {
            // What the joining neighbours give the ends' table indices: of
            // the top and bottom edges (across) the first ends read L, UL, DL
            // and the second R, UR, DR; of the left and right edges (down)
            // the first A, UL, UR and the second B, DL, DR.
            uint64_t across = 0, down = 0;
            for (unsigned left = joins; left; left &= left - 1) {
                const unsigned k = __builtin_ctz(left), s = about[i + near[k]] >> 17;
                across |= rules.gives[0][k][s];
                down |= rules.gives[1][k][s];
            }
            const unsigned classes = rules.classes[shape];
            caps = 0;
            angles = 0;
            if (ends & 0x03u)
                SideEnds<lmSceneTileData::kTop>(classes, across, caps, angles);
            if (ends & 0x0Cu)
                SideEnds<lmSceneTileData::kBottom>(classes, across >> 18, caps, angles);
            if (ends & 0x30u)
                SideEnds<lmSceneTileData::kLeft>(classes, down, caps, angles);
            if (ends & 0xC0u)
                SideEnds<lmSceneTileData::kRight>(classes, down >> 18, caps, angles);
            if (rules.anyFixed[shape]) {
                for (unsigned end = 0; end < 8; ++end) {
                    const unsigned e = rules.fixed[end / 2][end % 2][shape];
                    if (e == RuleTables::kNotFixed)
                        continue;
                    caps = (caps & ~(1u << end)) | (e >> (8 + end % 2) & 1u) << end;
                    angles = (angles & ~(uint64_t(0xFF) << 8 * end)) | uint64_t(e & 0xFFu) << 8 * end;
                }
            }
        }
        // Only the ends to work out change: the caps in byte 2 (bit 2 side
        // + end), the end-angle bytes in bytes 3 to 10 (little-endian).
        const uint64_t bytes = rules.endBytes[ends];
        uint8_t* b = cell[i].bytes;
        uint64_t had;
        std::memcpy(&had, &b[3], 8);
        caps = (b[2] & ~ends) | (caps & ends);
        angles = (had & ~bytes) | (angles & bytes);
        if (caps != b[2] || angles != had) {
            b[2] = uint8_t(caps);
            std::memcpy(&b[3], &angles, 8);
            changed |= 1u << i;
        }
    }

    // Both ends of one side, from its 18 bits of the gathered word, into the
    // caps (bits 2 Side, 2 Side + 1) and the end-angle bytes.
    template <unsigned Side>
    void SideEnds(unsigned classes, uint64_t word, unsigned& caps, uint64_t& angles) const
    {
        const unsigned base = ((classes >> 3 * Side & 7u) - 1u) << 9;
        const unsigned e0 = rules.ends[Side][0][base | unsigned(word & 511u)];
        const unsigned e1 = rules.ends[Side][1][base | unsigned(word >> 9 & 511u)];
        caps |= ((e0 | e1) >> 8 & 3u) << 2 * Side;
        angles |= uint64_t((e0 & 0xFFu) | (e1 & 0xFFu) << 8) << 16 * Side;
    }

public:
    // The segment of the written tile, or null when it is not loaded.
    lmSceneSegment* Centre() const { return centre; }

    void WriteBack()
    {
        const bool one = !corners && splitX == 5 && splitY == 5;
        for (uint32_t left = changed; left; left &= left - 1) {
            const int i = __builtin_ctz(left);
            lmSceneSegment* s = one ? quarter[0] : SegmentOf(i);
            const int side = int(s->side);
            lmSceneTileData t;
            std::memcpy(t.bytes, cell[i].bytes, sizeof t.bytes);
            s->SetTileEdgesLocal(x0 + i % 5 - side * s->x, y0 + i / 5 - side * s->y, layer, t);
        }
    }

private:
    lmSceneSegment* SegmentOf(int i) const
    {
        if (corners)
            return segment[i];
        return quarter[(i % 5 >= splitX) + 2 * (i / 5 >= splitY)];
    }

    // The written tile's segment holds the middle of the block; columns and
    // rows past its edges lie in the segments next to it that way. The
    // block is split where it crosses a segment edge (splitX, splitY: the
    // first column and row of the second segment that way, 5 when none).
    void ReadAround(lmSceneStreaming* streaming, lmSceneSegment* own)
    {
        const int side = int(own->side);
        const int lx = x0 - side * own->x, ly = y0 - side * own->y;
        if (lx >= 0 && ly >= 0 && lx + 5 <= side && ly + 5 <= side) {
            // The usual case: the whole block in the written tile's segment.
            quarter[0] = own;
            loaded = (1u << 25) - 1;
            if (const lmSceneTileData* tiles = own->LayerTiles(layer)) {
                const lmSceneTileData* from = &tiles[lx + side * ly];
                for (int j = 0; j < 5; ++j, from += side)
                    std::memcpy(&cell[5 * j], from, 5 * sizeof(Record));
            } else {
                std::memset(cell, 0, sizeof cell);
            }
            return;
        }
        splitX = lx < 0 ? -lx : (lx + 5 > side ? side - lx : 5);
        splitY = ly < 0 ? -ly : (ly + 5 > side ? side - ly : 5);
        // Quarter q = right + 2 * below; own is the one holding the middle.
        const int ownQuarter = (lx < 0) + 2 * (ly < 0);
        for (int q = 0; q < 4; ++q) {
            const int k0 = q & 1 ? splitX : 0, k1 = q & 1 ? 5 : splitX;
            const int j0 = q & 2 ? splitY : 0, j1 = q & 2 ? 5 : splitY;
            if (k0 >= k1 || j0 >= j1)
                continue;
            lmSceneSegment* s = q == ownQuarter ? own : streaming->GetSegmentAtTile(x0 + k0, y0 + j0, layer);
            quarter[q] = s;
            const lmSceneTileData* tiles = s ? s->LayerTiles(layer) : nullptr;
            if (s) {
                const uint32_t row = ((1u << (k1 - k0)) - 1) << k0;
                for (int j = j0; j < j1; ++j)
                    loaded |= row << 5 * j;
            }
            if (!tiles) {
                // Nothing stored there: empty tiles.
                for (int j = j0; j < j1; ++j)
                    std::memset(&cell[k0 + 5 * j], 0, size_t(k1 - k0) * sizeof(Record));
                continue;
            }
            const lmSceneTileData* from = &tiles[(x0 + k0 - side * s->x) + side * (y0 + j0 - side * s->y)];
            if (k1 - k0 == 5) {
                // Whole rows, the usual case.
                for (int j = j0; j < j1; ++j, from += side)
                    std::memcpy(&cell[5 * j], from, 5 * sizeof(Record));
                continue;
            }
            for (int j = j0; j < j1; ++j, from += side)
                for (int k = k0; k < k1; ++k)
                    std::memcpy(&cell[k + 5 * j], &from[k - k0], sizeof(lmSceneTileData));
        }
    }

    // The written tile's segment is not loaded, but others in the block may
    // be: the segments of the block's corners are all it touches.
    void ReadCorners(lmSceneStreaming* streaming)
    {
        corners = true;
        std::memset(cell, 0, sizeof cell);
        lmSceneSegment* found[4] = {streaming->GetSegmentAtTile(x0, y0, layer),
                                    streaming->GetSegmentAtTile(x0 + 4, y0, layer),
                                    streaming->GetSegmentAtTile(x0, y0 + 4, layer),
                                    streaming->GetSegmentAtTile(x0 + 4, y0 + 4, layer)};
        for (int i = 0; i < 25; ++i) {
            const int wx = x0 + i % 5, wy = y0 + i / 5;
            segment[i] = nullptr;
            for (lmSceneSegment* s : found) {
                const int side = int(s ? s->side : 0);
                if (s && wx >= side * s->x && wy >= side * s->y && wx < side * (s->x + 1) && wy < side * (s->y + 1))
                    segment[i] = s;
            }
            if (lmSceneSegment* s = segment[i]) {
                loaded |= 1u << i;
                const int side = int(s->side);
                if (const lmSceneTileData* tiles = s->LayerTiles(layer))
                    std::memcpy(&cell[i], &tiles[(wx - side * s->x) + side * (wy - side * s->y)], sizeof(Record));
            }
        }
    }

    int x0, y0;
    unsigned layer;
    const RuleTables& rules;
    lmSceneSegment* const centre;  // the written tile's segment, or null
    int splitX = 5, splitY = 5;
    lmSceneSegment* quarter[4] = {};
    bool corners = false;        // cells found one by one (segment), not by quarters
    lmSceneSegment* segment[25];  // when corners
    uint32_t loaded = 0;          // bit i: cell i's segment is loaded
    uint32_t changed = 0;         // bit i: cell i is to be stored
    uint32_t keeps = 0;           // bit i: cell i was settled before the write
    // The records, as stored (left unset until read).
    struct Record {
        uint8_t bytes[sizeof(lmSceneTileData)];
    };
    static_assert(sizeof(Record) == sizeof(lmSceneTileData), "a record is its bytes");
    Record cell[25];
    uint32_t about[25];
    unsigned redo[25];  // of the 3 x 3: the ends the end rules work out (bit 2 side + end)
};

} // namespace

void lmScene::UpdateTileEdges(int x, int y, unsigned layer, bool draw)
{
    UpkeepTileEdges(x, y, layer, draw, nullptr, 0);
}

void lmScene::UpkeepTileEdges(int x, int y, unsigned layer, bool draw, const lmSceneTileData* before,
                              unsigned settled)
{
    if (!streaming || layer >= layerCount)
        return;
    TileBlock block(streaming, x, y, layer, GetRuleTables());
    block.Plan(before, settled);
    const int c = TileBlock::kCentre;
    block.CentreEdges(draw);
    block.Edge(c - 5, lmSceneTileData::kBottom, c, !draw);
    block.Edge(c + 5, lmSceneTileData::kTop, c, !draw);
    block.Edge(c - 1, lmSceneTileData::kRight, c, !draw);
    block.Edge(c + 1, lmSceneTileData::kLeft, c, !draw);
    block.Ends(6);
    block.Ends(7);
    block.Ends(8);
    block.Ends(11);
    block.Ends(12);
    block.Ends(13);
    block.Ends(16);
    block.Ends(17);
    block.Ends(18);
    block.WriteBack();
    // Every one of the 3 x 3 now holds what the end rules give it.
    if (lmSceneSegment* s = block.Centre())
        s->SettleAround(x, y, layer);
}
