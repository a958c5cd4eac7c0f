/*
 * Copies a prop field by field into the object that lmClassFork yields, but only when Fill returns
 * true; otherwise that object goes back as it is. A field added to lmSceneProp must be copied here
 * too.
 */
#include "core/lmClassFork.h"
#include "streaming/lmSceneProp.h"

lmSceneProp* lmSceneProp::Tidemod_Fork(lmForkState& state, lmSceneProp* target)
{
    lmClassFork<lmSceneProp> fork(state, this, target, [&] { return new lmSceneProp(state); });
    if (!fork.Fill())
        return fork.Copy();
    lmSceneProp* copy = fork.Copy();
    copy->uid = uid;
    copy->x = x;
    copy->y = y;
    copy->rotation = rotation;
    copy->scaleX = scaleX;
    copy->scaleY = scaleY;
    copy->propSet = propSet;
    copy->propGroup = propGroup;
    copy->propIndex = propIndex;
    copy->palette = palette;
    copy->layerGroup = layerGroup;
    copy->layerSub = layerSub;
    copy->segmentX = segmentX;
    copy->segmentY = segmentY;
    return copy;
}
