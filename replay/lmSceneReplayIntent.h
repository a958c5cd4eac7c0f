#pragma once
// One input channel of one player: a run-length coded bit stream. The stream
// holds a run byte, then pairs of (value code, run byte); 255 in place of the
// last run byte ends it.
#include "core/lmBinaryObject.h"

#include <cstdint>

struct lmSceneReplayIntent {
    int8_t last = 0;        // the low 8 bits of the value last written
    uint8_t run = 0;        // frames the current value has held (playback: still to hold)
    uint32_t bits = 0;      // bits the stream holds; playback moves only its index
    lmBinaryObject stream;

    uint32_t ByteLength() const { return (bits + 7) / 8; }
};
