// The demo's runs as replays (included by main.cpp). A normal run records the
// hero's intents from the keys (format 2, the mouse too) and samples his
// position; Return ends the run: it is posted as a score with its replay,
// and a new run starts from the beginning. Given a replay file (the game
// started with its path, or a running copy handed it), the hero plays the
// file's run back, ignoring the keys; each sample that differs is logged, and
// at the end "Replay: <frames> frames, <matched> of <samples> samples
// matched". Then a new run starts. A replay, and every run but the first,
// starts from the level as a fresh run begins on it (level_restart), so that
// a run plays back as it was recorded whatever came before.
//
// Scripts cannot read a record's frame count: a run holds taunt_intent at 1
// on every frame, and playback ends on the first frame where it reads 0 (the
// closing frame of the recording, whose intents are all 0). The game notes
// the value as each frame is decoded: a replay restored from a save state
// gives taunt_intent (and the mouse) as 0 until it decodes its next frame.

const uint KEY_DOWN = 40;
const uint KEY_S = 83;
const uint KEY_RETURN = 13;
const int REPLAY_FORMAT = 2;
const uint REPLAY_CHARACTER = 1;

// The run as the game keeps it (a part of the game, main.cpp): the hero,
// his track in the replay, whether the replay plays back, and the frames and
// samples of the run so far.
class run_state
{
    hero@ the_hero;
    uint hero_track = 0;
    bool playing = false;
    uint frames = 0;
    uint samples = 0;
    uint matched = 0;
    bool goes_on = false;  // the playback's taunt_intent of the frame to play
}

run_state@ run;   // the game's
hero@ the_hero;   // run.the_hero
lm_http_request@ posted_run;  // the last run posted

// The hero joins the level as a persistent entity, for the uid that his
// track in the replay is keyed by.
void replay_demo_initialise(lm_scene@ level, float x, float y)
{
    @run.the_hero = hero(x, y);
    @the_hero = run.the_hero;
    level.add_entity_streaming(the_hero.self, true);
    replay_demo_start_run(level);
}

// A run after another (one posted, or a replay played) starts from the
// level as a fresh run begins on it.
void replay_demo_start_again(lm_scene@ level)
{
    level_restart();
    replay_demo_start_run(level);
}

void replay_demo_start_run(lm_scene@ level)
{
    the_hero.reset();
    level.replay_start_recording(1, LEVEL_NAME, REPLAY_FORMAT);
    level.replay_set_character(0, REPLAY_CHARACTER);
    run.hero_track = level.replay_get_uid(the_hero.self.get_uid());
    run.playing = false;
    run.frames = 0;
}

// Every member is set here (a new replay_state reads zero in each).
replay_state replay_demo_keys()
{
    replay_state s;
    bool up = keyboard_check(KEY_UP) || keyboard_check(KEY_W);
    bool down = keyboard_check(KEY_DOWN) || keyboard_check(KEY_S);
    s.x_intent = ((keyboard_check(KEY_RIGHT) || keyboard_check(KEY_D)) ? 1 : 0) -
                 ((keyboard_check(KEY_LEFT) || keyboard_check(KEY_A)) ? 1 : 0);
    s.y_intent = (down ? 1 : 0) - (up ? 1 : 0);
    s.jump_intent = up ? 1 : 0;
    s.dash_intent = 0;
    s.fall_intent = down ? 1 : 0;
    s.light_intent = 0;
    s.heavy_intent = 0;
    s.taunt_intent = 1;  // the run goes on
    s.mouse_x = int(_get_mouse_x());
    s.mouse_y = int(_get_mouse_y());
    s.mouse_state = (mouse_check(0) ? 1 : 0) | (mouse_check(1) ? 2 : 0) | (mouse_check(2) ? 4 : 0);
    return s;
}

// Return, pressed in a frame, ends the run at the next step (a frame may run
// no step, or several).
bool run_end_asked = false;

// Once a frame.
void replay_demo_read_keys()
{
    if (keyboard_check_pressed(KEY_RETURN))
        run_end_asked = true;
}

// Once a step, before the level's own update.
void replay_demo_frame(lm_scene@ level)
{
    bool end_run = run_end_asked;
    run_end_asked = false;
    if (run.playing)
        replay_demo_play(level);
    else if (end_run)
        replay_demo_post_run(level);
    else
        replay_demo_record(level);
}

void replay_demo_record(lm_scene@ level)
{
    replay_state s = fork_demo_own_input(replay_demo_keys());
    level.replay_set_state(0, s);
    the_hero.step(level, s);
    level.replay_add_frame(run.hero_track, the_hero.sample());
    level.replay_next_frame();
    run.frames++;
}

// The run as a score: the request carries the replay and its verification.
void replay_demo_post_run(lm_scene@ level)
{
    level.replay_finish_recording();
    // The fork's run ends with the live one's, which alone is posted.
    if (fork_stepping)
    {
        replay_demo_start_again(level);
        return;
    }
    lm_http_request@ request = lm_http_request("submit_score");
    request.add_var("user", "guest");
    request.add_var("character", "" + REPLAY_CHARACTER);
    request.add_var("level", LEVEL_NAME);
    request.add_var("score1", "0");
    request.add_var("score2", "0");
    request.add_var("time", "" + (run.frames * 1000 / 60));
    level.replay_initialise_request(request);
    request.submit();
    @posted_run = request;
    print("Run posted: " + run.frames + " frames\n");
    replay_demo_start_again(level);
}

// Text from outside (a replay's player and level names and the names of a
// score list, which a backend chooses, a level's name from a link, and a
// path handed over) as the engine shows a server's reply: up to its first
// NUL, at most 512 bytes. The log has every byte outside printable ASCII as
// '?' (replay_demo_shown), so that a name can neither drive the terminal nor
// forge a line of the log. The screen draws UTF-8 (replay_demo_drawn): there
// only the controls (C0, DEL and C1, as raw bytes or written as UTF-8) and
// bytes that are no UTF-8 are '?', one for each byte, so that a name is drawn
// on one line with its letters as they are.
string replay_demo_shown(const string &in text)
{
    return replay_demo_masked(text, false);
}

string replay_demo_drawn(const string &in text)
{
    return replay_demo_masked(text, true);
}

string replay_demo_masked(const string &in text, bool letters)
{
    uint n = 0;
    while (n < text.length() && n < 512 && text[n] != 0)
        n++;
    string shown = text.substr(0, n);
    uint i = 0;
    while (i < n)
    {
        uint length = 0;
        if (shown[i] >= 0x20 && shown[i] <= 0x7E)
            length = 1;
        else if (letters)
            length = replay_demo_letter_length(shown, i);
        if (length == 0)
        {
            shown[i] = 0x3F;  // '?'
            length = 1;
        }
        i += length;
    }
    return shown;
}

// The length (2 to 4) of the well-formed UTF-8 sequence at byte i of the text
// when it writes a character from U+00A0 up; 0 for a C1 control (U+0080 to
// U+009F), a byte that starts no sequence, a sequence cut by the end or by a
// byte that does not continue it, an overlong form, a surrogate (U+D800 to
// U+DFFF) and a value above U+10FFFF.
uint replay_demo_letter_length(const string &in text, uint i)
{
    uint lead = text[i];
    uint length = 0;
    uint code = 0;
    uint least = 0;  // the first character that needs this many bytes
    if (lead >= 0xC0 && lead <= 0xDF)
    {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF7)
    {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    }
    else
        return 0;
    if (text.length() - i < length)
        return 0;
    for (uint k = 1; k < length; k++)
    {
        uint next = text[i + k];
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code <= 0x9F || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

// A file handed to the game arrives as the local-file message, taken once a
// frame before its steps: a save state, told by its name (a state has no
// magic, state_demo.cpp), or a replay.
void replay_demo_take_file()
{
    lock_last_level_request(true);
    int type = get_last_level_request_type();
    string path = get_last_level_request_var0();
    string magic = get_last_level_request_var1();
    if (type == 6)
        clear_last_level_request();
    lock_last_level_request(false);
    if (type != 6)
        return;
    if (state_demo_is_state(path))
    {
        state_demo_load_file(path);
        return;
    }
    if (magic != "TW_RPL")
    {
        print("File " + replay_demo_shown(path) + " not played: it is no replay\n");
        return;
    }
    if (level.replay_load_from_file(path) != 1)
    {
        print("Replay not played: " + replay_demo_shown(path) + " was refused\n");
        return;
    }
    replay_demo_play_loaded(level);
}

// Plays the run the level's replay holds (from a file or a download).
void replay_demo_play_loaded(lm_scene@ level)
{
    print("Replay of " + replay_demo_shown(level.replay_get_level_name()) + " by \"" +
          replay_demo_shown(level.replay_get_user_name()) + "\"\n");
    // Wherever the hero is, the run plays from where its recording began.
    level_restart();
    run.hero_track = level.replay_get_uid(the_hero.self.get_uid());
    level.replay_start_playback();
    run.goes_on = level.replay_get_state(0).taunt_intent != 0;
    run.playing = true;
    run.frames = 0;
    run.samples = 0;
    run.matched = 0;
}

void replay_demo_play(lm_scene@ level)
{
    replay_state s = level.replay_get_state(0);
    if (!run.goes_on)
    {
        step_print("Replay: " + run.frames + " frames, " + run.matched + " of " + run.samples +
              " samples matched\n");
        replay_demo_start_again(level);
        return;
    }
    the_hero.step(level, s);
    replay_frame recorded = level.replay_get_frame(run.hero_track);
    if (recorded.is_valid == 1)
    {
        run.samples++;
        replay_frame now = the_hero.sample();
        if (now.get_x() == recorded.get_x() && now.get_y() == recorded.get_y() &&
            now.get_x_speed() == recorded.get_x_speed() && now.get_y_speed() == recorded.get_y_speed())
            run.matched++;
        else
            step_print("Replay mismatch at frame " + recorded.get_frame() + ": hero at " + now.get_x() + "," +
                  now.get_y() + " moving " + now.get_x_speed() + "," + now.get_y_speed() + ", recorded " +
                  recorded.get_x() + "," + recorded.get_y() + " moving " + recorded.get_x_speed() + "," +
                  recorded.get_y_speed() + "\n");
    }
    level.replay_next_frame();
    run.goes_on = level.replay_get_state(0).taunt_intent != 0;
    run.frames++;
}
