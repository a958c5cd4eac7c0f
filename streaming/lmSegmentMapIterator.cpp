/*
 * Steps through the cells of one window after another, stopping at segments that do not yet carry
 * the walk's stamp. Construction and ++ both finish in SkipToVisitable, so the iterator comes to
 * rest on such a segment or at the end. Dereferencing stamps the segment, which makes later
 * windows pass over it.
 */
#include "streaming/lmSegmentMapIterator.h"

#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSegmentMap.h"

lmSegmentMapIterator::lmSegmentMapIterator(lmSegmentMap* m, unsigned w, unsigned r, unsigned c, unsigned s,
                                           bool y, bool storage)
    : map(m), window(w), row(r), column(c), stamp(s), yFastest(y), storageOrder(storage)
{
    TakeOrigin();
    SkipToVisitable();
}

void lmSegmentMapIterator::TakeOrigin()
{
    originX = originY = 0;
    if (storageOrder || window >= map->GetWindowCount())
        return;
    const int side = int(map->GetWindowSide());
    const auto& centre = map->GetCentres()[window];
    // With side 32 and centre x 10 the leftmost segment has x -5, which sits in column 27.
    originX = unsigned(lmWorldGrid::FloorMod(centre.first - side / 2 + 1, side));
    originY = unsigned(lmWorldGrid::FloorMod(centre.second - side / 2 + 1, side));
}

unsigned lmSegmentMapIterator::GetWindowIndex() const
{
    const unsigned side = map->GetWindowSide();
    unsigned x = originX + (yFastest ? row : column);
    unsigned y = originY + (yFastest ? column : row);
    // Both terms are below side, so one subtraction wraps the sum: 27 + 5 becomes 0.
    if (x >= side)
        x -= side;
    if (y >= side)
        y -= side;
    return x + side * y;
}

lmSceneSegment* lmSegmentMapIterator::Current() const
{
    return map->Cell(window, GetWindowIndex());
}

void lmSegmentMapIterator::Increment()
{
    const unsigned side = map->GetWindowSide();
    if (++column < side)
        return;
    column = 0;
    if (++row < side)
        return;
    row = 0;
    ++window;
    TakeOrigin();
}

void lmSegmentMapIterator::SkipToVisitable()
{
    // Every window holds side x side cells: the map changes its windows and
    // their side together.
    while (window < map->GetWindowCount()) {
        lmSceneSegment* s = Current();
        if (s && s->visitStamp != stamp)
            return;
        Increment();
    }
    // Comparison reads row and column, so a finished walk must stand at 0, 0 to equal end().
    row = column = 0;
}

lmSceneSegment* lmSegmentMapIterator::operator*()
{
    lmSceneSegment* s = Current();
    // A segment stepped over without this stamp can come up again in another window.
    if (s)
        s->visitStamp = stamp;
    return s;
}

lmSegmentMapIterator lmSegmentMapOrderContainer::begin()
{
    return map->begin(yFastest, storageOrder);
}

lmSegmentMapIterator lmSegmentMapOrderContainer::end()
{
    return map->end(yFastest, storageOrder);
}
