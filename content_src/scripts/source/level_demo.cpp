// The demo level: a scene streamed around the hero from a level name that has
// no file. The level is about 40 segments wide; this script gives every
// segment its ground (flat runs, steps, 26- and 45-degree slopes, and walls
// at both ends) when it finds the segment loaded and still empty, and notes
// when a segment it filled has been unloaded. The hero walks on the tiles by
// the scene's collision probes, the camera follows him, and the gems are
// streamed entities, drawn from the scene's prepared list; the hero jumps
// and picks the gems he touches. Tiles are drawn here from get_tile, as flat
// quads of their shapes.

const uint TILE_LAYER = 19;    // the collision layer
const uint MARKER_LAYER = 2;   // one marker tile per filled segment
const int SEGMENT_TILES = 16;
const int TILE = 48;
const int LEVEL_TILES = 40 * SEGMENT_TILES;
const int GROUND = 8;          // row of the flat ground's surface
const int BEDROCK = GROUND + 5;
const float HERO_SPEED = 600;
const float JUMP_SPEED = 900;
const float HALF_WIDTH = 14;

// Corners of the 21 tile shapes in the unit square, clockwise from the top
// left (x, y for each of the four).
const array<float> SHAPES = {
    0, 0, 1, 0, 1, 1, 0, 1,   0, 0, 1, 0.5f, 1, 1, 0, 1,   0, 0.5f, 1, 1, 1, 1, 0, 1,
    0, 0, 1, 0, 0.5f, 1, 0, 1,   0, 0, 0.5f, 0, 0, 1, 0, 1,   0, 0, 1, 0, 1, 1, 0, 0.5f,
    0, 0, 1, 0, 1, 0.5f, 0, 0,   0.5f, 0, 1, 0, 1, 1, 0, 1,   1, 0, 1, 0, 1, 1, 0.5f, 1,
    0, 0.5f, 1, 0, 1, 1, 0, 1,   0, 1, 1, 0.5f, 1, 1, 0, 1,   0, 0, 1, 0, 1, 1, 0.5f, 1,
    0.5f, 0, 1, 0, 1, 1, 1, 1,   0, 0, 1, 0, 1, 0.5f, 0, 1,   0, 0, 1, 0, 1, 0, 0, 0.5f,
    0, 0, 0.5f, 0, 1, 1, 0, 1,   0, 0, 0, 0, 0.5f, 1, 0, 1,   0, 0, 1, 1, 1, 1, 0, 1,
    0, 0, 1, 0, 1, 0, 0, 1,   0, 0, 1, 0, 1, 1, 0, 0,   0, 1, 1, 0, 1, 1, 0, 1};

class gem : entity_base
{
    lm_entity@ self;
    uint kind = 0;
    float x = 0;
    float y = 0;
    float angle = 0;
    int layer = 0;
    int face = 0;
    int mode = 0;
    bool active = true;
    bool picked = false;
    gem(float px, float py) { x = px; y = py; @self = lm_entity(this); }
}

lm_scene@ level;
lm_render_scene@ level_view;
float hero_y = 0;
float hero_vy = 0;
bool hero_grounded = false;
int hero_segment = 0;
array<int> filled_x;
array<int> filled_y;
uint gems_picked = 0;

int floor_div(int v, int n)
{
    return v < 0 ? (v + 1) / n - 1 : v / n;
}

// The surface row of ground column tx and the shape of its surface tile; the
// ground below it is square tiles down to the bedrock row.
void ground_at(int tx, int &out row, int &out shape)
{
    shape = 0;
    if (tx < 0 || tx >= LEVEL_TILES) { row = GROUND - 12; return; }  // walls at both ends
    int c = tx % 64;
    if (c < 12) row = GROUND;
    else if (c < 14) row = GROUND - 1;                               // steps up
    else if (c < 24) row = GROUND - 2;
    else if (c < 26) { row = GROUND - 2 + (c - 24); shape = 17; }    // 45 down
    else if (c < 36) row = GROUND;
    else if (c < 40) { row = GROUND - 1 - (c - 36) / 2; shape = (c % 2 == 0) ? 10 : 9; }  // 26 up
    else if (c < 48) row = GROUND - 2;
    else if (c < 52) { row = GROUND - 2 + (c - 48) / 2; shape = (c % 2 == 0) ? 1 : 2; }   // 26 down
    else if (c < 56) row = GROUND;
    else if (c < 58) { row = GROUND - 1 - (c - 56); shape = 20; }    // 45 up
    else if (c < 62) row = GROUND - 2;
    else row = GROUND - 1;                                            // steps down
}

void level_initialise()
{
    @level = lm_scene(20, 4, "demo_level", null);
    level.set_stream_sizes(4, 4);
    @level_view = level.get_render_scene();
    add_scene_to_renderer(level_view);
    hero_x = 5 * TILE + 24;
    hero_y = GROUND * TILE;
    follow_hero();
}

void follow_hero()
{
    camera cam = level.get_camera(0);
    cam.x = hero_x;
    cam.y = hero_y - 200;
    level.set_camera(0, cam);
}

void fill_segment(int sx, int sy)
{
    for (int tx = sx * SEGMENT_TILES; tx < (sx + 1) * SEGMENT_TILES; tx++)
    {
        int top, shape;
        ground_at(tx, top, shape);
        uint8 set = (tx < 0 || tx >= LEVEL_TILES) ? 2 : 1;
        for (int ty = max(top, sy * SEGMENT_TILES); ty < (sy + 1) * SEGMENT_TILES && ty <= BEDROCK; ty++)
            level.set_tile(tx, ty, TILE_LAYER, true, int16(ty == top ? shape : 0), set, 1, 0);
        if (set == 1 && tx % 8 == 4 && top >= sy * SEGMENT_TILES && top < (sy + 1) * SEGMENT_TILES)
        {
            gem g(float(tx * TILE + 24), float(top * TILE - 40));
            level.add_entity_streaming(g.self, false);
        }
    }
}

// Segments around the camera that are loaded and still empty get their
// ground; filled ones whose marker is gone were unloaded.
void track_segments()
{
    camera cam = level.get_camera(0);
    int cx = floor_div(int(cam.x), SEGMENT_TILES * TILE);
    int cy = floor_div(int(cam.y), SEGMENT_TILES * TILE);
    for (int sx = cx - 1; sx <= cx + 2; sx++)
    {
        for (int sy = cy - 1; sy <= cy + 2; sy++)
        {
            int mx = sx * SEGMENT_TILES, my = sy * SEGMENT_TILES;
            if (level.get_tile(mx, my, MARKER_LAYER).is_solid())
                continue;
            level.set_tile(mx, my, MARKER_LAYER, true, 0, 1, 1, 0);
            if (!level.get_tile(mx, my, MARKER_LAYER).is_solid())
                continue;  // not loaded: the write was dropped
            fill_segment(sx, sy);
            filled_x.insertLast(sx);
            filled_y.insertLast(sy);
            print("segment " + sx + "," + sy + " loaded\n");
        }
    }
    for (int i = int(filled_x.length()) - 1; i >= 0; i--)
    {
        if (level.get_tile(filled_x[i] * SEGMENT_TILES, filled_y[i] * SEGMENT_TILES, MARKER_LAYER).is_solid())
            continue;
        print("segment " + filled_x[i] + "," + filled_y[i] + " unloaded\n");
        filled_x.removeAt(i);
        filled_y.removeAt(i);
    }
}

// One frame of the hero: walk, stop at walls, jump from the ground, fall,
// stand on the ground.
void level_walk(int direction, bool jump)
{
    float dt = min(get_time_delta(), 1.0f / 30);
    hero_x += direction * HERO_SPEED * dt;
    // Walls are checked on the upper body, above the height of one step.
    if (direction > 0)
    {
        tile_collision wall = level.collision_right(hero_x - HALF_WIDTH, hero_y - 72, hero_x + HALF_WIDTH, hero_y - 54);
        if (wall.is_solid)
            hero_x = wall.outside_x - HALF_WIDTH;
    }
    else if (direction < 0)
    {
        tile_collision wall = level.collision_left(hero_x - HALF_WIDTH, hero_y - 72, hero_x + HALF_WIDTH, hero_y - 54);
        if (wall.is_solid)
            hero_x = wall.outside_x + HALF_WIDTH;
    }

    if (jump && hero_grounded)
    {
        hero_vy = -JUMP_SPEED;
        hero_grounded = false;
        effects_demo_jump(hero_x, hero_y);
        print("hero jumps at x " + int(hero_x) + "\n");
    }
    hero_vy = min(hero_vy + 2000 * dt, 1200);
    float next_y = hero_y + hero_vy * dt;
    float reach = hero_grounded ? 24 : 1;
    tile_collision ground = level.collision_ground(hero_x - 10, next_y - 50, hero_x + 10, next_y + reach);
    if (ground.is_solid && hero_vy >= 0)
    {
        hero_y = ground.outside_y;
        hero_vy = 0;
        hero_grounded = true;
    }
    else
    {
        hero_y = next_y;
        hero_grounded = false;
    }
    if (hero_y > 4000)
    {
        hero_x = 5 * TILE + 24;
        hero_y = GROUND * TILE;
        hero_vy = 0;
    }

    int segment = floor_div(int(hero_x), SEGMENT_TILES * TILE);
    if (segment != hero_segment)
    {
        hero_segment = segment;
        print("hero at x " + int(hero_x) + " in segment " + segment + "\n");
    }
}

// The gems in view that the hero's body touches leave the level.
void pick_gems()
{
    int n = level.prepare_draw(0);
    for (int i = 0; i < n; i++)
    {
        gem@ g = cast<gem>(level.get_prepared_element(i));
        if (g is null || g.picked)
            continue;
        if (abs(g.x - hero_x) < HALF_WIDTH + 12 && abs(g.y - (hero_y - 32)) < 44)
        {
            g.picked = true;
            level.remove_entity(g.self);
            gems_picked++;
            effects_demo_gem(g.x, g.y);
            print("gem " + gems_picked + " picked at x " + int(g.x) + "\n");
        }
    }
}

void level_update()
{
    follow_hero();
    level.update();
    level.process_pending();
    pick_gems();
    track_segments();
}

void draw_tiles(const camera &in cam)
{
    int tx0 = floor_div(int(cam.x) - 640, TILE), tx1 = floor_div(int(cam.x) + 640, TILE);
    int ty0 = floor_div(int(cam.y) - 360, TILE), ty1 = floor_div(int(cam.y) + 360, TILE);
    for (int ty = ty0; ty <= ty1; ty++)
    {
        for (int tx = tx0; tx <= tx1; tx++)
        {
            tile_info t = level.get_tile(tx, ty, TILE_LAYER);
            if (!t.is_solid())
                continue;
            uint s = t.get_index() * 8;
            float x = tx * TILE, y = ty * TILE;
            uint colour = t.get_sprite_set() == 1 ? 0xFF4A3A2C : 0xFF52586A;
            level_view.draw_rectangle(10, 0, x, y, x + TILE, y + TILE, 0, colour);
            level_view.update_last_quad(10, 0, x + SHAPES[s] * TILE, y + SHAPES[s + 1] * TILE,
                                        x + SHAPES[s + 2] * TILE, y + SHAPES[s + 3] * TILE,
                                        x + SHAPES[s + 4] * TILE, y + SHAPES[s + 5] * TILE,
                                        x + SHAPES[s + 6] * TILE, y + SHAPES[s + 7] * TILE);
            // The top edge where it is a solid surface.
            if ((t.get_edge_top() & 8) != 0)
                level_view.draw_line(10, 1, x + SHAPES[s] * TILE, y + SHAPES[s + 1] * TILE,
                                     x + SHAPES[s + 2] * TILE, y + SHAPES[s + 3] * TILE, 6,
                                     t.get_sprite_set() == 1 ? 0xFF7CC35A : 0xFF9AA4BC);
        }
    }
}

void level_draw()
{
    int drawn = level.prepare_draw(0);
    camera cam = level.get_camera(0);
    level_view.draw_gradient(0, 0, cam.x - 640, cam.y - 360, cam.x + 640, cam.y + 360,
                             0xFF10203C, 0xFF10203C, 0xFF3C6E8C, 0xFF3C6E8C);
    draw_tiles(cam);
    for (int i = 0; i < drawn; i++)
    {
        gem@ g = cast<gem>(level.get_prepared_element(i));
        if (g is null || g.picked)
            continue;
        float bob = 8 * sin(clock * 3 + g.x * 0.01f);
        sprites.draw(level_view, 12, 0, "gem", 0, 0, g.x, g.y + bob, 0, 1, 1, 0xFFFFFFFF);
    }
    uint frame = (hero_steps / 6) % 3;
    sprites.draw(level_view, 14, 0, "hero", frame, 0, hero_x, hero_y, 0, hero_facing, 1, 0xFFFFFFFF);
}
