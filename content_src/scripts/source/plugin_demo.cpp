// The demo's plug-in (included by main.cpp): the wisp, a light that follows
// the hero. Its source and picture ship in content/plugins/wisp/; the first
// run copies them into the player's plug-in folders (user/script_src/ and
// user/embed_src/ in the user directory), where a player may change them.
// The game compiles the plug-in, builds its embedded picture into the sprite
// set "wisp" (in memory at every start, from the player's picture: no set
// file is read or written for it), and every frame hands the plug-in a view
// of the hero; the plug-in calls back the view's get_x() and get_y() and
// places the wisp with place_wisp(). The compiled plug-in also loads into a
// second plug-in object, whose annotations must equal the first's.

// What plug-ins see of the hero: "hero_view" with get_x() and get_y().
class api_hero_view : linked_script_object
{
    float api_get_x() { return the_hero.x; }
    float api_get_y() { return the_hero.y; }
}

// The receiver of the plug-in's global functions: place_wisp(float, float).
class user_script : linked_script_object
{
    float x = 0;
    float y = 0;
    void api_place_wisp(float px, float py)
    {
        x = px;
        y = py;
    }
}

// The wisp as the game keeps it (a part of the game, main.cpp): the loaded
// plug-in with the receiver of its calls, the wisp object, its update method
// and the view of the hero it is handed, its sprites, and its frames.
class wisp_state
{
    user_script@ host = user_script();
    api_hero_view@ hero_view = api_hero_view();
    lm_script_api@ api;
    lm_remote_script_object@ wisp;
    lm_linked_function@ update;
    lm_linked_object@ hero_link;
    lm_entity_sprites sprites;
    uint frames = 0;
}

wisp_state@ wp;  // the game's

const string WISP_UPDATE = "int update(hero_view@, int)";

bool copy_if_absent(const string &in from, const string &in to)
{
    file present;
    if (present.open(to, "r") >= 0)
    {
        present.close();
        return true;
    }
    file source;
    if (source.open(from, "r") < 0)
        return false;
    string bytes = source.readString(uint(source.getSize()));
    source.close();
    file copy;
    if (copy.open(to, "w") < 0)
        return false;
    copy.writeString(bytes);
    copy.close();
    return true;
}

string wisp_metadata(lm_remote_script_type@ type)
{
    if (type is null)
        return "";
    lm_linked_function@ update = type.find_method(WISP_UPDATE);
    return type.get_metadata() + " | " + type.get_var_metadata("phase") + " | " +
           (update is null ? "" : update.get_metadata());
}

void plugin_demo_initialise(lm_game_sprite_cache@ cache)
{
    string user = get_user_directory();
    create_path(user + "user/script_src");
    create_path(user + "user/embed_src");
    copy_if_absent("content/plugins/wisp/wisp.as", user + "user/script_src/wisp.as");
    copy_if_absent("content/plugins/wisp/wisp.png", user + "user/embed_src/wisp.png");

    @wp.api = lm_script_api(wp.host);
    if (!wp.api.load_script("wisp.as", true))
    {
        print("wisp: the plug-in did not load\n");
        return;
    }
    lm_remote_script_type@ type = wp.api.find_remote_type("wisp");
    if (type is null)
        return;

    lm_script_api@ second = lm_script_api(wp.host);
    if (second.load_script(wp.api.get_byte_code(), false))
    {
        string first_meta = wisp_metadata(type);
        string second_meta = wisp_metadata(second.find_remote_type("wisp"));
        print("wisp: metadata " + (first_meta == second_meta ? "equal" : "differs") + ": " + first_meta + "\n");
    }

    lm_sprite_builder@ builder = lm_sprite_builder("wisp", false);
    wp.api.add_embed_sprite(builder, 32, 32, "wisp", "wisp");
    builder.build();
    wp.sprites.cache(cache, "wisp");
    wp.sprites.add_sprite_set("wisp", 0);
    wp.sprites.set_buffer("demo");

    @wp.wisp = type.instantiate();
    @wp.update = type.find_method(WISP_UPDATE);
    @wp.hero_link = lm_linked_object(wp.hero_view);
}

void plugin_demo_frame()
{
    if (wp.wisp is null || wp.update is null)
        return;
    wp.frames++;
    int x = wp.wisp.invoke_method_i2(wp.update, @wp.hero_link, int(wp.frames));
    if (wp.frames == 1 || wp.frames % 120 == 0)
        print("wisp: frame " + wp.frames + " at " + x + "\n");
}

void plugin_demo_draw()
{
    if (wp.wisp !is null)
        wp.sprites.draw(level_view, 14, 0, "wisp", 0, 0, wp.host.x, wp.host.y, 0, 2.5f, 2.5f, 0xFFFFFFFF);
}
