#pragma once
// The rendering, sprite and text area of the script interface, in the four
// places of the fixed registration order:
//   LmRegisterRenderingSystemGlobals  "set_vsync" and "reset_scenes", the
//                                     last two of the first run of system
//                                     functions;
//   LmRegisterRendering               lm_render_scene and the graphics
//                                     globals, first of the later areas;
//   LmRegisterRenderingSprites        after the audio area: the two sprite-set
//                                     globals, lm_sprite_builder,
//                                     lm_game_sprite_cache, lm_entity_sprites;
//   LmRegisterRenderingText           after the tile values: lm_text_field and
//                                     lm_font_builder.
class asIScriptEngine;

void LmRegisterRenderingSystemGlobals(asIScriptEngine* engine);
void LmRegisterRendering(asIScriptEngine* engine);
void LmRegisterRenderingSprites(asIScriptEngine* engine);
void LmRegisterRenderingText(asIScriptEngine* engine);
