// The demo scene's sound and dust (included by main.cpp): the level scene's
// audio scene plays the music, the jump and the gems at the hero; a particle
// engine bound to the level draws "dust" puffs kicked up from a live emitter
// at the hero's feet, and the level's wind grid, which the hero blows as he
// walks, carries them.

lm_audio_scene@ demo_audio;
lm_fluid@ demo_wind;
lm_particle_engine@ dust_engine;
lm_global_emitter@ dust_global;
lm_particle_emitter@ dust_feet;

// Kicked up while the hero walks on the ground: about 50 a second from
// the 28 x 6 rectangle at his feet.
const float DUST_DENSITY = 180;

void effects_demo_start(lm_scene@ scene, lm_render_scene@ view, lm_game_sprite_cache@ cache)
{
    @demo_audio = scene.get_audio_scene();
    audio_demo_start(demo_audio);

    @demo_wind = scene.get_fluid_wind();
    @dust_engine = lm_particle_engine(view, demo_audio, demo_wind, "demo");
    dust_engine.add_sprite_set(cache, "demo");
    dust_engine.enable_wind(true);
    scene.set_particle_engine(dust_engine);

    // Slow puffs that rise a little, turn, thin out and fade.
    lm_particle_type@ dust = dust_engine.add_particle_type();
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

    @dust_global = dust_engine.add_global_emitter("dust");
    dust_global.add_particle_type(dust);
    dust_global.set_density(0, 0);
    dust_global.set_density_add(0, 0);
    dust_global.set_direction(0, -70);
    dust_global.set_direction_add(0, 140);
    dust_global.set_speed(0, 10);
    dust_global.set_speed_add(0, 25);
    // Behind the hero (layer 14), in front of the gems (12).
    @dust_feet = dust_engine.add_emitter(0, 0, 28, 6, 13, 0, dust_global.get_id());
}

void effects_demo_jump(float x, float y)
{
    audio_demo_jump(demo_audio, x, y);
}

void effects_demo_gem(float x, float y)
{
    audio_demo_gem(demo_audio, x, y);
}

// Once a step of the game, after the hero has moved: dust at his feet while
// he walks on the ground, the air he walks through blown along, and the wind,
// the particles and the sounds stepped. dt in seconds; the particles count in
// steps of 60 a second.
void effects_demo_update(float dt, float x, float y, int direction, bool grounded, const camera &in cam)
{
    dust_global.set_density(0, (direction != 0 && grounded) ? DUST_DENSITY : 0);
    dust_feet.set_position(x, y - 3);
    if (direction != 0)
    {
        // Cells are tiles; a cell's value stands for its tile's centre.
        for (int row = -2; row <= 0; row++)
            demo_wind.add_velocity(x / 48 - 0.5f - direction, y / 48 - 0.5f + row, vec2(0.05f * direction, -0.01f), 0.35f);
    }
    demo_wind.update(dt);
    dust_engine.update(dt * 60, vec2(cam.x, cam.y), 1500, false);
    audio_demo_update(demo_audio, cam);
}

void effects_demo_draw()
{
    dust_engine.draw(1);
}
