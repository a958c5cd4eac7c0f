// What scripts still hold when the game shuts down: the renderer, with its
// sprite and font managers, is gone before "void shutdown()" runs and before
// the last collection frees the script objects, so every object that kept a
// pointer to them must notice and do nothing (the sanitizer builds run this
// too, where reaching freed memory ends the process).
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* kMainScript = R"(
bool editor = false;
class entity { void on_load() {} }

lm_render_scene@ scene;
lm_text_field@ text;
lm_game_sprite_cache@ cache;
lm_entity_sprites sprites;
lm_sprite_builder@ builder;
lm_font_builder@ fonts;
uint frames = 0;

void initialise()
{
    // The builders load the shipped sets.
    @builder = lm_sprite_builder("demo");
    @fonts = lm_font_builder();
    fonts.add_font("envy_bold", "DejaVuSans-Bold.ttf", 20);
    create_sprite_buffer("demo", 1020, 1020, 0);
    @cache = lm_game_sprite_cache();
    sprites.cache(cache, "demo");
    sprites.add_sprite_set("demo", 0);
    sprites.set_buffer("demo");
    @scene = lm_render_scene(4, 4);
    add_scene_to_renderer(scene);
    @text = lm_text_field();
    text.set_text("Tidewisp");
}

void main()
{
    if (++frames == 3)
        exit_game();
}

void draw()
{
    text.draw(scene, 1, 1, 0, 0);
    sprites.draw(scene, 1, 1, "hero", 0, 0, 0, 0, 0, 1, 1, 0xFFFFFFFF);
}

void shutdown()
{
    text.set_text("Goodbye");
    text.draw(scene, 1, 1, 0, 0);
    sprites.draw(scene, 1, 1, "hero", 0, 0, 0, 0, 0, 1, 1, 0xFFFFFFFF);
    sprites.draw_trail_sprite(scene, "hero", 0, 0xFFFFFFFF, 1, 0, 1, 0, 0, 0, 1, 1);
    sprites.get_animation_length("hero");
    sprites.get_sprite_count("demo");
    sprites.set_buffer("demo");
    scene.draw_rectangle(1, 1, 0, 0, 10, 10, 0, 0xFFFFFFFF);
    builder.build();
    fonts.add_font("envy_bold", "DejaVuSans-Bold.ttf", 20);
    fonts.build_font();
    print("shutdown done\n");
}

void thread_work(uint) {}
)";

TEST(Shutdown, ObjectsScriptsHoldDoNothingOnceTheRendererIsGone)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string game = twtest::InstallGameCopy(kMainScript);
    const auto result = twtest::Run({game + "/tidewisp"},
                                    {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}},
                                    90000);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("Script Error!")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("shutdown done")) << result.output;
    // Each holder says once per refused call that what it needs is gone.
    for (const char* line : {"Text field: the font manager is gone, layout ignored\n",
                             "Text field: the font manager is gone, drawing ignored\n",
                             "Entity sprites: the sprite manager is gone, drawing \"hero\" ignored\n",
                             "Entity sprites: the sprite manager is gone, sprite \"hero\" ignored\n",
                             "Entity sprites: the sprite manager is gone, sprite set \"demo\" ignored\n",
                             "Entity sprites: the sprite manager is gone, sprite buffer \"demo\" ignored\n",
                             "Render scene: the renderer is gone, drawing ignored\n",
                             "Sprite builder \"demo\": the sprite manager is gone, build ignored\n",
                             "Sprite builder \"fonts\": the sprite manager is gone, adding a font ignored\n"})
        EXPECT_NE(std::string::npos, result.output.find(line)) << line << "\n" << result.output;
}

} // namespace
