#pragma once
// A quad's packed material: texture id (bits 0-15), technique (16-23), flags
// (24-31) and fog colour (32-63). Compared as one integer to cut batches.
#include <cstdint>

enum : uint8_t {
    LM_MATERIAL_CLIP_SPACE = 0x01,  // positions already in clip space
    LM_MATERIAL_SCREEN_UV = 0x02,   // UVs derived from clip-space positions
    LM_MATERIAL_TINTED = 0x08,      // colour not plain white (or untextured)
    LM_MATERIAL_BLENDED = 0x10,     // drawn in the blended pass
};

class lmGraphicMaterial {
public:
    uint64_t value = 0x00FFFFFFull << 32;

    constexpr lmGraphicMaterial() = default;
    constexpr lmGraphicMaterial(uint16_t texture, uint8_t technique, uint8_t flags, uint32_t fog = 0x00FFFFFFu)
        : value(uint64_t(texture) | (uint64_t(technique) << 16) | (uint64_t(flags) << 24) | (uint64_t(fog) << 32)) {}

    constexpr uint16_t GetTexture() const { return uint16_t(value); }
    constexpr uint8_t GetTechnique() const { return uint8_t(value >> 16); }
    constexpr uint8_t GetFlags() const { return uint8_t(value >> 24); }
    constexpr uint32_t GetFogColour() const { return uint32_t(value >> 32); }
    constexpr bool IsBlended() const { return (GetFlags() & LM_MATERIAL_BLENDED) != 0; }

    void SetTexture(uint16_t t) { value = (value & ~0xFFFFull) | t; }
    void SetTechnique(uint8_t t) { value = (value & ~(0xFFull << 16)) | (uint64_t(t) << 16); }
    void SetFlags(uint8_t f) { value = (value & ~(0xFFull << 24)) | (uint64_t(f) << 24); }
    void AddFlags(uint8_t f) { SetFlags(uint8_t(GetFlags() | f)); }
    void SetFogColour(uint32_t c) { value = (value & 0xFFFFFFFFull) | (uint64_t(c) << 32); }

    constexpr bool operator==(const lmGraphicMaterial& o) const { return value == o.value; }
    constexpr bool operator!=(const lmGraphicMaterial& o) const { return value != o.value; }
};

static_assert(sizeof(lmGraphicMaterial) == 8, "a material is one 64-bit word");
