#pragma once
// One player's input intents for one replay frame (script value type
// "replay_state"): eleven signed 32-bit members in channel order, so member
// c is what channel c of the replay records.
#include <cstdint>
#include <type_traits>

struct lmSceneReplayIntentState {
    int32_t x_intent = 0;
    int32_t y_intent = 0;
    int32_t jump_intent = 0;
    int32_t dash_intent = 0;
    int32_t fall_intent = 0;
    int32_t light_intent = 0;
    int32_t heavy_intent = 0;
    int32_t taunt_intent = 0;
    int32_t mouse_x = 0;
    int32_t mouse_y = 0;
    int32_t mouse_state = 0;

    static constexpr unsigned kChannels = 11;
    // The member of channel c (below kChannels).
    int32_t& Channel(unsigned c) { return this->*kMembers[c]; }
    int32_t Channel(unsigned c) const { return this->*kMembers[c]; }

private:
    static constexpr int32_t lmSceneReplayIntentState::*kMembers[kChannels] = {
        &lmSceneReplayIntentState::x_intent,     &lmSceneReplayIntentState::y_intent,
        &lmSceneReplayIntentState::jump_intent,  &lmSceneReplayIntentState::dash_intent,
        &lmSceneReplayIntentState::fall_intent,  &lmSceneReplayIntentState::light_intent,
        &lmSceneReplayIntentState::heavy_intent, &lmSceneReplayIntentState::taunt_intent,
        &lmSceneReplayIntentState::mouse_x,      &lmSceneReplayIntentState::mouse_y,
        &lmSceneReplayIntentState::mouse_state};
};

static_assert(sizeof(lmSceneReplayIntentState) == 44, "replay_state is eleven 32-bit members");
static_assert(std::is_trivially_copyable<lmSceneReplayIntentState>::value, "replay_state is plain data");
