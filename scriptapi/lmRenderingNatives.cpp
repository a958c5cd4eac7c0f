/*
 * Connects script calls to the renderer, sprite manager and font manager that lmScript holds as
 * static pointers. Calls that act on one of these services test the pointer and return quietly
 * when it is null, whereas the factories pass the pointer on to the object they build, null or
 * not. Oversized scenes are cut down, while oversized sprite buffers and negative tile numbers are
 * refused, with a debug line in each case. The drawing adapters fill in arguments that the script
 * declarations do not carry.
 */
#include "scriptapi/lmRenderingNatives.h"

#include "core/HackCout.h"
#include "graphics/builder/lmFontBuilder.h"
#include "graphics/builder/lmSpriteBuilder.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmGraphic.h"
#include "graphics/lmGraphicMaterial.h"
#include "graphics/lmGraphicShader.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/lmTexture.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "script/lmScript.h"

#include <algorithm>
#include <new>

namespace lmRenderingNatives {

lmRenderScene* RenderSceneFactory(unsigned layers, unsigned subLayers)
{
    const unsigned cap = lmRenderScene::kMaxSceneSide;
    // Each side is cut on its own, so one too large leaves the other as it was. The values are
    // unsigned: a script's -1 arrives as 4294967295 and is cut like other large numbers.
    if (layers > cap || subLayers > cap) {
        lmDbg << "Render scene of " << layers << " x " << subLayers << " layers cut to at most " << cap << " each\n";
        layers = std::min(layers, cap);
        subLayers = std::min(subLayers, cap);
    }
    return new lmRenderScene(lmScript::s_renderer, lmScript::s_spriteManager, layers, subLayers);
}

void AddSceneToRenderer(lmRenderScene* scene)
{
    if (lmScript::s_renderer && scene)
        lmScript::s_renderer->AddScene(scene);
}

void SetBackgroundColour(unsigned colour)
{
    if (lmScript::s_renderer)
        lmScript::s_renderer->SetBackgroundColour(colour);
}

void SaveScreenshot()
{
    if (lmScript::s_renderer)
        lmScript::s_renderer->RequestThumbnail();
}

void SetVsync(bool on)
{
    if (lmScript::s_renderer)
        lmScript::s_renderer->SetVsync(on);
}

void ResetScenes()
{
    if (lmScript::s_renderer)
        lmScript::s_renderer->ResetScenes();
}

// The last parameter has no name because nothing reads it; what a script passes there has no
// effect.
void CreateSpriteBuffer(const std::string& name, unsigned width, unsigned height, unsigned)
{
    if (!lmScript::s_spriteManager)
        return;
    // The limit itself is allowed: 8192 x 8192 goes through, while 8193 x 1 is refused whole, not
    // cut down as scenes are.
    if (width > kMaxBufferSide || height > kMaxBufferSide) {
        lmDbg << "Sprite buffer \"" << name << "\" of " << width << " x " << height << " refused: larger than "
              << kMaxBufferSide << "\n";
        return;
    }
    lmScript::s_spriteManager->CreateSpriteBuffer(std::string(name), width, height);
}

void SetSpriteBufferScale(const std::string& name, unsigned scale)
{
    if (lmScript::s_spriteManager)
        lmScript::s_spriteManager->SetSpriteBufferScale(std::string(name), scale);
}

void UnloadSpriteSet(const std::string& name)
{
    if (lmScript::s_spriteManager)
        lmScript::s_spriteManager->UnloadSpriteSet(name);
}

void BuildVirtualTextureSpace()
{
    if (lmScript::s_spriteManager)
        lmScript::s_spriteManager->BuildVirtualSpace();
}

// The declaration names a sprite but no set, palette or buffer: the sprite is
// the one of that name in the most recently loaded set that has it, drawn
// with palette 0 and Main through the engine's own "font" page cache, the
// one buffer that always exists.
void RenderSceneDrawSprite(lmRenderScene* scene, unsigned layer, unsigned sub, std::string spriteName,
                           unsigned frame, float x, float y, float rotation, float sx, float sy, unsigned colour)
{
    lmSpriteManager* sprites = lmScript::s_spriteManager;
    if (!scene || !sprites)
        return;
    const lmSprite* sprite = sprites->FindNewestSprite(spriteName);
    if (!sprite)
        return;
    // The font manager's own buffer is preferred. The lookup by name is the fallback for a host
    // without a font manager, or one whose manager returns no buffer; if that fails too, nothing
    // is drawn.
    lmSpriteBuffer* buffer = lmScript::s_fontManager ? lmScript::s_fontManager->GetSpriteBuffer() : nullptr;
    if (!buffer)
        buffer = sprites->GetSpriteBuffer("font");
    if (!buffer)
        return;
    scene->DrawSprite(layer, sub, sprite->spriteId, frame, LM_SHADER_MAIN, 0, colour, buffer, x, y, rotation, sx,
                      sy);
}

// The declaration carries only the layer: the blurred copy is refreshed for
// the whole screen (a clip-space quad), which every glass rectangle drawn
// after it on that layer can read.
void RenderSceneUpdateGlassTexture(lmRenderScene* scene, unsigned layer, unsigned sub)
{
    if (!scene)
        return;
    const lmTexture* target0 = lmScript::s_renderer ? lmScript::s_renderer->GetRenderTarget0() : nullptr;
    // A uid of 0 counts as no texture, so it leads to the fallback 3 just as a missing renderer or
    // render target does.
    const uint16_t texture = target0 && target0->GetUid() ? target0->GetUid() : 3;
    lmGraphic quad;
    // Clip space runs from -1 to 1 on both axes, so sides of 2 around the origin span the screen
    // at whatever resolution; sides of 1 would cover a quarter of it.
    quad.SetAsRectangle(lmTransform(0.0f, 0.0f, 0.0f, 2.0f, 2.0f));
    quad.material = lmGraphicMaterial(texture, LM_SHADER_BLUR_X,
                                      LM_MATERIAL_SCREEN_UV | LM_MATERIAL_BLENDED | LM_MATERIAL_CLIP_SPACE);
    // The quad lives on this function's stack, so its address is good only during the call and
    // must not be kept by the scene.
    scene->AddGraphicToLayer(&quad, layer, sub);
}

void TextFieldDrawCount(lmTextField* field, lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y,
                        unsigned maxGlyphs)
{
    // Only the field is tested; the scene is handed on as given. The two 1.0f and the 0.0f are
    // fixed because scripts cannot supply them through this declaration.
    if (field)
        field->DrawCount(scene, layer, sub, x, y, 1.0f, 1.0f, 0.0f, maxGlyphs);
}

void SpriteBuilderAddTile(lmSpriteBuilder* builder, int n)
{
    if (!builder)
        return;
    // The sign has to be tested before the cast below, which would turn -1 into 4294967295. Tile 0
    // is accepted.
    if (n < 0) {
        lmDbg << "Sprite builder: tile " << n << " refused\n";
        return;
    }
    builder->AddTile(unsigned(n));
}

lmSpriteBuilder* SpriteBuilderFactory(const std::string& name)
{
    // The short form is the two-argument factory with loading switched on.
    return SpriteBuilderFactory2(name, true);
}

lmSpriteBuilder* SpriteBuilderFactory2(const std::string& name, bool load)
{
    return new lmSpriteBuilder(name, lmScript::s_spriteManager, load);
}

lmGameSpriteCache* GameSpriteCacheFactory()
{
    return new lmGameSpriteCache();
}

void EntitySpritesDefaultConstructor(lmEntitySprites* memory)
{
    // The caller supplies the memory, so placement new only builds the object in it and allocates
    // nothing for the object itself. A null address is ignored.
    if (memory)
        new (memory) lmEntitySprites(lmScript::s_spriteManager);
}

lmTextField* TextFieldFactory()
{
    // The font manager is read at this moment, so a field made before one is set is constructed
    // with null.
    return new lmTextField(lmScript::s_fontManager);
}

lmFontBuilder* FontBuilderFactory()
{
    return new lmFontBuilder(lmScript::s_spriteManager, lmScript::s_fontManager);
}

} // namespace lmRenderingNatives
