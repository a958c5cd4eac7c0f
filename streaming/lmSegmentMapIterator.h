#pragma once
// A walk over the loaded segments of a segment map, each once per walk.
// With y fastest the columns of a window are walked top to bottom, else its
// rows left to right; in storage order each window starts at cell (0, 0),
// otherwise at the cell of its top-left segment, so the walk follows the
// world. Dereferencing stamps the segment with the walk's pass stamp.
class lmSceneSegment;
class lmSegmentMap;

class lmSegmentMapIterator {
public:
    lmSegmentMapIterator(lmSegmentMap* map, unsigned window, unsigned row, unsigned column, unsigned stamp,
                         bool yFastest, bool storageOrder);

    lmSceneSegment* operator*();
    lmSegmentMapIterator& operator++()
    {
        Increment();
        SkipToVisitable();
        return *this;
    }
    bool operator==(const lmSegmentMapIterator& o) const
    {
        return map == o.map && window == o.window && row == o.row && column == o.column && yFastest == o.yFastest;
    }
    bool operator!=(const lmSegmentMapIterator& o) const { return !(*this == o); }
    unsigned GetWindowIndex() const;

private:
    void Increment();
    void SkipToVisitable();
    void TakeOrigin();
    lmSceneSegment* Current() const;

    lmSegmentMap* map;
    unsigned window;
    unsigned row;
    unsigned column;
    unsigned stamp;
    bool yFastest;
    bool storageOrder;
    unsigned originX = 0;
    unsigned originY = 0;
};

class lmSegmentMapOrderContainer {
public:
    lmSegmentMapOrderContainer(lmSegmentMap* m, bool y, bool storage) : map(m), yFastest(y), storageOrder(storage) {}
    lmSegmentMapIterator begin();
    lmSegmentMapIterator end();

private:
    lmSegmentMap* map;
    bool yFastest;
    bool storageOrder;
};
