// The demo's sound (included by main.cpp): the music and the two effects are
// loaded at start-up, and played in the audio scene the caller hands over.

// The frame the music loops back to: the end of its two-second intro
// (tools/soundgen writes the music to match).
const uint TIDE_LOOP_SAMPLE = 88200;

// The listener hears from the middle of the screen, 30 units in front of
// it, which makes a stereo field 600 units wide; it follows the camera, so
// a sound anywhere in the level is heard where it is on the screen.
const float AUDIO_LISTENER_Z = -30;

void audio_demo_load()
{
    load_stream("music/", "tide", TIDE_LOOP_SAMPLE);
    load_sound("sfx/", "jump");
    load_sound("sfx/", "gem");
    set_volume_music(0.7);
    set_volume_sfx(1.0);
}

// The music, looping in the music group from the end of its intro.
lm_sound@ audio_demo_start(lm_audio_scene@ audio)
{
    return audio.play_stream("tide", 1, 0, 0, true, 1.0);
}

void audio_demo_jump(lm_audio_scene@ audio, float x, float y)
{
    audio.play_sound("jump", x, y, false, 1.0, true);
}

void audio_demo_gem(lm_audio_scene@ audio, float x, float y)
{
    audio.play_sound("gem", x, y, false, 0.8, true);
}

// Every frame: finished sounds go, the others follow the listener at the
// camera, and the music's played buffers are refilled.
void audio_demo_update(lm_audio_scene@ audio, const camera &in cam)
{
    audio.update_sounds(1, 1, 1, vec3(cam.x, cam.y, AUDIO_LISTENER_Z), vec3(0, 0, 0));
}
