/*
 * Turns the branching edge and end rules into look-up tables by running them over made-up tiles.
 * Build first sorts the shapes' angles into classes per side, then fills the edge and end tables,
 * and last derives the fixed, alone and neighbour-code tables. The later steps read the class
 * codes and end entries of the earlier ones, so the order matters. GetRuleTables runs this once
 * and hands out the same tables from then on.
 */
#include "scene/lmSceneTileRuleTables.h"

namespace lmSceneTileEdgeRules {

namespace {

int Mapped(unsigned side, int angle)
{
    switch (side) {
    case lmSceneTileData::kTop: return Fa(angle);
    case lmSceneTileData::kBottom: return Fb(angle);
    case lmSceneTileData::kLeft: return Fl(angle);
    default: return Fr(angle);
    }
}

lmSceneTileData WithShape(unsigned shape)
{
    lmSceneTileData t;
    t.SetLookupIndex(short(shape));
    return t;
}

uint16_t Pack(unsigned end, bool cap, int angleByte)
{
    // The cast to uint8_t keeps a negative angle out of the cap bits: -13 becomes 0xF3. The
    // largest result is 0x2FF, so no packed end can equal kNotFixed.
    return uint16_t((cap ? 0x100u << end : 0u) | uint8_t(int8_t(angleByte)));
}

RuleTables* Build()
{
    // Static storage starts out zeroed, which the |= steps below rely on, and it outlives the
    // call, so the returned pointer stays valid.
    static RuleTables t;
    // Per side: the raw angle standing for each class, in order of first use.
    int stands[4][7] = {};
    for (unsigned side = 0; side < 4; ++side) {
        int mapped[7];
        unsigned count = 0;
        for (unsigned shape = 0; shape < 32; ++shape) {
            const int a = AngleOf(WithShape(shape));
            unsigned c = 0;
            while (c < count && mapped[c] != Mapped(side, a))
                ++c;
            if (c == count) {
                // The shape table has seven mapped angles per side at most:
                // a class past them would not fit its 3-bit code.
                if (count == 7)
                    continue;
                mapped[count] = Mapped(side, a);
                stands[side][count++] = a;
            }
            t.classes[shape] = uint16_t(t.classes[shape] | (c + 1) << (3 * side));
        }
    }

    for (unsigned b0 = 0; b0 < 256; ++b0)
        t.solidAndShape[b0] = (b0 & 0x80u) << 9 | (b0 & 31u) << 17;

    for (unsigned side = 0; side < 4; ++side) {
        for (unsigned own = 0; own < 64; ++own) {
            for (unsigned near = 0; near < 64; ++near) {
                // The two neighbours differ only in sprite data. If same, drawn and undrawn agree,
                // a shape rule decided the value; if not, it hangs on the sprite data and the draw
                // flag.
                lmSceneTileData a = WithShape(own >> 1), n = WithShape(near >> 1), other = n;
                a.SetSolid(own & 1u);
                n.SetSolid(near & 1u);
                other.SetSolid(near & 1u);
                a.SetSpriteData(1);
                n.SetSpriteData(1);
                other.SetSpriteData(2);
                const int same = EdgeValue(a, n, side, true);
                const int drawn = EdgeValue(a, other, side, true);
                const int undrawn = EdgeValue(a, other, side, false);
                t.edges[side][own][near] =
                    uint8_t(same == drawn && drawn == undrawn ? same : RuleTables::kByDrawFlag);
            }
        }
    }

    for (unsigned side = 0; side < 4; ++side) {
        for (unsigned own = 0; own < 7; ++own) {
            for (unsigned codes = 0; codes < 512; ++codes) {
                for (unsigned end = 0; end < 2; ++end) {
                    Around n;
                    n.ownAngle = stands[side][own];
                    n.shape = 0;  // no fixed ends: those come from their own table
                    for (unsigned k = 0; k < 3; ++k) {
                        // The first neighbour of the end sits in the top three bits. Codes 66,
                        // which is 1 << 6 | 2, means the first joins with class 0, the second does
                        // not join and the third joins with class 1.
                        const unsigned code = codes >> (6 - 3 * k) & 7u;
                        if (code == 0)
                            continue;
                        const unsigned near = kEndNeighbours[side][end][k];
                        n.joins |= 1u << near;
                        n.angles[near] = stands[side][code - 1];
                    }
                    const Ends e = SideEnds(n, side);
                    t.ends[side][end][own << 9 | codes] = end ? Pack(1, e.secondCap, e.second) : Pack(0, e.firstCap, e.first);
                }
            }
        }
        for (unsigned shape = 0; shape < 32; ++shape) {
            Around plain;
            plain.ownAngle = AngleOf(WithShape(shape));
            Around fixed = plain;
            fixed.shape = shape;
            // With no neighbours every end of the plain tile is capped, so a fixed end shows up by
            // its cleared cap even when its angle difference is 0.
            const Ends p = SideEnds(plain, side), f = SideEnds(fixed, side);
            const bool firstFixed = p.firstCap != f.firstCap || p.first != f.first;
            const bool secondFixed = p.secondCap != f.secondCap || p.second != f.second;
            t.fixed[side][0][shape] = firstFixed ? Pack(0, f.firstCap, f.first) : RuleTables::kNotFixed;
            t.fixed[side][1][shape] = secondFixed ? Pack(1, f.secondCap, f.second) : RuleTables::kNotFixed;
            t.anyFixed[shape] = t.anyFixed[shape] || firstFixed || secondFixed;
        }
    }

    for (unsigned ends = 0; ends < 256; ++ends)
        for (unsigned end = 0; end < 8; ++end)
            if (ends >> end & 1u)
                t.endBytes[ends] |= uint64_t(0xFF) << 8 * end;

    for (unsigned shape = 0; shape < 32; ++shape) {
        for (unsigned end = 0; end < 8; ++end) {
            const unsigned side = end / 2, which = end % 2;
            const unsigned own = (t.classes[shape] >> 3 * side & 7u) - 1u;
            // Neighbour bits of 0 mean that nothing joins. End 5, for example, is the second end
            // of the left edge: its cap moves from bit 9 to bit 5 and its angle goes to byte 5.
            unsigned e = t.ends[side][which][own << 9];
            if (t.fixed[side][which][shape] != RuleTables::kNotFixed)
                e = t.fixed[side][which][shape];
            t.aloneCaps[shape] = uint8_t(t.aloneCaps[shape] | (e >> (8 + which) & 1u) << end);
            t.aloneAngles[shape] |= uint64_t(e & 0xFFu) << 8 * end;
        }
    }

    for (unsigned side = 0; side < 4; ++side) {
        const unsigned word = side / 2, at = 18 * (side % 2);
        for (unsigned end = 0; end < 2; ++end) {
            for (unsigned m = 0; m < 3; ++m) {
                const unsigned near = kEndNeighbours[side][end][m];
                for (unsigned shape = 0; shape < 32; ++shape) {
                    const uint64_t code = t.classes[shape] >> (3 * side) & 7u;
                    // The shift has to match how the end table was indexed above. Every slot
                    // belongs to one neighbour position, so the words of all eight neighbours can
                    // be ORed together without clashing.
                    t.gives[word][near][shape] |= code << (at + 9 * end + 3 * (2 - m));
                }
            }
        }
    }
    return &t;
}

} // namespace

const RuleTables& GetRuleTables()
{
    // Built on the first call, which has to come after kShapes is set, because Build reads the
    // shape angles through it.
    static const RuleTables* const tables = Build();
    return *tables;
}

} // namespace lmSceneTileEdgeRules
