// The game's main module (AngelScript source). For now it exercises the
// host: every frame it hands work to the four workers, checks what they
// computed the frame before, and lets worker 0 run a background item that the
// end of the frame collects. Drawing joins once the renderer interface exists.

bool editor = false;

// Entity records call on_load after restoring an entity.
class entity
{
    void on_load() {}
}

class game_state : serializable
{
    [persist] uint frames = 0;
    [persist] uint checked = 0;
}

game_state@ game;
array<uint> inputs(4);
array<uint> results(4);
array<uint> expected(4);
uint background_runs = 0;
bool background_busy = false;

uint triangle(uint n)
{
    uint sum = 0;
    for (uint k = 1; k <= n; k++)
        sum += k;
    return sum;
}

// Ends the run through the host's error policy when a worker computed wrongly.
void fail_check()
{
    array<uint> none;
    none[0] = 0;
}

void initialise()
{
    @game = game_state();
    set_thread_game(game);
}

void main()
{
    if (game.frames > 0)
    {
        for (uint i = 1; i < 4; i++)
        {
            if (results[i] != expected[i])
                fail_check();
        }
        game.checked++;
    }
    game.frames++;

    // Must-finish items: the host waits for them at the end of the frame.
    for (uint i = 1; i < 4; i++)
    {
        inputs[i] = (game.frames * 7 + i * 13) % 500;
        expected[i] = triangle(inputs[i]);
        thread_signal_work(i, true);
    }

    // Worker 0 runs in the background; the host collects it when done.
    if (!background_busy)
    {
        inputs[0] = (game.frames * 3) % 500;
        expected[0] = triangle(inputs[0]);
        background_busy = true;
        thread_signal_work(0, false);
    }
    else if (results[0] == expected[0])
    {
        background_busy = false;
    }
}

void draw()
{
#if EDITOR
    // The editor overlay is drawn here once the renderer interface exists.
#endif
}

void thread_work(uint worker)
{
    results[worker] = triangle(inputs[worker]);
    if (worker == 0)
        background_runs++;
}

void shutdown()
{
    set_thread_game(null);
}
