#pragma once
// A rectangle of a render target in fractions of its size.
struct lmViewportSettings {
    float x = 0.0f;
    float y = 0.0f;
    float w = 1.0f;
    float h = 1.0f;

    bool operator==(const lmViewportSettings& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    bool operator!=(const lmViewportSettings& o) const { return !(*this == o); }
};
