// Save states of the whole game (included by main.cpp). F5 writes the game
// (game_state, main.cpp) to user/demo.state in the user directory, then goes
// on from that state read back, as a fresh process would go on from it; F9
// goes back to the last state saved or started from. Started with a file
// whose name ends in ".state" (tools/run-game.sh <file>.state), or handed one
// by a second copy, the game goes on from it. A state has no magic of its
// own: its name tells it.
//
// A restored game takes the running one's place at once: its render scenes
// are drawn in place of the old ones, the music starts again (a restored
// sound is silent), and the log says "state restored: frame F" (F counts the
// game's fixed steps), then one line a step for 300 steps: the frame, the
// hero's exact position (with the bits of each float), the replay's frame and
// intents, and the live emitters. Two processes that restore one state log
// the same lines.

const uint KEY_F5 = 116;
const uint KEY_F9 = 120;
const string STATE_FILE = "user/demo.state";
const string STATE_EXTENSION = ".state";
// The most a state file may make the game read.
const int STATE_MOST_BYTES = 64 * 1024 * 1024;
const uint RESTORED_LINES = 300;

string last_state;        // the last state saved or gone on from
uint restored_lines = 0;  // lines still to log since the last restore

bool state_demo_is_state(const string &in path)
{
    uint n = STATE_EXTENSION.length();
    return path.length() > n && path.substr(path.length() - n) == STATE_EXTENSION;
}

// Once a frame, before its steps.
void state_demo_read_keys()
{
    if (keyboard_check_pressed(KEY_F5))
        state_demo_save();
    else if (keyboard_check_pressed(KEY_F9))
        state_demo_restore_last();
}

void state_demo_save()
{
    string bytes = serialize_object(game);
    if (bytes.length() == 0)
    {
        print("state not saved: the game could not be written\n");
        return;
    }
    string user = get_user_directory();
    create_path(user + "user");
    if (state_demo_write(user + STATE_FILE, bytes))
        print("state saved: frame " + game.steps + ", " + bytes.length() + " bytes\n");
    else
        print("state not saved: " + STATE_FILE + " could not be written\n");
    last_state = bytes;
    state_demo_restore(bytes, "the state just saved");
}

// Written beside the file first, then swapped in: a write cut short never
// leaves half a state under the name. The state before stays beside it, as
// <name>.old.
bool state_demo_write(const string &in path, const string &in bytes)
{
    string beside = path + ".old";
    file f;
    if (f.open(beside, "w") < 0)
        return false;
    bool whole = f.writeString(bytes) == int(bytes.length());
    whole = f.close() == 0 && whole;
    return whole && swap_files(beside, path);
}

void state_demo_restore_last()
{
    if (last_state.length() == 0)
    {
        print("state not restored: none saved yet\n");
        return;
    }
    state_demo_restore(last_state, "the last state");
}

// A state file given to the game (the message of a regular file).
void state_demo_load_file(const string &in path)
{
    file f;
    if (f.open(path, "r") < 0)
    {
        print("state not restored: " + replay_demo_shown(path) + " cannot be read\n");
        return;
    }
    int size = f.getSize();
    if (size <= 0 || size > STATE_MOST_BYTES)
    {
        f.close();
        print("state not restored: " + replay_demo_shown(path) + " is empty or larger than " + STATE_MOST_BYTES + " bytes\n");
        return;
    }
    string bytes = f.readString(uint(size));
    f.close();
    if (state_demo_restore(bytes, path))
        last_state = bytes;
}

// Goes on from a state; false, with a line, when it holds no game.
bool state_demo_restore(const string &in bytes, const string &in from)
{
    game_state@ restored = cast<game_state>(deserialize_object(bytes));
    if (restored is null)
    {
        print("state not restored: " + replay_demo_shown(from) + " holds no game that loads\n");
        return false;
    }
    // The old game's music ends with it.
    if (fx.music !is null)
        fx.music.stop();
    point_into(restored);
    set_thread_game(game);
    reset_scenes();
    add_scene_to_renderer(level_view);
    add_scene_to_renderer(game.scene);
    @fx.music = audio_demo_start(fx.audio);
    print("state restored: frame " + game.steps + "\n");
    restored_lines = RESTORED_LINES;
    return true;
}

// A float as read and as its bits.
string state_demo_exact(float v)
{
    return formatFloat(v, "", 0, 2) + "/" + int_to_hex(fpToIEEE(v));
}

// At the end of a step: its line, while the last restore has lines to log.
void state_demo_step_logged()
{
    if (restored_lines == 0 || fork_stepping)
        return;
    restored_lines--;
    replay_state s = level.replay_get_state(0);
    print("frame " + game.steps + ": hero " + state_demo_exact(the_hero.x) + " " + state_demo_exact(the_hero.y) +
          ", replay frame " + run.frames + " state " + s.x_intent + " " + s.y_intent + " " + s.jump_intent + " " +
          s.dash_intent + " " + s.fall_intent + " " + s.taunt_intent + ", emitters " +
          fx.engine.get_emitter_count() + "\n");
}
