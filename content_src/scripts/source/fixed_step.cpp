// The demo's fixed step (included by main.cpp): how many steps of the game a
// frame runs, from the frame's time.
//
// The game steps at a fixed rate, so that the hero walks as fast and a run
// lasts as long at any frame rate (the loop is paced by the presentation:
// 60 frames a second on one display, 144 on another, hundreds without
// vsync), and a replay's steps are the same on every machine.
const double STEP_SECONDS = 1.0 / 60;
// A longer stall (a slow load, a dragged window) is not caught up: at most
// a quarter of a second's steps run in one frame.
const uint MOST_STEPS_A_FRAME = 15;
// Half a step ahead: frame times that wobble around a whole number of steps
// (vsync at 60 Hz) then give that number every frame instead of 0 and 2.
double step_time = STEP_SECONDS / 2;

// The steps this frame runs, from the frame time in seconds.
uint steps_due(float dt)
{
    step_time += dt;
    uint due = 0;
    while (step_time >= STEP_SECONDS && due < MOST_STEPS_A_FRAME)
    {
        step_time -= STEP_SECONDS;
        due++;
    }
    if (step_time >= STEP_SECONDS)
        step_time = STEP_SECONDS / 2;
    return due;
}
