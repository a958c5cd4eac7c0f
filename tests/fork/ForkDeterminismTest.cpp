// Determinism to the bit: a game like the demo, run to step 300 with the
// hero walking, dust and a burst in flight, the wind blowing and the replay
// recording, is forked twice in a row (F, then G). Stepped alike for 600
// steps, the original and both forks agree on every step on the scripts'
// members, the entities, the cameras, the replay, the particle generator and
// emitters, the tiles and the filth; the forks also agree on the wind, and
// G's particles are F's without the burst particles F took over. A change to
// one of them afterwards (the hero, a tile, a burst, a sound, a gust, a key
// of the data cache) leaves the other two agreeing.
#include "tests/fork/ForkSceneGame.h"
#include "tests/fork/ForkTestSupport.h"

using namespace twfork;

namespace {

constexpr int kForkAt = 300;
constexpr int kAlike = 600;
constexpr int kAfterChange = 120;

int Restored(asIScriptObject* root)
{
    const lmParticleEngine* e = Member<lmParticleEngine>(root, "particles");
    int n = 0;
    for (uint32_t i = 0; i < e->GetLiveCount(); ++i)
        n += e->GetParticles()[i].restored ? 1 : 0;
    return n;
}

int Bursts(asIScriptObject* root)
{
    const lmParticleEngine* e = Member<lmParticleEngine>(root, "particles");
    int n = 0;
    for (uint32_t i = 0; i < e->GetLiveCount(); ++i)
        n += e->GetParticles()[i].burst ? 1 : 0;
    return n;
}

} // namespace

class ForkDeterminism : public SceneGameHost {};

TEST_F(ForkDeterminism, TwoForksAndTheOriginalStepAlikeToTheBit)
{
    // Run 0 changes the original after the steps alike, run 1 the first fork.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        asIScriptObject* o = Make("make_game");
        ASSERT_NE(nullptr, o);
        for (int f = 0; f < kForkAt; ++f)
            Run("step", o, InputOf(f));
        ASSERT_FALSE(HasFatalFailure());

        // What the fork must carry is all under way.
        const lmScene* scene = Member<lmScene>(o, "level");
        ASSERT_GT(Bursts(o), 0) << "a burst in flight";
        ASSERT_GT(Member<lmParticleEngine>(o, "particles")->GetLiveCount(), uint32_t(Bursts(o))) << "dust";
        ASSERT_FALSE(scene->GetStreaming()->GetPendingUnload().empty()) << "segments waiting to be unloaded";
        ASSERT_TRUE(scene->GetReplay()->IsRecording());
        float blowing = 0;
        const lmFluid* wind = Member<lmFluid>(o, "wind");
        for (int i = 0; i < wind->GetWidth() * wind->GetHeight(); ++i)
            blowing += std::abs(wind->GetVelocityX()[i]);
        ASSERT_GT(blowing, 0) << "the wind blows";
        const int bursts = Bursts(o);

        asIScriptObject* forkF = Fork(o);
        asIScriptObject* forkG = Fork(o);
        ASSERT_NE(nullptr, forkF);
        ASSERT_NE(nullptr, forkG);
        EXPECT_EQ(bursts, Restored(forkF)) << "F takes the burst particles";
        EXPECT_EQ(0, Restored(forkG)) << "G finds none left";
        EXPECT_EQ(0, Bursts(o));

        for (int f = kForkAt; f < kForkAt + kAlike; ++f) {
            SCOPED_TRACE("step " + std::to_string(f));
            for (asIScriptObject* root : {o, forkF, forkG})
                Run("step", root, InputOf(f));
            ASSERT_FALSE(HasFatalFailure());
            const std::string original = Describe(o);
            ASSERT_EQ("", FirstDifference(original, Describe(forkF))) << "O and F";
            ASSERT_EQ("", FirstDifference(original, Describe(forkG))) << "O and G";
            ASSERT_EQ("", FirstDifference(DescribeWind(forkF), DescribeWind(forkG))) << "the wind of F and G";
            ASSERT_EQ(Sorted(Pool(forkF, false)), Sorted(Pool(forkG))) << "G's particles are F's";
        }

        asIScriptObject* changed = run == 0 ? o : forkF;
        asIScriptObject* first = run == 0 ? forkF : o;
        Run("change", changed);
        for (int f = kForkAt + kAlike; f < kForkAt + kAlike + kAfterChange; ++f) {
            SCOPED_TRACE("step " + std::to_string(f) + " after the change");
            for (asIScriptObject* root : {o, forkF, forkG})
                Run("step", root, InputOf(f));
            ASSERT_FALSE(HasFatalFailure());
            const std::string other = Describe(forkG);
            ASSERT_EQ("", FirstDifference(Describe(first), other));
            ASSERT_NE(Describe(changed), other) << "the change took";
            if (run == 0) {
                ASSERT_EQ("", FirstDifference(DescribeWind(forkF), DescribeWind(forkG)));
                ASSERT_EQ(Sorted(Pool(forkF, false)), Sorted(Pool(forkG)));
            }
        }
        o->Release();
        forkF->Release();
        forkG->Release();
        CollectAll();
    }
}
