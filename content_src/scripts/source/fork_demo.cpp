// Forks of the whole game (included by main.cpp). F forks the game
// (game_state, main.cpp) in memory, "fork: made at frame F"; from then on the
// fork steps after every step of the live game on the same input, unheard and
// unlogged, and its hero is drawn as a translucent ghost in the live level.
// Every second of its steps the log compares the two by a digest of the
// hero's exact position and speed, the replay's frame and intents and the
// camera: "fork: frame N same", or, once they have parted, "fork: differs
// from frame N" (the first step after which they differed). G sends the
// ghost alone back the way it faces for GHOST_OWN_STEPS steps (its recorded
// intents, not the keys'), so that it walks on beside the hero. F again
// forks anew. The fork is the process's, not the game's: a save state
// leaves it out, and a restored game goes on beside it.

const uint KEY_F = 70;
const uint KEY_G = 71;
const uint FORK_LOG_STEPS = 60;     // a second of steps
const uint GHOST_OWN_STEPS = 12;
const uint GHOST_COLOUR = 0x90C080FF;  // translucent, and bluer than anything else near the ground

game_state@ fork_game;
bool fork_stepping = false;  // the fork's step runs: it logs nothing and posts no run
uint fork_steps = 0;         // the fork's steps since it was made
bool fork_parted = false;
uint fork_parted_at = 0;     // the live game's step after which the two first differed
int ghost_way = 0;           // the ghost's own walk, for its next ghost_steps steps
uint ghost_steps = 0;

// A line of the log from a step: the live game's only, as the fork's steps
// would say it all again.
void step_print(const string &in line)
{
    if (!fork_stepping)
        print(line);
}

// Once a frame, before its steps.
void fork_demo_read_keys()
{
    if (keyboard_check_pressed(KEY_F))
        fork_demo_make();
    else if (keyboard_check_pressed(KEY_G))
        fork_demo_ghost_away();
}

void fork_demo_make()
{
    game_state@ made = cast<game_state>(fork_object(game));
    if (made is null)
    {
        print("fork: not made: the game could not be copied\n");
        return;
    }
    // The ghost is seen, not heard.
    made.effects.audio.mute(true, true);
    made.run.the_hero.quiet = true;
    @fork_game = made;
    fork_steps = 0;
    fork_parted = false;
    ghost_steps = 0;
    print("fork: made at frame " + game.steps + "\n");
}

void fork_demo_ghost_away()
{
    if (fork_game is null)
    {
        print("fork: none yet (F makes one)\n");
        return;
    }
    ghost_way = -fork_game.run.the_hero.face;
    ghost_steps = GHOST_OWN_STEPS;
    print("fork: the ghost walks its own way at frame " + game.steps + "\n");
}

// The intents the fork records while the ghost walks its own way.
replay_state fork_demo_own_input(replay_state s)
{
    if (fork_stepping && ghost_steps > 0)
    {
        ghost_steps--;
        s.x_intent = ghost_way;
    }
    return s;
}

string fork_demo_digest(game_state@ g)
{
    hero@ h = g.run.the_hero;
    lm_scene@ s = g.level.scene;
    replay_state r = s.replay_get_state(0);
    camera c = s.get_camera(0);
    return state_demo_exact(h.x) + " " + state_demo_exact(h.y) + " " + h.vx + " " + state_demo_exact(h.vy) + " " +
           h.grounded + " " + g.run.frames + " " + g.run.playing + " " + r.x_intent + " " + r.y_intent + " " +
           r.jump_intent + " " + r.taunt_intent + " " + state_demo_exact(c.x) + " " + state_demo_exact(c.y);
}

// After each step of the live game: the fork's step, with the Return the
// live one saw, then the comparison.
void fork_demo_step(bool end_run)
{
    if (fork_game is null)
        return;
    game_state@ live = game;
    point_into(fork_game);
    fork_stepping = true;
    run_end_asked = end_run;
    step_game();
    fork_stepping = false;
    point_into(live);
    fork_steps++;
    if (!fork_parted && fork_demo_digest(live) != fork_demo_digest(fork_game))
    {
        fork_parted = true;
        fork_parted_at = live.steps;
    }
    if (fork_steps % FORK_LOG_STEPS == 0)
        print(fork_parted ? "fork: differs from frame " + fork_parted_at + "\n"
                          : "fork: frame " + live.steps + " same\n");
}

// The fork's hero over the live level, a little in front of the hero.
void fork_demo_draw()
{
    if (fork_game is null)
        return;
    hero@ h = fork_game.run.the_hero;
    uint frame = (h.steps / 6) % 3;
    game.sprites.draw(level_view, 14, 1, "hero", frame, 0, h.x, h.y, 0, h.face, 1, GHOST_COLOUR);
}
