#pragma once
// Which segments are loaded: one square window of segments around each
// camera. A window is a ring: segment (x, y) always sits in cell
// (x mod side, y mod side), so a camera that moves one segment changes one
// row or column of cells in place. For a centre (cx, cy) and side W a window
// covers cx - W/2 + 1 .. cx - W/2 + W (W = 32: cx - 15 .. cx + 16).
//
// Walks visit every loaded segment once even when several windows hold it:
// each walk takes a new pass stamp from the owner and skips segments that
// already carry it.
#include "streaming/lmSegmentMapIterator.h"

#include <utility>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmSceneSegment;
class lmSceneStreaming;

class lmSegmentMap {
public:
    using Centres = std::vector<std::pair<int, int>>;

    lmSegmentMap() = default;
    lmSegmentMap(const lmSegmentMap&) = delete;
    lmSegmentMap& operator=(const lmSegmentMap&) = delete;

    // Forgets every centre and window; segments are not touched.
    void Clear();
    // Applied by the next Update; callers keep it at least 1.
    void SetStreamWidth(unsigned width) { streamWidth = width; }
    unsigned GetStreamWidth() const { return streamWidth; }
    unsigned GetWindowSide() const { return windowSide; }
    // Slides, builds or drops one window per centre; newly loaded segments are
    // streamed in after every window is in place, and segments that no window
    // holds any more are queued on the owner for unloading.
    void Update(const Centres& centres);
    lmSceneSegment* GetSegment(int x, int y) const;
    lmSceneSegment* GetSegmentWindow(unsigned window, int x, int y) const;
    void ClearSegment(lmSceneSegment* segment);

    lmSegmentMapOrderContainer Order(bool yFastest, bool storageOrder);
    lmSegmentMapIterator begin(bool yFastest, bool storageOrder);
    lmSegmentMapIterator end(bool yFastest, bool storageOrder);

    const Centres& GetCentres() const { return centres; }
    unsigned GetWindowCount() const { return unsigned(windows.size()); }
    lmSceneSegment* Cell(unsigned window, unsigned index) const { return windows[window][index]; }
    unsigned CellCount(unsigned window) const { return unsigned(windows[window].size()); }
    unsigned CellIndex(int x, int y) const;

    // Save states (lmSceneStreamingSaveState.cpp): the stream width, the
    // window side, the centres and every cell of every window. A load
    // replaces the centres and windows; the map owns the segments its windows
    // hold, so it claims each of them, once however many windows hold it.
    void Tidemod_SaveState(lmCheckpoint& checkpoint) const;
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Fills the map of a streaming state's fork: the same sizes and centres,
    // and in every cell the fork of its segment, which the copy owns.
    void Tidemod_Fork(lmForkState& state, lmSegmentMap& copy) const;

    lmSceneStreaming* owner = nullptr;

private:
    unsigned CellIndex(int x, int y, unsigned side) const;
    void Load(unsigned window, int x, int y, unsigned side, std::vector<lmSceneSegment*>& fresh);

    unsigned streamWidth = 32;
    unsigned windowSide = 32;
    Centres centres;
    std::vector<std::vector<lmSceneSegment*>> windows;
};
