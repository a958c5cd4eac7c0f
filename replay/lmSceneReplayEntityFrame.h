#pragma once
// One position sample of a tracked entity (script value type
// "replay_frame"): the replay frame it was taken on, position and speed, and
// whether the scene returned it for exactly the frame asked.
#include <cstdint>
#include <type_traits>

struct lmSceneReplayEntityFrame {
    uint32_t frame = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t x_speed = 0;
    int32_t y_speed = 0;
    uint32_t is_valid = 0;

    uint32_t GetFrame() const { return frame; }
    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }
    int32_t GetXSpeed() const { return x_speed; }
    int32_t GetYSpeed() const { return y_speed; }
    void SetFrame(uint32_t v) { frame = v; }
    void SetX(int32_t v) { x = v; }
    void SetY(int32_t v) { y = v; }
    void SetXSpeed(int32_t v) { x_speed = v; }
    void SetYSpeed(int32_t v) { y_speed = v; }

    // Same place and speed (the frame number and the flag aside).
    bool SameMotion(const lmSceneReplayEntityFrame& o) const
    {
        return x == o.x && y == o.y && x_speed == o.x_speed && y_speed == o.y_speed;
    }
};

static_assert(sizeof(lmSceneReplayEntityFrame) == 24, "replay_frame is six 32-bit members");
static_assert(std::is_trivially_copyable<lmSceneReplayEntityFrame>::value, "replay_frame is plain data");
