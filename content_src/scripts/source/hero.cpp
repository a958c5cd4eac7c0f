// The demo's hero (included by main.cpp): an entity that walks, stops at
// walls, jumps, falls and stands on the ground by the scene's collision probes. It
// moves by fixed amounts each step of the game (60 steps a second, main.cpp),
// driven only by a replay_state, never by the frame time: played back from a
// replay, the same intents move it the same way on any machine.

const float HERO_WALK = 10;          // units a step
const float HERO_GRAVITY = 0.55f;    // units a step, added every step
const float HERO_FALL = 20;          // the fastest fall, units a step
const float HERO_JUMP = 15;          // the speed a jump starts up with, units a step
const float HERO_HALF_WIDTH = 14;
const float HERO_LOST_BELOW = 4000;  // fallen this far, he starts again
const float HERO_CLEAN_RANGE = 96;   // how far his cleaning reaches

class hero : entity_base
{
    // Properties 2 to 8 are the ones the engine reads in place.
    lm_entity@ self;
    uint kind = 0;
    float x = 0;
    float y = 0;
    float angle = 0;
    int layer = 0;
    int face = 1;
    int mode = 0;
    bool grounded = false;
    bool jump_held = false;  // a held jump_intent jumps once
    bool jumped = false;     // he jumped on the last step
    float start_x = 0;
    float start_y = 0;
    float vy = 0;
    int vx = 0;
    uint steps = 0;
    bool quiet = false;  // a fork's hero (fork_demo.cpp) logs nothing

    hero(float px, float py)
    {
        start_x = px;
        start_y = py;
        reset();
        @self = lm_entity(this);
    }

    void reset()
    {
        x = start_x;
        y = start_y;
        vx = 0;
        vy = 0;
        grounded = false;
        jump_held = false;
        jumped = false;
        face = 1;
        steps = 0;
    }

    void say(const string &in line)
    {
        if (!quiet)
            print(line);
    }

    // One step of the hero on the level's collision layer.
    void step(lm_scene@ level, const replay_state &in intent)
    {
        int direction = intent.x_intent < 0 ? -1 : (intent.x_intent > 0 ? 1 : 0);
        if (direction == 0 && vx != 0)
            say("hero stops at x " + int(x) + "\n");
        vx = direction * int(HERO_WALK);
        x += vx;
        if (direction != 0)
        {
            face = direction;
            steps++;
        }
        // Walls are checked on the upper body, above the height of one step.
        if (direction > 0)
        {
            tile_collision wall = level.collision_right(x - HERO_HALF_WIDTH, y - 72, x + HERO_HALF_WIDTH, y - 54);
            if (wall.is_solid)
                x = wall.outside_x - HERO_HALF_WIDTH;
        }
        else if (direction < 0)
        {
            tile_collision wall = level.collision_left(x - HERO_HALF_WIDTH, y - 72, x + HERO_HALF_WIDTH, y - 54);
            if (wall.is_solid)
                x = wall.outside_x + HERO_HALF_WIDTH;
        }

        bool jump = intent.jump_intent != 0;
        jumped = jump && !jump_held && grounded;
        if (jumped)
        {
            vy = -HERO_JUMP;
            grounded = false;
            say("hero jumps at x " + int(x) + "\n");
        }
        jump_held = jump;
        vy = min(vy + HERO_GRAVITY, HERO_FALL);
        float next_y = y + vy;
        float reach = grounded ? 24 : 1;
        tile_collision ground = level.collision_ground(x - 10, next_y - 50, x + 10, next_y + reach);
        if (ground.is_solid && vy >= 0)
        {
            y = ground.outside_y;
            vy = 0;
            grounded = true;
        }
        else
        {
            y = next_y;
            grounded = false;
        }
        if (y > HERO_LOST_BELOW)
            reset();
        clean(level);
    }

    // He cleans the filth below and beside him: a projection from his body,
    // downward, that takes filth (never spikes) off the sides it reaches.
    void clean(lm_scene@ level)
    {
        uint reported = level.project_tile_filth(x, y - 24, 0, 0, 0, 180, HERO_CLEAN_RANGE, 200, false, false);
        if (reported == 0)
            return;
        int cleaned = 0;
        for (int i = 0; i < level.get_filth_change_count(); i++)
        {
            if (level.get_filth_change_index(i) < 0)
                cleaned++;
        }
        if (cleaned > 0)
            say("filth cleaned: " + cleaned + " sides\n");
    }

    // What a replay keeps of him: position, and speed (the fall in
    // hundredths of a unit a step).
    replay_frame sample()
    {
        replay_frame f;  // no constructor: every member is set
        f.set_frame(0);
        f.is_valid = 0;
        f.set_x(int(x));
        f.set_y(int(y));
        f.set_x_speed(vx);
        f.set_y_speed(int(vy * 100));
        return f;
    }
}
