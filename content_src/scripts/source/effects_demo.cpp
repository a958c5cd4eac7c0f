// The demo scene's sound and dust (included by main.cpp): the level scene's
// audio scene plays the music, the jump and the gems at the hero; a particle
// engine bound to the level draws "dust" puffs kicked up from a live emitter
// at the hero's feet, and the level's wind grid, which the hero blows as he
// walks, carries them.

// The game's sound and dust (a part of the game, main.cpp): the level's
// audio scene and wind grid, the dust's particle engine, its emitter type and
// the live emitter at the hero's feet, and the music playing.
class effects_state
{
    lm_audio_scene@ audio;
    lm_fluid@ wind;
    lm_particle_engine@ engine;
    lm_global_emitter@ global;
    lm_particle_emitter@ feet;
    lm_sound@ music;
}

effects_state@ fx;  // the game's

// Kicked up while the hero walks on the ground: about 50 a second from
// the 28 x 6 rectangle at his feet.
const float DUST_DENSITY = 180;

void effects_demo_start(lm_scene@ scene, lm_render_scene@ view, lm_game_sprite_cache@ cache)
{
    @fx.audio = scene.get_audio_scene();
    @fx.music = audio_demo_start(fx.audio);

    @fx.wind = scene.get_fluid_wind();
    @fx.engine = lm_particle_engine(view, fx.audio, fx.wind, "demo");
    fx.engine.add_sprite_set(cache, "demo");
    fx.engine.enable_wind(true);
    scene.set_particle_engine(fx.engine);

    // Slow puffs that rise a little, turn, thin out and fade.
    lm_particle_type@ dust = fx.engine.add_particle_type();
    dust.add_sprite("dust");
    dust.loop_animation = true;
    dust.life = 30;
    dust.life_add = 25;
    dust.frame_speed = 1.5f;
    dust.frame_speed_add = 1;
    dust.rotation_add = 360;
    dust.rotation_speed = -20;
    dust.rotation_speed_add = 40;
    dust.scale = 1.0f;
    dust.scale_add = 0.9f;
    dust.gravity = 0.4f;
    dust.gravity_direction = 0;
    dust.x_friction = 0.04f;
    dust.y_friction = 0.06f;
    dust.wind_scale = 3;
    dust.wind_scale_add = 3;

    @fx.global = fx.engine.add_global_emitter("dust");
    fx.global.add_particle_type(dust);
    fx.global.set_density(0, 0);
    fx.global.set_density_add(0, 0);
    fx.global.set_direction(0, -70);
    fx.global.set_direction_add(0, 140);
    fx.global.set_speed(0, 10);
    fx.global.set_speed_add(0, 25);
    // Behind the hero (layer 14), in front of the gems (12).
    @fx.feet = fx.engine.add_emitter(0, 0, 28, 6, 13, 0, fx.global.get_id());
}

void effects_demo_jump(float x, float y)
{
    audio_demo_jump(fx.audio, x, y);
}

void effects_demo_gem(float x, float y)
{
    audio_demo_gem(fx.audio, x, y);
}

// Once a step of the game, after the hero has moved: dust at his feet while
// he walks on the ground, the air he walks through blown along, and the wind,
// the particles and the sounds stepped by one step of the game (the
// particles count in steps of 60 a second, the wind in seconds), never by the
// frame time, so that a restored game goes on as the saved one did.
void effects_demo_update(float x, float y, int direction, bool grounded, const camera &in cam)
{
    fx.global.set_density(0, (direction != 0 && grounded) ? DUST_DENSITY : 0);
    fx.feet.set_position(x, y - 3);
    if (direction != 0)
    {
        // Cells are tiles; a cell's value stands for its tile's centre.
        for (int row = -2; row <= 0; row++)
            fx.wind.add_velocity(x / 48 - 0.5f - direction, y / 48 - 0.5f + row, vec2(0.05f * direction, -0.01f), 0.35f);
    }
    fx.wind.update(float(STEP_SECONDS));
    fx.engine.update(1, vec2(cam.x, cam.y), 1500, false);
    audio_demo_update(fx.audio, cam);
}

void effects_demo_draw()
{
    fx.engine.draw(1);
}
