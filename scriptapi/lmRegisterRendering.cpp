/*
 * Publishes scenes, sprites and text fields to scripts, together with the global functions that
 * control the renderer. Registration is split into four functions because declarations may name
 * only types the engine already knows: the sprite and text parts take lm_render_scene handles, so
 * LmRegisterRendering has to run before them. Where a class has no member that fits the script
 * signature, a free function from lmRenderingNatives stands in. Most lm_entity_sprites methods and
 * the sprite builder's build go through the script mutex, while the scene and text methods are
 * registered without it.
 */
#include "scriptapi/lmRegisterRendering.h"

#include "graphics/builder/lmFontBuilder.h"
#include "graphics/builder/lmSpriteBuilder.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "script/lmScript.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterRenderingGeneric.h"
#include "scriptapi/lmRegisterRenderingNames.h"
#include "scriptapi/lmRenderingNatives.h"

#include <angelscript.h>

namespace N = lmRenderingNatives;

void LmRegisterRenderingSystemGlobals(asIScriptEngine* e)
{
    // These two declarations use built-in types alone, so they can be registered before the string
    // type and lm_render_scene exist.
    LM_REG_GLOBAL(e, "void set_vsync(bool)", N::SetVsync);
    LM_REG_GLOBAL(e, "void reset_scenes()", N::ResetScenes);
}

void LmRegisterRendering(asIScriptEngine* e)
{
    const char* T = "lm_render_scene";
    using S = lmRenderScene;
    e->RegisterObjectType(T, 0, asOBJ_REF);
    // The native is a free function that receives the scene as its first parameter, ahead of the
    // ten arguments in the declaration. The text is a string by value here, unlike the "const
    // string &in" used elsewhere in this file.
    LM_REG_METHOD_OBJFIRST(e, T, "void draw_sprite(uint, uint, string, uint, float, float, float, float, float, uint)",
                           S, N::RenderSceneDrawSprite);
    LM_REG_METHOD(e, T, "bool draw_line(uint, uint, float, float, float, float, float, uint)", S, &S::DrawLine);
    LM_REG_METHOD(e, T, "bool draw_rectangle(uint, uint, float, float, float, float, float, uint)", S,
                  &S::DrawRectangle);
    LM_REG_METHOD(e, T, "bool draw_gradient(uint, uint, float, float, float, float, uint, uint, uint, uint)", S,
                  &S::DrawGradient);
    LM_REG_METHOD(e, T, "bool draw_gradient_dithered(uint, uint, float, float, float, float, uint, uint, uint, uint)",
                  S, &S::DrawGradientDithered);
    LM_REG_METHOD(e, T, "void draw_rectangle_glass(uint, uint, float, float, float, float, float, uint)", S,
                  &S::DrawRectangleGlass);
    LM_REG_METHOD(e, T, "bool update_last_quad(uint, uint, float, float, float, float, float, float, float, float)",
                  S, &S::UpdateLastQuad);
    LM_REG_METHOD_OBJFIRST(e, T, "void update_glass_texture(uint, uint)", S, N::RenderSceneUpdateGlassTexture);
    LM_REG_METHOD(e, T, "void begin_trail(uint, uint)", S, &S::BeginTrail);
    LM_REG_METHOD(e, T, "void end_trail()", S, &S::EndTrail);
    LM_REG_METHOD(e, T, "void swap_in_scene()", S, &S::SwapInScene);
    // A method may take a handle to its own type because the type was declared above, before its
    // methods.
    LM_REG_METHOD(e, T, "void copy_render_settings(lm_render_scene@+)", S, &S::CopyRenderSettings);
    LM_REG_METHOD(e, T, "void reset_layer_order()", S, &S::ResetLayerOrder);
    LM_REG_METHOD(e, T, "void swap_layer_order(uint, uint)", S, &S::SwapLayerOrder);
    LM_REG_METHOD(e, T, "uint get_layer_position(uint)", S, &S::GetLayerPosition);
    LM_REG_METHOD(e, T, "void set_script_transform(float, float, float, float, float, float)", S,
                  &S::SetScriptTransform);
    LM_REG_METHOD(e, T, "void reset_script_transform()", S, &S::ResetScriptTransform);
    LM_REG_METHOD(e, T, "void set_viewport(float, float, float, float)", S, &S::SetViewport);
    // This is the sole factory of the type, so a script has to give both numbers; a plain
    // "lm_render_scene s;" does not compile for want of a factory without arguments.
    LM_REG_FACTORY(e, T, "lm_render_scene@ f(uint, uint)", N::RenderSceneFactory);
    // Supplies the reference counting that the engine requires of an asOBJ_REF type. It may follow
    // the methods, as long as the type itself has been declared.
    lmScript::RegisterRefBehaviors(e, T);

    // The globals that take a scene handle have to come after the declaration of lm_render_scene.
    LM_REG_GLOBAL(e, "void add_scene_to_renderer(lm_render_scene@+)", N::AddSceneToRenderer);
    LM_REG_GLOBAL(e, "void set_background_colour(uint)", N::SetBackgroundColour);
    LM_REG_GLOBAL(e, "void save_screenshot()", N::SaveScreenshot);
    LM_REG_GLOBAL(e, "int _get_screen_width()", lmRenderer::GetViewportEmuWidth);
    LM_REG_GLOBAL(e, "int _get_screen_height()", lmRenderer::GetViewportEmuHeight);
    // Scripts can set the width but get no matching setter for the height, which they can just
    // read through _get_screen_height.
    LM_REG_GLOBAL(e, "void set_emu_screen_width(int)", lmRenderer::SetEmuScreenWidth);
    LM_REG_GLOBAL(e, "int get_render_triangle_count()", lmRenderer::GetRenderTriangleCount);
    LM_REG_GLOBAL(e, "float get_render_overdraw()", lmRenderer::GetRenderOverdraw);
    LM_REG_GLOBAL(e, "void create_sprite_buffer(const string &in, uint, uint, uint)", N::CreateSpriteBuffer);
    LM_REG_GLOBAL(e, "void set_sprite_buffer_scale(const string &in, uint)", N::SetSpriteBufferScale);
}

void LmRegisterRenderingSprites(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "void unload_sprite_set(const string &in)", N::UnloadSpriteSet);
    LM_REG_GLOBAL(e, "void build_virtual_texture_space()", N::BuildVirtualTextureSpace);

    const char* B = "lm_sprite_builder";
    using SB = lmSpriteBuilder;
    e->RegisterObjectType(B, 0, asOBJ_REF);
    LM_REG_METHOD(e, B, "void add(int, int, const string &in)", SB, &SB::Add);
    LM_REG_METHOD(e, B, "void add_raw(int, int, const string &in, const string& in)", SB, &SB::AddRaw);
    LM_REG_METHOD(e, B, "void add_force_length(int, int, const string &in, uint)", SB, &SB::AddForceLength);
    LM_REG_METHOD_OBJFIRST(e, B, "void add_tile(int)", SB, N::SpriteBuilderAddTile);
    LM_REG_METHOD(e, B, "void add_filth()", SB, &SB::AddFilth);
    LM_REG_METHOD(e, B, "void set_path(const string &in)", SB, &SB::SetPath);
    // The one builder method registered under the script mutex; the add methods and set_path run
    // without it. Having no arguments, it does not need the variant for any number of parameters
    // used further down.
    LM_REG_LOCKED_METHOD(e, B, "void build()", SB, &SB::Build);
    LM_REG_FACTORY(e, B, "lm_sprite_builder@ f(const string &in)", N::SpriteBuilderFactory);
    LM_REG_FACTORY(e, B, "lm_sprite_builder@ f(const string &in, bool)", N::SpriteBuilderFactory2);
    lmScript::RegisterRefBehaviors(e, B);

    const char* C = "lm_game_sprite_cache";
    // A type without methods of its own: scripts create it and hand it to cache of
    // lm_entity_sprites.
    e->RegisterObjectType(C, 0, asOBJ_REF);
    LM_REG_FACTORY(e, C, "lm_game_sprite_cache@ f()", N::GameSpriteCacheFactory);
    lmScript::RegisterRefBehaviors(e, C);

    // A plain value of four pointers, copied byte for byte; it holds no
    // reference on its game sprite cache.
    const char* E = "lm_entity_sprites";
    using ES = lmEntitySprites;
    // The engine reserves sizeof(ES) bytes and copies them without calling C++ code, so a member
    // that owns memory or counts references must not be added to the class under these flags. The
    // size follows the class at compile time.
    e->RegisterObjectType(E, sizeof(ES), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    // Twelve arguments, read by lmRegGeneric::Call from slots 0 to 11. Slot 0 holds the scene
    // handle and is read as a plain pointer; slot 3 holds the address of the string, so ArgAt
    // follows one pointer more; slots 6 to 10 are the five floats.
    LM_REG_LOCKED_METHOD_N(e, E,
                           "void draw(lm_render_scene@+, uint, uint, const string &in, uint, uint, float, float, "
                           "float, float, float, uint)",
                           ES, &ES::Draw);
    // As the value holds no reference on the cache, the script must keep its own handle for as
    // long as it uses the sprites. A cache created inside the call's argument list would lose its
    // last script reference when the statement ends.
    LM_REG_LOCKED_METHOD_N(e, E, "void cache(lm_game_sprite_cache@+, const string &in)", ES, &ES::Cache);
    LM_REG_LOCKED_METHOD_N(e, E, "void add_sprite_set(const string &in, float)", ES, &ES::AddSpriteSet);
    // The only method of this type that is registered without the script mutex.
    LM_REG_METHOD(e, E, "void set_buffer(const string &in)", ES, &ES::SetBuffer);
    LM_REG_LOCKED_METHOD_N(e, E, "int get_animation_length(const string &in)", ES, &ES::GetAnimationLength);
    LM_REG_LOCKED_METHOD_N(e, E, "uint get_palette_count(const string &in)", ES, &ES::GetPaletteCount);
    LM_REG_LOCKED_METHOD_N(e, E, "uint get_sprite_count(const string &in)", ES, &ES::GetSpriteCount);
    LM_REG_LOCKED_METHOD_N(e, E, "uint get_tile_count(const string &in)", ES, &ES::GetTileCount);
    LM_REG_LOCKED_METHOD_N(e, E, "string get_sprite_name(const string &in, uint)", ES, &ES::GetSpriteName);
    // The result is built by placement new in the engine's return location, so lm_rectangle must
    // already be registered, with a size that matches the C++ type.
    LM_REG_LOCKED_METHOD_N(e, E, "lm_rectangle get_sprite_rect(const string &in, uint)", ES,
                           &ES::GetSpriteRectangle);
    // Also twelve arguments, but in another order than draw: the string comes second here and
    // fourth there.
    LM_REG_LOCKED_METHOD_N(e, E,
                           "void draw_trail_sprite(lm_render_scene@+, const string &in, uint, uint, float, float, "
                           "float, float, float, float, float, float)",
                           ES, &ES::DrawTrailSprite);
    // The engine passes reserved memory in which the native has to build the object. No destructor
    // is registered, which asOBJ_POD allows.
    LM_REG_CONSTRUCTOR(e, E, "void f()", N::EntitySpritesDefaultConstructor);
}

void LmRegisterRenderingText(asIScriptEngine* e)
{
    const char* T = "lm_text_field";
    using TF = lmTextField;
    e->RegisterObjectType(T, 0, asOBJ_REF);
    LM_REG_METHOD(e, T, "void set_text(const string &in)", TF, &TF::SetText);
    LM_REG_METHOD(e, T, "string get_text()", TF, &TF::GetText);
    LM_REG_METHOD(e, T, "int get_width()", TF, &TF::GetWidth);
    LM_REG_METHOD(e, T, "int get_text_width()", TF, &TF::GetTextWidth);
    LM_REG_METHOD(e, T, "int get_text_height()", TF, &TF::GetTextHeight);
    LM_REG_METHOD(e, T, "void set_colour(uint)", TF, &TF::SetColour);
    LM_REG_METHOD(e, T, "void set_width(uint)", TF, &TF::SetWidth);
    LM_REG_METHOD(e, T, "void set_align(uint)", TF, &TF::SetAlign);
    LM_REG_METHOD(e, T, "void set_align_v(uint)", TF, &TF::SetAlignVertical);
    LM_REG_METHOD(e, T, "void set_font(const string &in, uint)", TF, &TF::SetFont);
    // Draw is overloaded, so its bare address would be ambiguous in the macro. The casts select
    // the form with two floats here and the one with five below, and each must agree with its
    // declaration.
    LM_REG_METHOD(e, T, "void draw(lm_render_scene@+, uint, uint, float, float)", TF,
                  static_cast<void (TF::*)(lmRenderScene*, unsigned, unsigned, float, float)>(&TF::Draw));
    LM_REG_METHOD(e, T, "void draw(lm_render_scene@+, uint, uint, float, float, float, float, float)", TF,
                  static_cast<void (TF::*)(lmRenderScene*, unsigned, unsigned, float, float, float, float, float)>(
                      &TF::Draw));
    // Another free function with the object first; it receives the text field ahead of the six
    // declared arguments.
    LM_REG_METHOD_OBJFIRST(e, T, "void draw_count(lm_render_scene@+, uint, uint, float, float, uint)", TF,
                           N::TextFieldDrawCount);
    // This factory takes no arguments, so "lm_text_field t;" works in a script, unlike the same
    // line for a scene.
    LM_REG_FACTORY(e, T, "lm_text_field@ f()", N::TextFieldFactory);
    lmScript::RegisterRefBehaviors(e, T);

    const char* F = "lm_font_builder";
    using FB = lmFontBuilder;
    // The font builder's declarations name no other type of this file, just string and uint, so it
    // depends on the string type alone.
    e->RegisterObjectType(F, 0, asOBJ_REF);
    LM_REG_METHOD(e, F, "void add_font(const string &in, const string &in, uint)", FB, &FB::AddFont);
    LM_REG_METHOD(e, F, "void build_font()", FB, &FB::BuildFont);
    LM_REG_FACTORY(e, F, "lm_font_builder@ f()", N::FontBuilderFactory);
    lmScript::RegisterRefBehaviors(e, F);
}
