// The game's main module (AngelScript source). The demo scene: a hero that
// the arrow keys (or A and D) move along a tiled floor and Up (or W) makes
// jump, gems bobbing above it that it picks when it touches them, music and
// sounds (audio_demo.cpp), and a line of text in the shipped font. Every
// frame it also hands work to the four workers, checks what they computed
// the frame before, and lets worker 0 run a background item that the end of
// the frame collects.

#include "audio_demo.cpp"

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
}

game_state@ game;

// Key ids of the input service.
const uint KEY_LEFT = 37;
const uint KEY_UP = 38;
const uint KEY_RIGHT = 39;
const uint KEY_A = 65;
const uint KEY_D = 68;
const uint KEY_W = 87;

// The floor line the hero stands on, the jump and the pull back down.
const float FLOOR_Y = 200;
const float JUMP_SPEED = 760;
const float GRAVITY = 2200;

lm_render_scene@ scene;
lm_game_sprite_cache@ sprite_cache;
lm_entity_sprites sprites;
lm_text_field@ title;
lm_text_field@ status;
// The sounds play in the game scene's audio scene; the demo has no game
// scene yet, so until one hands it over the sounds stay silent.
lm_audio_scene@ audio_scene;
float hero_x = 0;
float hero_y = FLOOR_Y;
float hero_speed_y = 0;
int hero_facing = 1;
uint hero_steps = 0;
uint key_presses = 0;
uint jumps = 0;
uint gems_picked = 0;
array<bool> gem_taken(5);
float clock = 0;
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
    demo_set.add_tile(1);
    demo_set.build();
}

void initialise()
{
    @game = game_state();
    set_thread_game(game);

    build_content();
    create_sprite_buffer("demo", 1020, 1020, 0);
    @sprite_cache = lm_game_sprite_cache();
    sprites.cache(sprite_cache, "demo");
    sprites.add_sprite_set("demo", 0);
    sprites.set_buffer("demo");

    @scene = lm_render_scene(4, 4);
    add_scene_to_renderer(scene);

    @title = lm_text_field();
    title.set_align(1);
    title.set_colour(0xFFFFFFFF);
    title.set_text("Tidewisp");
    @status = lm_text_field();
    status.set_align(1);
    status.set_colour(0xFFE0E8FF);

    audio_demo_load();
    if (audio_scene !is null)
        audio_demo_start(audio_scene);
}

void move_hero()
{
    int direction = 0;
    if (keyboard_check(KEY_LEFT) || keyboard_check(KEY_A))
        direction -= 1;
    if (keyboard_check(KEY_RIGHT) || keyboard_check(KEY_D))
        direction += 1;
    if (keyboard_check_pressed(KEY_LEFT) || keyboard_check_pressed(KEY_RIGHT) ||
        keyboard_check_pressed(KEY_A) || keyboard_check_pressed(KEY_D))
        key_presses++;
    if (direction != 0)
    {
        hero_facing = direction;
        hero_x = min(max(hero_x + direction * 360 * get_time_delta(), -560), 560);
        hero_steps++;
    }

    const bool on_floor = hero_y >= FLOOR_Y;
    if (on_floor && (keyboard_check_pressed(KEY_UP) || keyboard_check_pressed(KEY_W)))
    {
        hero_speed_y = -JUMP_SPEED;
        jumps++;
        if (audio_scene !is null)
            audio_demo_jump(audio_scene, hero_x, hero_y);
    }
    if (!on_floor || hero_speed_y < 0)
    {
        hero_speed_y += GRAVITY * get_time_delta();
        hero_y += hero_speed_y * get_time_delta();
        if (hero_y >= FLOOR_Y)
        {
            hero_y = FLOOR_Y;
            hero_speed_y = 0;
        }
    }
}

float gem_x(int i) { return -400 + i * 200; }
float gem_y(int i) { return 60 + 12 * sin(clock * 3 + i); }

// A gem the hero's body (64 units tall above its feet) touches is picked.
void pick_gems()
{
    uint left = 0;
    for (int i = 0; i < 5; i++)
    {
        if (gem_taken[i])
            continue;
        if (abs(hero_x - gem_x(i)) < 28 && gem_y(i) > hero_y - 72 && gem_y(i) < hero_y + 8)
        {
            gem_taken[i] = true;
            gems_picked++;
            if (audio_scene !is null)
                audio_demo_gem(audio_scene, gem_x(i), gem_y(i));
        }
        else
        {
            left++;
        }
    }
    // All picked: they come back.
    if (left == 0)
    {
        for (int i = 0; i < 5; i++)
            gem_taken[i] = false;
    }
}

void main()
{
    update_input();
    clock += get_time_delta();
    move_hero();
    pick_gems();
    if (audio_scene !is null)
        audio_demo_update(audio_scene);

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
    // Sky, floor tiles, gems, the hero, then the text on top.
    scene.draw_gradient(0, 0, -640, -360, 640, 360, 0xFF10203C, 0xFF10203C, 0xFF3C6E8C, 0xFF3C6E8C);
    for (int x = -640; x < 640; x += 48)
        sprites.draw(scene, 1, 0, "tile1", 0, 0, x, 200, 0, 1, 1, 0xFFFFFFFF);
    for (int i = 0; i < 5; i++)
    {
        if (!gem_taken[i])
            sprites.draw(scene, 1, 1, "gem", 0, 0, gem_x(i), gem_y(i), 0, 1, 1, 0xFFFFFFFF);
    }
    uint frame = (hero_steps / 6) % 3;
    sprites.draw(scene, 2, 0, "hero", frame, 0, hero_x, hero_y, 0, hero_facing, 1, 0xFFFFFFFF);
    title.draw(scene, 3, 0, 0, -300, 2, 2, 0);
    status.set_text("Arrows or A and D move, Up or W jumps. Presses: " + key_presses + "  Gems: " + gems_picked);
    status.draw(scene, 3, 0, 0, 300);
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
