/*
 * Saves and restores a prop's fields as a plain sequence with no tags. The order of the writes is
 * the format, so the reads must follow it exactly. Loading stops at the first read that fails,
 * with the earlier fields already replaced.
 */
#include "core/lmCheckpoint.h"
#include "streaming/lmSceneProp.h"

lmSceneProp::lmSceneProp(lmCheckpoint&) : scaleX(0.0f), scaleY(0.0f) {}

void lmSceneProp::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(uid);
    c.write(x);
    c.write(y);
    c.write(rotation);
    c.write(scaleX);
    c.write(scaleY);
    c.write(propSet);
    c.write(propGroup);
    c.write(propIndex);
    c.write(palette);
    c.write(layerGroup);
    c.write(layerSub);
    c.write(segmentX);
    c.write(segmentY);
}

bool lmSceneProp::Tidemod_LoadState(lmCheckpoint& c)
{
    return c.read(uid) && c.read(x) && c.read(y) && c.read(rotation) && c.read(scaleX) && c.read(scaleY) &&
           c.read(propSet) && c.read(propGroup) && c.read(propIndex) && c.read(palette) && c.read(layerGroup) &&
           c.read(layerSub) && c.read(segmentX) && c.read(segmentY);
}
