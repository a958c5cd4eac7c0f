#include "streaming/lmSceneProp.h"

#include <cmath>

bool lmSceneProp::operator==(const lmSceneProp& o) const
{
    // A NaN fails every comparison, so a prop with one equals nothing.
    return uid == o.uid && std::fabs(x - o.x) < 0.1f && std::fabs(y - o.y) < 0.1f &&
           std::fabs(rotation - o.rotation) < 0.1f && scaleX == o.scaleX && scaleY == o.scaleY &&
           propSet == o.propSet && propGroup == o.propGroup && propIndex == o.propIndex && palette == o.palette &&
           layerGroup == o.layerGroup && layerSub == o.layerSub;
}
