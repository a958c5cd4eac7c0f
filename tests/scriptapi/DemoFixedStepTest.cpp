// The demo's fixed step (content_src/scripts/source/fixed_step.cpp), built as
// the game builds it and fed frame times: each stretch of frames runs exactly
// its steps, and the demo's hero (hero.cpp), stepped that many times with the
// right arrow held on a flat floor, walks exactly ten units a step. No clock.
#include "tests/scriptapi/ApiTestSupport.h"

#include <vector>

using namespace twapi;

namespace {

const std::string kScripts = std::string(TW_SOURCE_DIR) + "/content_src/scripts/source/";

// count frames of the given seconds each, which run steps in all.
struct Frames {
    float seconds;
    int count;
    unsigned steps;
};

// The stretches of a case run one after another on the same script state, so time left over from
// one carries into the next.
struct StepCase {
    const char* name;
    std::vector<Frames> frames;
};

constexpr float k60Hz = 1.0f / 60;

// A step lasts 1/60 s, so 0.150 s holds 9 steps and 0.250 s holds 15. A frame of 0.400 s holds 24,
// of which 15 run and 9 are dropped; the ten steps expected of the ten frames after it show that
// none are made up later. In the wobble case the first frame, 0.0162 s, is shorter than a step and
// must still run one.
const StepCase kCases[] = {
    {"60 Hz with the vsync's wobble: one step every frame",
     {{0.0162f, 1, 1}, {0.0171f, 1, 1}, {0.0165f, 1, 1}, {0.0169f, 1, 1},
      {0.0164f, 1, 1}, {0.0170f, 1, 1}, {0.0163f, 1, 1}, {0.0168f, 1, 1}}},
    {"144 Hz: a second is 60 steps", {{1.0f / 144, 144, 60}}},
    {"1000 frames a second: a second is 60 steps", {{0.001f, 1000, 60}}},
    {"a 150 ms stall runs 9 steps", {{k60Hz, 30, 30}, {0.150f, 1, 9}, {k60Hz, 30, 30}}},
    {"a quarter second runs all 15", {{k60Hz, 10, 10}, {0.250f, 1, 15}, {k60Hz, 10, 10}}},
    {"past a quarter second 15 run and the rest is dropped", {{k60Hz, 10, 10}, {0.400f, 1, 15}, {k60Hz, 10, 10}}},
    {"frames of no time run no step", {{0, 10, 0}, {k60Hz, 1, 1}, {0, 5, 0}}},
};

// Appended to the demo's two sources, which supply steps_due and hero. The floor is a row of 60
// tiles at row 8, and the hero starts at x 100 and y 384, the row number times 48. The longest
// case runs 69 steps, so he walks 690 units and ends at x 790.
const char* const kDriver = R"SCRIPT(
lm_scene@ ground;
hero@ walker;

void start()
{
    @ground = lm_scene(20, 1, "flat", null);
    ground.set_stream_sizes(8, 8);
    ground.update();
    for (int tx = 0; tx < 60; tx++)
        ground.set_tile(tx, 8, 19, true, 0, 1, 1, 0);
    @walker = hero(100, 8 * 48);
}

// A frame of dt seconds with the right arrow held, its intents as the game
// records them from the keys (replay_demo_keys): x_intent 1, and
// taunt_intent 1, which is no key but the mark of a run that goes on, held
// on every frame of a run; the other keys up, the mouse still. The steps it
// ran.
uint frame(float dt)
{
    replay_state right;
    right.x_intent = 1;
    right.y_intent = 0;
    right.jump_intent = 0;
    right.dash_intent = 0;
    right.fall_intent = 0;
    right.light_intent = 0;
    right.heavy_intent = 0;
    right.taunt_intent = 1;
    right.mouse_x = 0;
    right.mouse_y = 0;
    right.mouse_state = 0;
    uint steps = steps_due(dt);
    for (uint i = 0; i < steps; i++)
        walker.step(ground, right);
    return steps;
}

float walked() { return walker.x - walker.start_x; }
)SCRIPT";

class DemoFixedStep : public ApiHost {
protected:
    // Every case replaces the scene and the hero of the one before. A full collection frees what
    // is left of them while the engine still exists, before the base class deletes the host.
    // engine is null when SetUp stopped early.
    void TearDown() override
    {
        if (engine)
            engine->GarbageCollect(asGC_FULL_CYCLE);
        ApiHost::TearDown();
    }

    // A missing function is reported here and returned as null, which Run turns into false, so the
    // caller's ASSERT ends the test.
    asIScriptFunction* Function(const char* name)
    {
        asIScriptFunction* f = module->GetFunctionByName(name);
        EXPECT_NE(nullptr, f) << name;
        return f;
    }

    // All calls share one context, which ApiHost::TearDown releases. The return value stays in
    // that context, so read it before the next Run. dt is passed only to functions with one
    // parameter, which here means frame.
    bool Run(asIScriptFunction* f, float dt = 0)
    {
        if (!context)
            context = engine->CreateContext();
        if (!f || context->Prepare(f) < 0)
            return false;
        if (f->GetParamCount() == 1)
            context->SetArgFloat(0, dt);
        return context->Execute() == asEXECUTION_FINISHED;
    }
};

TEST_F(DemoFixedStep, EachStretchOfFramesRunsItsStepsAndTheHeroWalksTenUnitsEach)
{
    const std::string fixedStep = twtest::ReadFile(kScripts + "fixed_step.cpp");
    const std::string hero = twtest::ReadFile(kScripts + "hero.cpp");
    ASSERT_FALSE(fixedStep.empty());
    ASSERT_FALSE(hero.empty());
    std::string messages;
    ASSERT_TRUE(Build(fixedStep + hero + kDriver, &messages)) << messages;
    asIScriptFunction* start = Function("start");
    asIScriptFunction* frame = Function("frame");
    asIScriptFunction* walked = Function("walked");

    for (const StepCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts as the game does: the step's time as first set.
        ASSERT_GE(module->ResetGlobalVars(nullptr), 0);
        // Has to follow the reset, which clears ground and walker; frame uses both.
        ASSERT_TRUE(Run(start));
        unsigned total = 0;
        for (size_t run = 0; run < c.frames.size(); ++run) {
            unsigned steps = 0;
            for (int i = 0; i < c.frames[run].count; ++i) {
                ASSERT_TRUE(Run(frame, c.frames[run].seconds));
                steps += context->GetReturnDWord();
            }
            EXPECT_EQ(c.frames[run].steps, steps)
                << c.frames[run].count << " frames of " << c.frames[run].seconds << " s (stretch " << run << ")";
            total += steps;
        }
        ASSERT_TRUE(Run(walked));
        // An exact comparison works because every expected distance is a small multiple of ten,
        // which a float holds without rounding: 60 steps must give 600. Any drift in the hero's
        // position would show.
        EXPECT_EQ(10.0f * float(total), context->GetReturnFloat());
    }
}

} // namespace
