// The game's main module (AngelScript source). The demo scene: a hero that
// the arrow keys (or A and D) walk through a streamed level (level_demo.cpp,
// hero.cpp), gems bobbing above the ground and a line of text in the shipped
// font; the hero kicks up dust as he walks. The game steps at a fixed 60
// steps a second, whatever the frame rate: a frame runs zero, one or several
// steps. Every run is recorded as a replay,
// and a replay file given to the game plays back (replay_demo.cpp). Every
// frame it also hands work to the four workers, checks what they computed the
// frame before, and lets worker 0 run a background item that the end of the
// frame collects. The music and sounds are in audio_demo.cpp, played in the
// level's audio scene with the dust (effects_demo.cpp); the online part
// (online_demo.cpp) logs in and shows scores and installed levels; a plug-in
// the game compiles at start, the wisp, follows the hero (plugin_demo.cpp).
//
// The whole game lives in one object, game_state: the level with its scene,
// hero, gems, dust and wind, the render scenes, texts and sprites, the run
// and the wisp. Globals only point into it, so that a save state of it
// (F5, state_demo.cpp) holds everything the game goes on from, and a
// restored one takes its place at once. F forks it in memory, and the fork
// steps beside it as a ghost (fork_demo.cpp).

#include "audio_demo.cpp"
#include "effects_demo.cpp"
#include "fixed_step.cpp"
#include "fork_demo.cpp"
#include "hero.cpp"
#include "level_demo.cpp"
#include "online_demo.cpp"
#include "plugin_demo.cpp"
#include "replay_demo.cpp"
#include "state_demo.cpp"

bool editor = false;

// Entity records call on_load after restoring an entity.
class entity
{
    void on_load() {}
}

class game_state : serializable
{
    [persist] uint frames = 0;
    [persist] uint checked = 0;
    uint steps = 0;         // the game's fixed steps so far: its frame number
    uint key_presses = 0;
    float clock = 0;        // seconds shown, for the gems' bobbing
    lm_game_sprite_cache@ sprite_cache;
    lm_entity_sprites sprites;
    lm_render_scene@ scene;  // the texts, over the level's own render scene
    lm_text_field@ title;
    lm_text_field@ status;
    level_state level;
    run_state run;
    effects_state effects;
    wisp_state wisp;
}

game_state@ game;

// Points the globals of every part at a game's own.
void point_into(game_state@ g)
{
    @game = g;
    @lv = g.level;
    @level = lv.scene;
    @level_data = lv.data;
    @level_view = lv.view;
    @run = g.run;
    @the_hero = run.the_hero;
    @fx = g.effects;
    @wp = g.wisp;
}

// Key ids of the input service.
const uint KEY_LEFT = 37;
const uint KEY_UP = 38;
const uint KEY_RIGHT = 39;
const uint KEY_A = 65;
const uint KEY_D = 68;
const uint KEY_W = 87;

// The workers' items of this frame and the last (the process's, not the
// game's: a restored game does not change what the workers were handed).
array<uint> inputs(4);
array<uint> results(4);
array<uint> expected(4);
uint background_runs = 0;
bool background_busy = false;

uint triangle(uint n)
{
    uint sum = 0;
    for (uint k = 1; k <= n; k++)
        sum += k;
    return sum;
}

// Ends the run through the host's error policy when a worker computed wrongly.
void fail_check()
{
    array<uint> none;
    none[0] = 0;
}

void build_content()
{
    // The font and the sets come built with the game; these calls register the
    // font and rebuild a set only when its sources say so.
    lm_font_builder@ fonts = lm_font_builder();
    fonts.add_font("envy_bold", "DejaVuSans-Bold.ttf", 20);

    lm_sprite_builder@ editor_set = lm_sprite_builder("editor");
    editor_set.set_path("editor/");
    editor_set.add(190, 90, "dummy_icon");
    editor_set.build();

    lm_sprite_builder@ demo_set = lm_sprite_builder("demo");
    demo_set.set_path("demo/");
    demo_set.add(24, 64, "hero");
    demo_set.add(16, 16, "gem");
    demo_set.add(12, 12, "dust");
    demo_set.add_tile(1);
    demo_set.add_tile(2);
    demo_set.add_filth();
    demo_set.add(32, 128, "tree_1");
    demo_set.add(32, 128, "tree_2");
    demo_set.add(12, 64, "lamp_1");
    demo_set.add(8, 8, "star");
    demo_set.build();
}

void initialise()
{
    point_into(game_state());
    set_thread_game(game);

    build_content();
    create_sprite_buffer("demo", 1020, 1020, 0);
    @game.sprite_cache = lm_game_sprite_cache();
    game.sprites.cache(game.sprite_cache, "demo");
    game.sprites.add_sprite_set("demo", 0);
    game.sprites.set_buffer("demo");

    level_initialise();
    @game.scene = lm_render_scene(4, 4);
    add_scene_to_renderer(game.scene);

    @game.title = lm_text_field();
    game.title.set_align(1);
    game.title.set_colour(0xFFFFFFFF);
    game.title.set_text("Tidewisp");
    @game.status = lm_text_field();
    game.status.set_align(1);
    game.status.set_colour(0xFFE0E8FF);

    online_demo_initialise();
    audio_demo_load();
    effects_demo_start(level, level_view, game.sprite_cache);
    plugin_demo_initialise(game.sprite_cache);
}

// One step of the game: the hero moves from the intents of the run
// (recorded from the keys, or played back from a replay), then the level,
// the dust and the sounds follow him.
void step_game()
{
    game.steps++;
    replay_demo_frame(level);
    if (the_hero.jumped)
        effects_demo_jump(the_hero.x, the_hero.y);
    level_update();
    effects_demo_update(the_hero.x, the_hero.y, the_hero.vx / int(HERO_WALK), the_hero.grounded,
                        level.get_camera(0));
    state_demo_step_logged();
}

void main()
{
    update_input();
    // A file handed over, then F5 and F9: a game that takes the place of
    // this one does so before the frame's steps.
    replay_demo_take_file();
    state_demo_read_keys();
    fork_demo_read_keys();
    game.clock += get_time_delta();
    // Key presses are read once a frame; the steps take what the frame saw.
    if (keyboard_check_pressed(KEY_LEFT) || keyboard_check_pressed(KEY_RIGHT) ||
        keyboard_check_pressed(KEY_A) || keyboard_check_pressed(KEY_D))
        game.key_presses++;
    replay_demo_read_keys();
    uint steps = steps_due(get_time_delta());
    for (uint i = 0; i < steps; i++)
    {
        // The fork (F, fork_demo.cpp) steps on what this step saw.
        bool end_run = run_end_asked;
        step_game();
        fork_demo_step(end_run);
    }
    online_demo_main();
    plugin_demo_frame();

    if (game.frames > 0)
    {
        for (uint i = 1; i < 4; i++)
        {
            if (results[i] != expected[i])
                fail_check();
        }
        game.checked++;
    }
    game.frames++;

    // Must-finish items: the host waits for them at the end of the frame.
    for (uint i = 1; i < 4; i++)
    {
        inputs[i] = (game.frames * 7 + i * 13) % 500;
        expected[i] = triangle(inputs[i]);
        thread_signal_work(i, true);
    }

    // Worker 0 runs in the background; the host collects it when done.
    if (!background_busy)
    {
        inputs[0] = (game.frames * 3) % 500;
        expected[0] = triangle(inputs[0]);
        background_busy = true;
        thread_signal_work(0, false);
    }
    else if (results[0] == expected[0])
    {
        background_busy = false;
    }
}

void draw()
{
    // The level (sky, tiles, gems, the hero and his dust), then the text on top.
    level_draw();
    fork_demo_draw();
    effects_demo_draw();
    plugin_demo_draw();
    game.title.draw(game.scene, 3, 0, 0, -300, 2, 2, 0);
    if (run.playing)
        game.status.set_text("Playing a replay: frame " + run.frames);
    else
        game.status.set_text("Arrow keys or A and D move the hero, Up or W jumps. Presses: " + game.key_presses);
    game.status.draw(game.scene, 3, 0, 0, 300);
    online_demo_draw(game.scene);
    update_input_end();
}

void thread_work(uint worker)
{
    results[worker] = triangle(inputs[worker]);
    if (worker == 0)
        background_runs++;
}

void shutdown()
{
    set_thread_game(null);
}
