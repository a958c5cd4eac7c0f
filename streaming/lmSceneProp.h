#pragma once
// A placed decoration (script type "lm_prop"): one sprite of a prop set,
// placed, rotated and scaled on a layer and sub-layer. Props on layer groups
// up to the scene's last backdrop layer (5) are filed in their region's
// backdrop segment, all others in the loaded segment that holds them; the
// segment coordinates say where a prop is filed. Uids stay below 2^31.
//
// Accessors store and return their field unchanged: moving a prop does not
// refile it; the segment update does that once it has left its segment.
#include "core/lmRefCounted.h"

#include <cstdint>

class lmCheckpoint;
class lmForkState;

class lmSceneProp : public lmRefCounted {
public:
    lmSceneProp() = default;
    // For a save state being loaded: every field 0, scales included, until
    // Tidemod_LoadState fills it.
    explicit lmSceneProp(lmCheckpoint&);
    lmSceneProp(const lmSceneProp&) = delete;
    lmSceneProp& operator=(const lmSceneProp&) = delete;

    unsigned GetUid() { return uid; }
    float GetX() { return x; }
    float GetY() { return y; }
    float GetRotation() { return rotation; }
    float GetScaleX() { return scaleX; }
    float GetScaleY() { return scaleY; }
    unsigned GetPropSet() { return propSet; }
    unsigned GetPropGroup() { return propGroup; }
    unsigned GetPropIndex() { return propIndex; }
    unsigned GetPalette() { return palette; }
    unsigned GetLayerGroup() { return layerGroup; }
    unsigned GetLayerSub() { return layerSub; }
    void SetX(float v) { x = v; }
    void SetY(float v) { y = v; }
    void SetRotation(float v) { rotation = v; }
    void SetScaleX(float v) { scaleX = v; }
    void SetScaleY(float v) { scaleY = v; }
    void SetPropSet(unsigned v) { propSet = v; }
    void SetPropGroup(unsigned v) { propGroup = v; }
    void SetPropIndex(unsigned v) { propIndex = v; }
    void SetPalette(unsigned v) { palette = v; }
    void SetLayerGroup(unsigned v) { layerGroup = v; }
    void SetLayerSub(unsigned v) { layerSub = v; }

    // Equal uids, positions and rotations within 0.1, exactly equal scales,
    // equal indices and layers; where it is filed does not count.
    bool operator==(const lmSceneProp& o) const;
    bool operator!=(const lmSceneProp& o) const { return !(*this == o); }

    // The prop's record in a save state: its fourteen fields in declaration
    // order (uid, x, y, rotation, scales, set, group, index, palette, layer
    // group and sub-layer as u32 or float, the segment as i32).
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks: all fourteen fields.
    lmSceneProp* Tidemod_Fork(lmForkState& state, lmSceneProp* target);

    uint32_t uid = 0;
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint32_t propSet = 0;
    uint32_t propGroup = 0;
    uint32_t propIndex = 0;
    uint32_t palette = 0;
    uint32_t layerGroup = 0;
    uint32_t layerSub = 0;
    int32_t segmentX = 0;
    int32_t segmentY = 0;
};
