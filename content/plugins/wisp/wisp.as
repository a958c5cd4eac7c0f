// The wisp: a small light that keeps the hero company. A plug-in of the demo:
// the game copies it into the player's plug-in folder (user/script_src/), where
// it can be changed, and compiles it at start. The game hands it a view of the
// hero every frame; it answers by placing the light through a function the
// game offers ("place_wisp"). Its picture travels with it as an embedded file.

const string EMBED_wisp = "wisp.png";

const float ORBIT = 36;       // how far it circles
const float HEIGHT = 90;      // above the hero's feet
const float FOLLOW = 0.12f;   // the share of the way it closes each frame

[light=soft, colour=teal]
class wisp : callback_base
{
    [step=0.05] float phase = 0;
    float x = 0;
    float y = 0;
    bool placed = false;

    // One frame: drift towards a point circling above the hero.
    [hook=frame]
    int update(hero_view@ hero, int frame)
    {
        phase += 0.05f;
        float tx = hero.get_x() + ORBIT * cos(phase);
        float ty = hero.get_y() - HEIGHT + 0.4f * ORBIT * sin(phase * 2);
        if (!placed)
        {
            x = tx;
            y = ty;
            placed = true;
        }
        x += (tx - x) * FOLLOW;
        y += (ty - y) * FOLLOW;
        place_wisp(x, y);
        return int(x);
    }
}
