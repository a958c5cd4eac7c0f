#pragma once
// A view of the world: centre, zoom, rotation in degrees and per-axis
// stretch. World x grows right and y down. Script value type "camera"; the
// six floats are laid out in this order for scripts and save states.
#include "core/lmRectangle.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"

#include <type_traits>

class lmCamera {
public:
    float x = 0.0f;
    float y = 0.0f;
    float zoom = 1.0f;
    float rotation = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;

    lmCamera() = default;
    lmCamera(float x_, float y_, float zoom_, float rotation_, float sx, float sy)
        : x(x_), y(y_), zoom(zoom_), rotation(rotation_), scale_x(sx), scale_y(sy) {}

    // World to clip space for a screen of half extents (halfWidth, halfHeight).
    lmTransform GetTransform(float halfWidth, float halfHeight) const;
    // The world rectangle a w x h screen shows, for any rotation; minScale
    // keeps it finite as the zoom approaches 0.
    lmRectangle<float> GetBounds(float w, float h, float parallax, float minScale) const;
    lmRectangle<float> _GetBounds(float w, float h, float parallax) const { return GetBounds(w, h, parallax, 0.0f); }
    // The world point under a point of a w x h screen.
    lmVector2 GetSourcePosition(float w, float h, const lmVector2& screenPoint) const;
};

// Position, zoom and scales lerp plainly; rotation turns the short way.
lmCamera lmLerp(const lmCamera& a, const lmCamera& b, float t);

static_assert(sizeof(lmCamera) == 24, "camera is six packed floats");
static_assert(std::is_standard_layout<lmCamera>::value && std::is_trivially_copyable<lmCamera>::value,
              "lmCamera must stay a plain value");
