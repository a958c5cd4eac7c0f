#pragma once
// The natives of the rendering area: factories and glue that reach the
// script host's renderer, sprite manager and font manager. Each tolerates a
// host without them (a missing service makes the call do nothing).
#include <string>

class lmEntitySprites;
class lmFontBuilder;
class lmGameSpriteCache;
class lmRenderScene;
class lmSpriteBuilder;
class lmTextField;

namespace lmRenderingNatives {

// Sprite buffers are textures: no side beyond this.
constexpr unsigned kMaxBufferSide = 8192;

// Grids beyond lmRenderScene::kMaxSceneSide a side are cut down to it.
lmRenderScene* RenderSceneFactory(unsigned layers, unsigned subLayers);
void AddSceneToRenderer(lmRenderScene* scene);
void SetBackgroundColour(unsigned colour);
void SaveScreenshot();
void SetVsync(bool on);
void ResetScenes();
void CreateSpriteBuffer(const std::string& name, unsigned width, unsigned height, unsigned unused);
void SetSpriteBufferScale(const std::string& name, unsigned scale);
void UnloadSpriteSet(const std::string& name);
void BuildVirtualTextureSpace();

// Adapters of declarations whose operation has another shape.
void RenderSceneDrawSprite(lmRenderScene* scene, unsigned layer, unsigned sub, std::string spriteName,
                           unsigned frame, float x, float y, float rotation, float sx, float sy, unsigned colour);
void RenderSceneUpdateGlassTexture(lmRenderScene* scene, unsigned layer, unsigned sub);
void TextFieldDrawCount(lmTextField* field, lmRenderScene* scene, unsigned layer, unsigned sub, float x, float y,
                        unsigned maxGlyphs);
void SpriteBuilderAddTile(lmSpriteBuilder* builder, int n);

lmSpriteBuilder* SpriteBuilderFactory(const std::string& name);
lmSpriteBuilder* SpriteBuilderFactory2(const std::string& name, bool load);
lmGameSpriteCache* GameSpriteCacheFactory();
void EntitySpritesDefaultConstructor(lmEntitySprites* memory);
lmTextField* TextFieldFactory();
lmFontBuilder* FontBuilderFactory();

} // namespace lmRenderingNatives
