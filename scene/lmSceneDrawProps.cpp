// The scene's sprite set-up (which sprite sets dress tiles, filth, props and
// stars), the prop lookup, and the passes that draw props, backdrop props
// and the star field around the current camera.
#include "scene/lmScene.h"

#include "core/LmStrings.h"
#include "core/lmColour.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "scene/LmPositionHash.h"
#include "scene/LmSaturatingInt.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <algorithm>
#include <climits>

namespace {

// Below this zoom of camera 0, DrawProps and DrawStars draw nothing; at exactly 0.2 they still
// draw.
constexpr float kMinZoom = 0.2f;
constexpr float kMinScale = 0.01f;

// Returns 0 both for a missing set and for a name the set lacks. DrawOneTile reads a tile sprite
// of 0 as "no sprite", so a failed lookup ends up there as an empty tile.
uint32_t SpriteIdIn(const lmSpriteSet* set, const std::string& name)
{
    const lmSprite* sprite = set ? set->GetSpriteByName(name) : nullptr;
    return sprite ? sprite->GetSpriteIndex() : 0;
}

} // namespace

// ---- set-up ----------------------------------------------------------------------

void lmScene::SPRITE_SetTileSetIndex(const std::string& name, unsigned i)
{
    lmSpriteManager* sprites = LiveSprites();
    const lmSpriteSet* set = sprites ? sprites->GetSpriteSet(name) : nullptr;
    // Slots 1 to 63 are rewritten even when the set or a tile name is missing, so sprites left by
    // an earlier set are replaced by 0 and do not show through. Slot 0 is left alone.
    for (unsigned t = 1; t < 64; ++t)
        SetTileSprite(i, t, SpriteIdIn(set, "tile" + std::to_string(t)));
    SPRITE_SetFilthIndex(name, i);
}

// One set fills two slots: index 3 puts its "filth" sprite in slot 3 and its "spikes" sprite in
// slot 11. DrawOneTile picks between them by the side value stored in the filth record.
void lmScene::SPRITE_SetFilthIndex(const std::string& name, unsigned i)
{
    lmSpriteManager* sprites = LiveSprites();
    const lmSpriteSet* set = sprites ? sprites->GetSpriteSet(name) : nullptr;
    SetFilthSprite(i, SpriteIdIn(set, "filth"));
    // Spikes need i + 8 to stay below 16. Testing i first also keeps a huge index from wrapping
    // round to a low slot.
    if (i < 8)
        SetFilthSprite(i + 8, SpriteIdIn(set, "spikes"));
}

void lmScene::SetFilthSprite(unsigned n, unsigned spriteId)
{
    if (n < 16)
        filthSprites[n] = spriteId;
}

// An index past the table gives 0, the same value that a failed sprite lookup stores.
unsigned lmScene::GetFilthSprite(unsigned n) const
{
    return n < 16 ? filthSprites[n] : 0;
}

void lmScene::SPRITE_SetStarSprite(const std::string& setName, const std::string& spriteName)
{
    lmSpriteManager* sprites = LiveSprites();
    const lmSpriteSet* set = sprites ? sprites->GetSpriteSet(setName) : nullptr;
    const lmSprite* sprite = set ? set->GetSpriteByName(spriteName) : nullptr;
    // Unlike the tile and filth set-up, a failed lookup keeps the star sprite that was set before.
    if (sprite)
        starSprite = sprite->GetSpriteIndex();
}

void lmScene::SPRITE_SetPropSetIndex(const std::string& name, unsigned i)
{
    if (i >= 64)
        return;
    lmSpriteManager* sprites = LiveSprites();
    const lmSpriteSet* set = sprites ? sprites->GetSpriteSet(name) : nullptr;
    // A missing set stores 0, which SPRITE_SetPropGroupIndex takes as an unused slot.
    propSets[i] = set ? set->GetIndex() : 0;
}

// Fills the prop lookup for group g from sprite names of the form name_number, with an optional
// further part. It scans the sets already held in propSets, so SPRITE_SetPropSetIndex has to run
// first; a set added later needs this call again.
void lmScene::SPRITE_SetPropGroupIndex(const std::string& name, unsigned g)
{
    lmSpriteManager* sprites = LiveSprites();
    if (!sprites)
        return;
    for (unsigned p = 0; p < 64; ++p) {
        if (propSets[p] == 0)
            continue;
        const lmSpriteSet* set = sprites->GetSpriteSet(propSets[p]);
        if (!set)
            continue;
        for (uint32_t i = 0; i < set->GetSpriteCount(); ++i) {
            const lmSprite* sprite = set->GetSprite(i);
            if (!sprite)
                continue;
            // The bounded length copes with a name that fills its array without a closing zero.
            const std::string spriteName(sprite->name, strnlen(sprite->name, sizeof sprite->name));
            const size_t first = spriteName.find('_');
            // The text before the first underscore must be the whole group name: "rock" takes
            // "rock_12" but not "rocks_12". A group name that itself holds an underscore therefore
            // matches nothing.
            if (first == std::string::npos || spriteName.compare(0, first, name) != 0 || first != name.size())
                continue;
            const size_t next = spriteName.find('_', first + 1);
            // Reads the part between the first and second underscores, or up to the end: both
            // "rock_12" and "rock_12_a" give 12. Such names share one key, so the sprite with the
            // later index in the set wins.
            const int n = LmStringToInt(spriteName.substr(first + 1, next == std::string::npos ? std::string::npos
                                                                                               : next - first - 1));
            if (n != 0)
                propLookup[SPRITE_GetPropLookup(p, g, unsigned(n))] = sprite->GetSpriteIndex();
        }
    }
}

void lmScene::SPRITE_SetSpriteBuffer(const std::string& name)
{
    lmSpriteManager* sprites = LiveSprites();
    // Without a live sprite manager the buffer becomes null, which AddTileQuad accepts by using
    // texture 0. DrawStars passes this same buffer for its stars.
    tileSpriteBuffer = sprites ? sprites->GetSpriteBuffer(name) : nullptr;
}

void lmScene::SPRITE_SetSpriteBufferProps(const std::string& name)
{
    lmSpriteManager* sprites = LiveSprites();
    propSpriteBuffer = sprites ? sprites->GetSpriteBuffer(name) : nullptr;
}

// Packs the three numbers into one key: set 1, group 2, index 3 gives 0x01002003. Group and index
// keep 12 bits, so 4097 lands on the same key as 1, and a set above 255 loses its upper bits.
uint32_t lmScene::SPRITE_GetPropLookup(unsigned set, unsigned group, unsigned index)
{
    return uint32_t(set) << 24 | (group & 0xfffu) << 12 | (index & 0xfffu);
}

uint32_t lmScene::LookupPropSprite(unsigned set, unsigned group, unsigned index)
{
    return propLookup[SPRITE_GetPropLookup(set, group, index)];
}

lmRectangle<short> lmScene::SPRITE_GetPropRect(unsigned set, unsigned group, unsigned index)
{
    const uint32_t id = LookupPropSprite(set, group, index);
    lmSpriteManager* sprites = LiveSprites();
    const lmSprite* sprite = sprites ? sprites->GetSprite(id) : nullptr;
    // An unknown prop gets a box of one 48-unit tile, while a known sprite without a frame gets an
    // empty one.
    if (!sprite)
        return lmRectangle<short>(0, 0, 48, 48);
    const lmSpriteFrame* frame = sprite->GetFrameAny(0);
    return frame ? frame->bounds : lmRectangle<short>(0, 0, 0, 0);
}

// ---- passes --------------------------------------------------------------------

lmRectangle<float> lmScene::GetCameraRect(unsigned layer, unsigned subLayer)
{
    // A sub-layer scale or zoom of 0 would make the view endless: both stop at 0.01.
    const float s = std::max(GetSubLayerScale(layer, subLayer), kMinScale);
    // The view grows as the scale shrinks: a viewport width of 1278 plus the margin of 2, at a
    // scale of 0.5, gives 2560. The conversion saturates because the division can produce very
    // large values.
    const int w = LmSaturatingInt(float(lmRenderer::GetViewportEmuWidth() + 2) / s);
    const int h = LmSaturatingInt(float(lmRenderer::GetViewportEmuHeight() + 2) / s);
    return cameras[size_t(currentCamera)].GetBounds(float(w), float(h), 1.0f, kMinScale);
}

void lmScene::DrawProps(float dt)
{
    // The clock advances before the early return, so prop animation keeps its time while nothing
    // is drawn.
    propTimer += dt;
    if (cameras[0].zoom < kMinZoom || !streaming)
        return;
    const lmRectangle<float> view = GetCameraRect(lastBackdropLayer + 1, 0);
    // A segment is 768 units wide, 16 tiles of 48. Floor division keeps negative positions in the
    // right segment: -10 gives -1, where plain division would give 0. The extra segment on both
    // ends catches props that stand outside the view but reach into it.
    const int x0 = LmFloorDiv(LmSaturatingInt(view.left), 768) - 1, x1 = LmFloorDiv(LmSaturatingInt(view.right), 768) + 1;
    const int y0 = LmFloorDiv(LmSaturatingInt(view.top), 768) - 1, y1 = LmFloorDiv(LmSaturatingInt(view.bottom), 768) + 1;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            if (lmSceneSegment* segment = streaming->GetSegment(x, y))
                segment->DrawProps();
}

void lmScene::DrawBackdropProps()
{
    if (!streaming)
        return;
    const lmRectangle<float> view = GetCameraRect(0, 0);
    // Region coordinates are 16-bit: nothing lies beyond them.
    auto region = [](float v, int pad) {
        // A region spans 12288 units, or 16 segments. The padding is added before the clamp, so
        // the result still fits the casts to short below.
        return std::min(std::max(LmFloorDiv(LmSaturatingInt(v), 12288) + pad, int(SHRT_MIN)), int(SHRT_MAX));
    };
    const int x0 = region(view.left, -1), x1 = region(view.right, 1);
    const int y0 = region(view.top, -1), y1 = region(view.bottom, 1);
    // The counters are int on purpose: with x1 at 32767, a short could not step past the end of
    // the loop.
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            lmSceneRegion* r = streaming->GetRegion(short(x), short(y), false);
            if (lmSceneSegment* backdrop = r ? r->GetBackdropSegment() : nullptr)
                backdrop->DrawProps();
        }
}

void lmScene::DrawProp(lmSceneProp* prop)
{
    lmSpriteManager* sprites = LiveSprites();
    if (!prop || !renderScene || !sprites)
        return;
    // The hash depends on the prop's position, uid and layer group, so a prop that stays put keeps
    // the same animation offset from frame to frame.
    const uint32_t h = LmPositionHash(uint32_t(LmSaturatingInt(prop->y) ^ LmSaturatingInt(prop->x)), prop->uid,
                                      prop->layerGroup);
    const uint32_t id = LookupPropSprite(prop->propSet, prop->propGroup, prop->propIndex);
    const lmSprite* sprite = sprites->GetSprite(id);
    // A sprite with fewer frames than palettes has no frame to show.
    const uint32_t n = sprite ? sprite->GetFramesPerPalette() : 0;
    // Also covers a missing sprite, and protects the modulo below from dividing by zero.
    if (n == 0)
        return;
    // Animation runs at 12 frames a second, shifted per prop by the hash. At 2.5 seconds, with h /
    // 613 equal to 5 and 8 frames, this is (30 + 5) % 8 = 3.
    const uint32_t frame = (uint32_t(LmSaturatingInt(12.0 * double(propTimer))) + h / 613u) % n;
    renderScene->DrawSprite(prop->layerGroup, prop->layerSub, id, frame, LM_SHADER_MAIN, prop->palette, 0xffffffffu,
                            propSpriteBuffer, prop->x, prop->y, prop->rotation, prop->scaleX, prop->scaleY);
}

// Places two stars in every 2048-unit cell near the view. Position, tint, size, frame and turn
// come from a hash of the cell and star number, so nothing is stored and the same stars return
// when the camera does.
void lmScene::DrawStars(unsigned layer, unsigned subLayer)
{
    if (!renderScene || !LiveSprites())
        return;
    const float top = renderScene->starScaleTop, middle = renderScene->starScaleMiddle,
                bottom = renderScene->starScaleBottom, g = renderScene->starGradientMiddle;
    if (top + middle + bottom < 0.01f || cameras[0].zoom < kMinZoom)
        return;
    const lmRectangle<float> view = GetCameraRect(layer, subLayer);
    // Places the middle of the gradient within the view: with g at 0.25, top at 0 and bottom at
    // 800, the line is at 200.
    const float line = (1.0f - g) * view.top + g * view.bottom;
    // The extra cell before the view also catches stars that the fixed shift of 350 units moves
    // over from a neighbouring cell.
    const int i0 = LmFloorDiv(LmSaturatingInt(view.left), 2048) - 1, i1 = LmFloorDiv(LmSaturatingInt(view.right), 2048) + 1;
    const int j0 = LmFloorDiv(LmSaturatingInt(view.top), 2048) - 1, j1 = LmFloorDiv(LmSaturatingInt(view.bottom), 2048) + 1;
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j)
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t v = LmPositionHash(uint32_t(i), uint32_t(j), k);
                // The low 16 bits of the hash give x and the high 16 bits give y, spread over the
                // full cell.
                const float x = float(v & 0xffffu) / 65535.0f * 2048.0f + 2048.0f * float(i);
                const float y = float(v >> 16) / 65535.0f * 2048.0f + 2048.0f * float(j);
                // A gradient line on the view's edge leaves that half empty: u stays 0 there.
                float d;
                if (line > y) {
                    const float span = line - view.top;
                    const float u = span != 0.0f ? (y - view.top) / span : 0.0f;
                    // Blends linearly towards the line. With the view's top at 0 and the line at
                    // 200, a star at y = 100 has u = 0.5 and takes half of each factor.
                    d = (1.0f - u) * top + u * middle;
                } else {
                    const float span = view.bottom - line;
                    const float u = span != 0.0f ? (y - line) / span : 0.0f;
                    d = (1.0f - u) * middle + u * bottom;
                }
                const lmColour c(v ^ 0xa9de9b73u);
                // Keeps the tints pale: a red of 0 gives about 216 and 255 gives about 255. Blue
                // starts lower, near 191, so it varies more.
                const unsigned rg = unsigned(LmSaturatingInt(c.red * 0.14999998f + 216.75f)) & 0xffu;
                const unsigned gg = unsigned(LmSaturatingInt(c.green * 0.14999998f + 216.75f)) & 0xffu;
                const unsigned bb = unsigned(LmSaturatingInt(c.blue * 0.25f + 191.25f)) & 0xffu;
                const unsigned aa =
                    unsigned(LmSaturatingInt(float(LmSaturatingInt(c.alpha * 0.7f + 76.5f) & 0xff) * d)) & 0xffu;
                const unsigned colour = aa << 24 | rg << 16 | gg << 8 | bb;
                // The remainder gives up to about 1.1, but results below 0.7 are raised to it.
                // Remainders 0 to 162 all end at that floor, so nearly two thirds of the range
                // yields the smallest star.
                const float scale = std::max(float((v / 2662u) % 255u) * 1.1f / 255.0f, 0.7f);
                renderScene->DrawSprite(layer, subLayer, starSprite, (v / 1541u) % 3u, LM_SHADER_MAIN, 0, colour,
                                        tileSpriteBuffer, x + 350.0f, y + 350.0f, float((v / 5556u) % 360u), scale,
                                        scale);
            }
}
