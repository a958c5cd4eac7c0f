// The online part of the demo: a guest login at the community backend, the
// top scores of its "scores" list as text, and the levels that level-sharing
// links install (a second copy of the game hands its link over); a replay
// link's run is downloaded into the level and played back.

lm_http_request@ online_scores;
bool online_scores_read = false;
lm_text_field@ online_title;
array<lm_text_field@> online_lines;
lm_text_field@ online_install;
// While the login is pending: a request of the demo's own tells whether the
// backend answers at all, so the screen can say that the game is offline.
lm_http_request@ online_probe;
uint online_probe_frames = 0;
bool online_offline = false;

lm_text_field@ online_text(uint colour)
{
    lm_text_field@ t = lm_text_field();
    t.set_align(0);
    t.set_colour(colour);
    return t;
}

void online_demo_initialise()
{
    set_backend_index(1);
    guest_login();
    @online_title = online_text(0xFFFFE080);
    online_title.set_text("Top scores: logging in...");
    @online_install = online_text(0xFF90FF90);
}

void online_show_scores()
{
    online_scores_read = true;
    if (online_scores.parse_score_list() != 1)
    {
        online_title.set_text("Top scores: " + online_scores.get_error_string());
        return;
    }
    online_title.set_text("Top scores (guest, user " + get_user_uid() + ")");
    uint count = online_scores.get_score_count_ss();
    for (uint i = 0; i < count && i < 5; i++)
    {
        http_score s = online_scores.get_score_at_ss(i);
        lm_text_field@ line = online_text(0xFFFFFFFF);
        // The backend chooses the name: it is drawn with its letters, its
        // controls masked, on its line alone.
        line.set_text("" + s.rank + ". " + replay_demo_drawn(s.user_name) + "   " + s.score1 + " / " +
                      s.score2 + "   " + (s.time / 1000) + "." + (s.time % 1000) + " s");
        online_lines.insertLast(line);
    }
}

void online_demo_probe()
{
    if (online_probe is null)
    {
        @online_probe = lm_http_request("scores");
        online_probe.submit();
    }
    if (online_probe.get_state() != 1)
        return;
    bool offline = online_probe.get_result_string() == "";
    if (offline != online_offline)
    {
        online_offline = offline;
        string text = offline ? "Top scores: offline, no answer from the backend" : "Top scores: logging in...";
        online_title.set_text(text);
        print(text + "\n");
    }
    if (++online_probe_frames >= 300)
    {
        online_probe_frames = 0;
        online_probe.submit();
    }
}

void online_demo_main()
{
    if (online_scores is null && get_user_uid() == 0)
        online_demo_probe();
    if (online_scores is null && get_user_uid() != 0)
    {
        @online_scores = lm_http_request("scores");
        online_scores.submit();
        online_title.set_text("Top scores: loading...");
    }
    if (online_scores !is null && !online_scores_read && online_scores.get_state() == 1)
        online_show_scores();

    // Downloads that links started; a replay goes into the level's scene.
    // Only status 2 says that the scene holds a downloaded replay to play: a
    // replay's level that came once the scene had taken another run is
    // installed alone (status 1), though a replay may still be pending.
    check_level_requests(level);
    uint status = get_level_request_status();
    string name = get_level_request_name();
    if (status == 2 && get_level_request_is_replay())
    {
        online_install.set_text("Replay on " + replay_demo_drawn(name));
        print("Replay on " + replay_demo_shown(name) + "\n");
        replay_demo_play_loaded(level);
    }
    else if (status != 0)
    {
        online_install.set_text("Installed: " + replay_demo_drawn(name));
        print("Installed: " + replay_demo_shown(name) + "\n");
    }
}

void online_demo_draw(lm_render_scene@ target)
{
    online_title.draw(target, 3, 0, -600, -250);
    for (uint i = 0; i < online_lines.length(); i++)
        online_lines[i].draw(target, 3, 0, -600, -210.0f + 34.0f * float(i));
    online_install.draw(target, 3, 0, -600, -20);
}
