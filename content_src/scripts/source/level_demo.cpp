// The demo level "demo", a level file of the shipped levels
// (content/levels2/demo), streamed around the hero. It is about 40 segments
// wide: flat runs, steps, 26- and 45-degree slopes, and walls at both ends,
// with a marker tile in every segment that has ground. A run that finds no
// such file builds the level here and saves it with save_level. Each run
// then loads it by name, logs its hash, and walks it through the level
// storage: a tile changed, a checkpoint, the tile changed again, back to the
// checkpoint, save game "demo1" written and read back, the tile logged at
// every step.
//
// The hero (hero.cpp) walks on the tiles by the scene's collision probes, the
// camera follows him, and the log notes the segments that stream in and out. The
// gems are streamed entities, placed when their segment streams in and drawn
// from the scene's prepared list. The scene draws the tiles with their edge
// strips and caps, the props (trees and a flickering lamp) and the stars
// behind from the demo sprite set. The hero jumps and picks the gems he
// touches.
//
// Soot (filth kind 1) lies on the tops and a wall along the start of the
// hero's path, and spikes on one tile; the hero cleans as he walks. The
// level file carries the builder's version: a file of another version is
// built again.

const string LEVEL_NAME = "demo";
const uint TILE_LAYER = 19;    // the collision layer
const uint MARKER_LAYER = 2;   // one marker tile per filled segment
const int SEGMENT_TILES = 16;
const int TILE = 48;
const int LEVEL_TILES = 40 * SEGMENT_TILES;
const int GROUND = 8;          // row of the flat ground's surface
const int BEDROCK = GROUND + 5;
const uint LEVEL_VERSION = 3;  // raise with every change of the builder
// Soot on the tops of columns FILTH_FROM..FILTH_TO (the flat start, the
// steps up and the ledge), on the left side of the first step, and spikes
// of tile set 1 on the top of column SPIKES.
const int FILTH_FROM = 7;
const int FILTH_TO = 20;
const int FILTH_WALL = 12;
const int SPIKES = 22;
const float FILTH_CHECK_X = 26 * 48;  // the hero past the soot: the path is logged

const uint PROP_LAYER = 9;     // behind the tiles (drawn in layer 10's place)
const uint STAR_LAYER = 1;     // in front of the sky only

// What the level file keeps of the script's own: the level's title and how
// many checkpoints were taken in the state it was saved in.
class demo_level_data : level_persist_base
{
    [persist] string title = "";
    [persist] uint checkpoints = 0;
    [persist] uint version = 0;
}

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

// The level as the game keeps it (a part of the game, main.cpp): the scene,
// its data and its render scene, and what the demo notes as the hero walks.
class level_state
{
    lm_scene@ scene;
    demo_level_data@ data;
    lm_render_scene@ view;
    int hero_segment = 0;
    array<int> filled_x;  // the segments whose gems are placed
    array<int> filled_y;
    uint gems_picked = 0;
    bool filth_path_logged = false;
}

level_state@ lv;               // the game's
lm_scene@ level;               // lv.scene
demo_level_data@ level_data;   // lv.data
lm_render_scene@ level_view;   // lv.view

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
    @lv.data = demo_level_data();
    @level_data = lv.data;
    demo_level_data probe;
    if (!load_level_stats(probe, LEVEL_NAME) || probe.version != LEVEL_VERSION)
        build_demo_level();
    @lv.scene = lm_scene(20, 16, LEVEL_NAME, level_data);
    @level = lv.scene;
    level.set_stream_sizes(4, 4);
    @lv.view = level.get_render_scene();
    @level_view = lv.view;
    add_scene_to_renderer(level_view);
    dress_level();
    level.update();
    print("level demo hash " + level.get_original_hash() + " title " + level_data.title + "\n");
    // Before the hero joins the level: its checkpoints would hold him.
    walk_level_storage();
    replay_demo_initialise(level, 5 * TILE + 24, GROUND * TILE);
    // The ground around the start is there before the first frame, so every
    // run (and its replay) begins on it.
    level_update();
}

// The sprites the scene draws the level with: both tile sets from the demo
// set (its tile1 and tile2 sheets, filth and spikes), the trees and the lamp
// as prop groups 1 and 2 of prop set 1, and the star field. The tiles go in layer
// 10's place, under the gems, the dust and the hero.
void dress_level()
{
    create_sprite_buffer("level", 2040, 1020, 0);
    level.set_sprite_buffer("level");
    level.set_sprite_buffer_props("level");
    level.set_tileset_index("demo", 1);
    level.set_tileset_index("demo", 2);
    level.set_prop_set_index("demo", 1);
    level.set_prop_group_index("tree", 1);
    level.set_prop_group_index("lamp", 2);
    level.set_star_sprite("demo", "star");
    level.set_star_scale_top(1);
    level.set_star_scale_middle(0.5f);
    level.set_star_scale_bottom(0);
    level.set_star_gradient_middle(0.6f);
    // Far away: the field moves slowly and shows many of its sparse cells.
    level.set_layer_scale(STAR_LAYER, 0.1f);
    level_view.swap_layer_order(10, TILE_LAYER);
}

// The whole level at once: a window of 64 segments holds all of it while
// the ground is laid, then save_level writes it.
void build_demo_level()
{
    demo_level_data data;
    lm_scene@ builder = lm_scene(20, 4, LEVEL_NAME, data);
    // Set after the scene read any older file of the level into data.
    data.title = "The demo level";
    data.version = LEVEL_VERSION;
    builder.set_stream_sizes(64, 4);
    camera cam = builder.get_camera(0);
    cam.x = 20 * SEGMENT_TILES * TILE;
    builder.set_camera(0, cam);
    builder.update();
    for (int sx = -1; sx <= LEVEL_TILES / SEGMENT_TILES; sx++)
    {
        for (int sy = -1; sy <= 0; sy++)
        {
            fill_segment(builder, sx, sy);
            builder.set_tile(sx * SEGMENT_TILES, sy * SEGMENT_TILES, MARKER_LAYER, true, 0, 1, 1, 0);
        }
    }
    lay_filth(builder);
    place_props(builder);
    builder.save_level(data);
    print("level demo built and saved\n");
}

// Filth is laid after the ground, so each side it lies on is a surface.
void lay_filth(lm_scene@ s)
{
    for (int tx = FILTH_FROM; tx <= FILTH_TO; tx++)
    {
        int top, shape;
        ground_at(tx, top, shape);
        s.set_tile_filth(tx, top, 1, false, false, true, false, false, false);
    }
    int wallTop, wallShape;
    ground_at(FILTH_WALL, wallTop, wallShape);
    s.set_tile_filth(FILTH_WALL, wallTop, 1, false, false, false, false, true, false);
    int spikesTop, spikesShape;
    ground_at(SPIKES, spikesTop, spikesShape);
    s.set_tile_filth(SPIKES, spikesTop, false, false, 9, 0, 0, 0);
}

// The soot left on the path and the spikes, as get_tile_filth reads them.
void log_filth_path()
{
    int soot = 0;
    for (int tx = FILTH_FROM; tx <= FILTH_TO; tx++)
    {
        int top, shape;
        ground_at(tx, top, shape);
        if (level.get_tile_filth(tx, top).get_top() == 1)
            soot++;
    }
    int wallTop, wallShape;
    ground_at(FILTH_WALL, wallTop, wallShape);
    if (level.get_tile_filth(FILTH_WALL, wallTop).get_left() == 1)
        soot++;
    int spikesTop, spikesShape;
    ground_at(SPIKES, spikesTop, spikesShape);
    step_print("filth on the path: " + soot + " sides, spikes " + level.get_tile_filth(SPIKES, spikesTop).get_top() +
          "\n");
}

// Trees on the flat runs and a lamp near the start, standing on the ground.
void place_props(lm_scene@ s)
{
    for (int tx = 0; tx < LEVEL_TILES; tx++)
    {
        int c = tx % 64;
        uint group = 0, index = 1;
        if (c == 2 || c == 30) group = 1;
        else if (c == 10 || c == 44) { group = 1; index = 2; }
        else if (c == 8) group = 2;
        if (group == 0)
            continue;
        int top, shape;
        ground_at(tx, top, shape);
        lm_prop p;
        p.set_x(tx * TILE + 24);
        p.set_y(top * TILE + 4);
        p.set_prop_set(1);
        p.set_prop_group(group);
        p.set_prop_index(index);
        p.set_layer_group(PROP_LAYER);
        p.set_layer_sub(0);
        s.add_prop(p);
    }
}

// A floating block above the hero's path, through the level storage.
const int WALK_X = 6;
const int WALK_Y = GROUND - 4;

void log_walk_tile(const string &in step)
{
    tile_info t = level.get_tile(WALK_X, WALK_Y, TILE_LAYER);
    print("level walk " + step + ": tile " + (t.is_solid() ? t.get_sprite_tile() : 0) + "\n");
}

void walk_level_storage()
{
    log_walk_tile("loaded");
    level.set_tile(WALK_X, WALK_Y, TILE_LAYER, true, 0, 2, 2, 0);
    log_walk_tile("changed");
    level_data.checkpoints++;
    level.save_checkpoint(false, "", level_data, null);
    log_walk_tile("checkpoint saved");
    level.set_tile(WALK_X, WALK_Y, TILE_LAYER, true, 0, 2, 3, 0);
    log_walk_tile("changed again");
    level.load_checkpoint(level_data);
    level.update();
    log_walk_tile("checkpoint loaded");
    level.save_checkpoint(true, "demo1", level_data, null);
    level.set_tile(WALK_X, WALK_Y, TILE_LAYER, false, 0, 0, 0, 0);
    log_walk_tile("cleared");
    level.load_save_game("demo1", level_data, null);
    level.update();
    log_walk_tile("save game demo1 loaded");
    print("level walk checkpoints " + level_data.checkpoints + "\n");
}

// The level as a fresh run begins on it: the save game the storage walk
// ends with, the hero back at his start and filed there, and the ground
// around him streamed in before his next step.
void level_restart()
{
    level.load_save_game("demo1", level_data, null);
    the_hero.reset();
    // The reload took him out of the level with the segment he stood in.
    level.add_entity_streaming(the_hero.self, true);
    // Every segment streams in anew, and its gems with it.
    lv.filled_x.resize(0);
    lv.filled_y.resize(0);
    level_update();
}

void follow_hero()
{
    camera cam = level.get_camera(0);
    cam.x = the_hero.x;
    cam.y = the_hero.y - 200;
    level.set_camera(0, cam);
}

void fill_segment(lm_scene@ s, int sx, int sy)
{
    for (int tx = sx * SEGMENT_TILES; tx < (sx + 1) * SEGMENT_TILES; tx++)
    {
        int top, shape;
        ground_at(tx, top, shape);
        uint8 set = (tx < 0 || tx >= LEVEL_TILES) ? 2 : 1;
        // (The script's max is a float function: ints are compared here.)
        int first = top > sy * SEGMENT_TILES ? top : sy * SEGMENT_TILES;
        for (int ty = first; ty < (sy + 1) * SEGMENT_TILES && ty <= BEDROCK; ty++)
            s.set_tile(tx, ty, TILE_LAYER, true, int16(ty == top ? shape : 0), set, 1, 0);
    }
}

// The gems of a segment that has streamed in.
void place_gems(int sx, int sy)
{
    for (int tx = sx * SEGMENT_TILES; tx < (sx + 1) * SEGMENT_TILES; tx++)
    {
        int top, shape;
        ground_at(tx, top, shape);
        if (tx < 0 || tx >= LEVEL_TILES || tx % 8 != 4 || top < sy * SEGMENT_TILES || top >= (sy + 1) * SEGMENT_TILES)
            continue;
        gem g(float(tx * TILE + 24), float(top * TILE - 40));
        level.add_entity_streaming(g.self, false);
    }
}

// Segments around the camera whose marker tile has come in are loaded (their
// gems are placed); noted ones whose marker is gone were unloaded.
void track_segments()
{
    camera cam = level.get_camera(0);
    int cx = floor_div(int(cam.x), SEGMENT_TILES * TILE);
    int cy = floor_div(int(cam.y), SEGMENT_TILES * TILE);
    for (int sx = cx - 1; sx <= cx + 2; sx++)
    {
        for (int sy = cy - 1; sy <= cy + 2; sy++)
        {
            if (!level.get_tile(sx * SEGMENT_TILES, sy * SEGMENT_TILES, MARKER_LAYER).is_solid())
                continue;
            bool noted = false;
            for (uint i = 0; i < lv.filled_x.length() && !noted; i++)
                noted = lv.filled_x[i] == sx && lv.filled_y[i] == sy;
            if (noted)
                continue;
            place_gems(sx, sy);
            lv.filled_x.insertLast(sx);
            lv.filled_y.insertLast(sy);
            step_print("segment " + sx + "," + sy + " loaded\n");
        }
    }
    for (int i = int(lv.filled_x.length()) - 1; i >= 0; i--)
    {
        if (level.get_tile(lv.filled_x[i] * SEGMENT_TILES, lv.filled_y[i] * SEGMENT_TILES, MARKER_LAYER).is_solid())
            continue;
        step_print("segment " + lv.filled_x[i] + "," + lv.filled_y[i] + " unloaded\n");
        lv.filled_x.removeAt(i);
        lv.filled_y.removeAt(i);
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
        if (abs(g.x - the_hero.x) < HERO_HALF_WIDTH + 12 && abs(g.y - (the_hero.y - 32)) < 44)
        {
            g.picked = true;
            level.remove_entity(g.self);
            lv.gems_picked++;
            effects_demo_gem(g.x, g.y);
            step_print("gem " + lv.gems_picked + " picked at x " + int(g.x) + "\n");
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
    if (!lv.filth_path_logged && the_hero.x >= FILTH_CHECK_X)
    {
        lv.filth_path_logged = true;
        log_filth_path();
    }
    int segment = floor_div(int(the_hero.x), SEGMENT_TILES * TILE);
    if (segment != lv.hero_segment)
    {
        lv.hero_segment = segment;
        step_print("hero at x " + int(the_hero.x) + " in segment " + segment + "\n");
    }
}

void level_draw()
{
    int drawn = level.prepare_draw(0);
    camera cam = level.get_camera(0);
    level_view.draw_gradient(0, 0, cam.x - 640, cam.y - 360, cam.x + 640, cam.y + 360,
                             0xFF10203C, 0xFF10203C, 0xFF3C6E8C, 0xFF3C6E8C);
    level.draw_stars(STAR_LAYER, 0);
    level.draw_props(get_time_delta());
    level.draw_tiles(TILE_LAYER, TILE_LAYER, false);
    for (int i = 0; i < drawn; i++)
    {
        gem@ g = cast<gem>(level.get_prepared_element(i));
        if (g is null || g.picked)
            continue;
        float bob = 8 * sin(game.clock * 3 + g.x * 0.01f);
        game.sprites.draw(level_view, 12, 0, "gem", 0, 0, g.x, g.y + bob, 0, 1, 1, 0xFFFFFFFF);
    }
    uint frame = (the_hero.steps / 6) % 3;
    game.sprites.draw(level_view, 14, 0, "hero", frame, 0, the_hero.x, the_hero.y, 0, the_hero.face, 1, 0xFFFFFFFF);
}
