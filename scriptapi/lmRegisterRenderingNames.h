#pragma once
// The script names of the graphics types, for the registration checks of
// every area that passes them (scenes, sprite buffers, text).
#include "scriptapi/lmRegisterCheck.h"

class lmEntitySprites;
class lmFontBuilder;
class lmGameSpriteCache;
class lmRenderScene;
class lmSpriteBuilder;
class lmTextField;

LM_SCRIPT_REF_NAME(lmRenderScene, "lm_render_scene")
LM_SCRIPT_REF_NAME(const lmRenderScene, "lm_render_scene")
LM_SCRIPT_REF_NAME(lmGameSpriteCache, "lm_game_sprite_cache")
LM_SCRIPT_REF_NAME(lmSpriteBuilder, "lm_sprite_builder")
LM_SCRIPT_REF_NAME(lmFontBuilder, "lm_font_builder")
LM_SCRIPT_REF_NAME(lmTextField, "lm_text_field")
LM_SCRIPT_VALUE_NAME(lmEntitySprites, "lm_entity_sprites")
