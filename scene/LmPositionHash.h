#pragma once
// A well-mixed 32-bit hash of three words, used wherever drawing needs a
// stable pseudo-random choice per place (tile frames, prop phases, stars):
// the same three words always give the same value, on every run.
#include <cstdint>

uint32_t LmPositionHash(uint32_t a, uint32_t b, uint32_t c);
