/*
 * Keeps a square window of segment pointers around each centre and brings them all up to date in
 * one pass. Update slides or rebuilds the windows, collecting the segments they displace and those
 * newly created. The new ones stream in once every window has its final side; last, the displaced
 * ones give up their window counts and are retired at 0. Lookups use the same modulo cell index
 * and check the coordinates of what they find.
 */
#include "streaming/lmSegmentMap.h"

#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <cstdlib>

using lmWorldGrid::FloorMod;

// The side and stream width stay, and the next Update, finding no window to slide, builds each one
// whole.
void lmSegmentMap::Clear()
{
    centres.clear();
    windows.clear();
}

// The side is a parameter because Update fills windows of a new width while windowSide still holds
// the old one. With side 32, x -5 and x 27 share column 27.
unsigned lmSegmentMap::CellIndex(int x, int y, unsigned side) const
{
    return unsigned(FloorMod(x, int(side))) + side * unsigned(FloorMod(y, int(side)));
}

unsigned lmSegmentMap::CellIndex(int x, int y) const
{
    return CellIndex(x, y, windowSide);
}

void lmSegmentMap::Load(unsigned window, int x, int y, unsigned side, std::vector<lmSceneSegment*>& fresh)
{
    bool created = false;
    lmSceneSegment* s = owner ? owner->LoadSegment(x, y, true, &created) : nullptr;
    windows[window][CellIndex(x, y, side)] = s;
    if (created)
        fresh.push_back(s);
}

void lmSegmentMap::Update(const Centres& wanted)
{
    const unsigned w = streamWidth ? streamWidth : 1;
    const int half = int(w / 2);
    const size_t cells = size_t(w) * w;
    std::vector<lmSceneSegment*> shifted;
    std::vector<lmSceneSegment*> whole;
    std::vector<lmSceneSegment*> fresh;

    for (unsigned l = 0; l < wanted.size(); ++l) {
        // A new window takes its wanted centre, so dx and dy are 0; its lack of cells is what
        // makes the size test below build it whole.
        if (windows.size() == l) {
            centres.push_back(wanted[l]);
            windows.emplace_back();
        }
        const int cx = wanted[l].first, cy = wanted[l].second;
        const int dx = cx - centres[l].first, dy = cy - centres[l].second;
        const int x0 = cx - half + 1, x1 = x0 + int(w);
        const int y0 = cy - half + 1, y1 = y0 + int(w);
        std::vector<lmSceneSegment*>& window = windows[l];

        if (std::abs(dx) > int(w) || std::abs(dy) > int(w) || window.size() != cells) {
            whole.insert(whole.end(), window.begin(), window.end());
            window.assign(cells, nullptr);
            for (int x = x0; x < x1; ++x)
                for (int y = y0; y < y1; ++y)
                    Load(l, x, y, w, fresh);
        } else if (dx != 0 || dy != 0) {
            // The columns the old range lacks, over the full height; in the
            // other columns the rows it lacks.
            const int newX0 = dx >= 0 ? x1 - dx : x0;
            const int newX1 = dx >= 0 ? x1 : x0 - dx;
            const int newY0 = dy >= 0 ? y1 - dy : y0;
            const int newY1 = dy >= 0 ? y1 : y0 - dy;
            // With w 32 and the centre's x going from 10 to 12, x0 is -3 and x1 is 29, so columns
            // 27 and 28 are new. They take over the cells of columns -5 and -4, which just left
            // the range.
            for (int x = x0; x < x1; ++x) {
                const bool newColumn = x >= newX0 && x < newX1;
                for (int y = newColumn ? y0 : newY0; y < (newColumn ? y1 : newY1); ++y) {
                    // The cell still holds the segment that left, so it is noted before Load
                    // overwrites it.
                    shifted.push_back(window[CellIndex(x, y, w)]);
                    Load(l, x, y, w, fresh);
                }
            }
        }
        centres[l] = wanted[l];
    }

    // Windows without a centre any more go too. They are dropped before the
    // new segments stream in, so that every lookup meanwhile sees windows of
    // one side.
    for (size_t l = wanted.size(); l < windows.size(); ++l)
        whole.insert(whole.end(), windows[l].begin(), windows[l].end());
    windows.resize(wanted.size());
    centres.resize(wanted.size());
    windowSide = w;
    if (owner)
        owner->InvalidateLookups();

    for (lmSceneSegment* s : fresh)
        s->StreamIn();

    // Retire after loading: a segment that entered one window while leaving
    // another never reaches a count of 0.
    for (std::vector<lmSceneSegment*>* list : {&shifted, &whole}) {
        for (lmSceneSegment* s : *list) {
            // Each entry stands for one lost cell, so a segment dropped by two windows is listed
            // twice and lowered twice. Cells may be null.
            if (!s || s->windowCount == 0)
                continue;
            if (--s->windowCount != 0)
                continue;
            if (owner)
                owner->Retire(s);
        }
    }
}

lmSceneSegment* lmSegmentMap::GetSegmentWindow(unsigned window, int x, int y) const
{
    if (window >= windows.size() || windows[window].size() != size_t(windowSide) * windowSide)
        return nullptr;
    lmSceneSegment* s = windows[window][CellIndex(x, y)];
    // Coordinates a whole side apart share a cell, so the one found may hold a different segment
    // than the one asked for.
    return s && s->x == x && s->y == y ? s : nullptr;
}

lmSceneSegment* lmSegmentMap::GetSegment(int x, int y) const
{
    for (unsigned i = 0; i < windows.size(); ++i) {
        if (lmSceneSegment* s = GetSegmentWindow(i, x, y))
            return s;
    }
    return nullptr;
}

void lmSegmentMap::ClearSegment(lmSceneSegment* segment)
{
    if (!segment)
        return;
    for (auto& window : windows) {
        if (window.size() != size_t(windowSide) * windowSide)
            continue;
        // Another segment may have taken this cell over by now; it must stay.
        lmSceneSegment*& cell = window[CellIndex(segment->x, segment->y)];
        if (cell == segment)
            cell = nullptr;
    }
    if (owner)
        owner->InvalidateLookups();
}

lmSegmentMapOrderContainer lmSegmentMap::Order(bool yFastest, bool storageOrder)
{
    return lmSegmentMapOrderContainer(this, yFastest, storageOrder);
}

lmSegmentMapIterator lmSegmentMap::begin(bool yFastest, bool storageOrder)
{
    const unsigned stamp = owner ? owner->NewPassStamp() : 0;
    return lmSegmentMapIterator(this, 0, 0, 0, stamp, yFastest, storageOrder);
}

lmSegmentMapIterator lmSegmentMap::end(bool yFastest, bool storageOrder)
{
    // The stamp can be 0 here because comparison ignores it and no cell is read at the end.
    return lmSegmentMapIterator(this, unsigned(windows.size()), 0, 0, 0, yFastest, storageOrder);
}
