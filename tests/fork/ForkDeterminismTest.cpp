// Determinism to the bit: a game like the demo, run to step 300 with the
// hero walking, dust and a burst in flight, the wind blowing and the replay
// recording, is forked twice in a row (F, then G), and the original's air is
// calmed as the forks' starts. Stepped alike for 600 steps, the original and
// both forks agree on every step on the scripts' members, the entities, the
// cameras, the replay, the particle generator and emitters, the tiles, the
// filth and the wind; G's particles are F's without the burst particles F
// took over, and once every particle alive was born after the fork all three
// hold the same particles. A change to one of them afterwards (the hero, a
// tile, a burst, a sound, a gust, a key of the data cache) leaves each of the
// other two on the very course it takes when nothing changes, so that what
// the three might share cannot hide behind the two agreeing.
//
// A fork refused once it has copied the game, particles included, leaves the
// source as it was: its burst particles keep their marks and it steps on as
// a twin that nobody tried to fork.
#include "tests/fork/ForkSceneGame.h"
#include "tests/fork/ForkTestSupport.h"

using namespace twfork;

namespace {

constexpr int kForkAt = 300;
constexpr int kAlike = 600;
constexpr int kAfterChange = 120;
constexpr int kAfterRefusal = 100;

// Holders of a game whose fork is refused after the game is copied: a sprite
// look-up bound to a cache that only a global holds fails the checks at the
// end of the walk; a lock one level below the holder stops the walk once the
// game's fill is done.
const char* const kRefusingHolders = R"(
lm_game_sprite_cache@ elsewhere = lm_game_sprite_cache();
class LonelySprites : serializable { serializable@ game; lm_entity_sprites sprites; }
class Locked : serializable { lm_lock@ lock = lm_lock(); }
class LockAfter : serializable { serializable@ game; Locked@ later = Locked(); }
serializable@ lonely_sprites(serializable@ game) {
  LonelySprites r; @r.game = game; r.sprites.cache(elsewhere, 'hero'); return r; }
serializable@ lock_after(serializable@ game) { LockAfter r; @r.game = game; return r; }
)";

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

class ForkDeterminism : public SceneGameHost {
protected:
    std::string ExtraGame() override { return kRefusingHolders; }

    // One side as the steps compare it: what Describe gives, the wind, and
    // the particles sorted (the pool's order follows which died when).
    std::string Whole(asIScriptObject* root)
    {
        std::string out = Describe(root) + "wind\n" + DescribeWind(root) + "particles\n";
        for (const std::string& p : Sorted(Pool(root)))
            out += p + "\n";
        return out;
    }

    // Calls "serializable@ <name>(serializable@)"; the result with a reference.
    asIScriptObject* Holding(const char* name, asIScriptObject* game)
    {
        asIScriptFunction* f = module->GetFunctionByName(name);
        if (!f)
            return nullptr;
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        ctx->SetArgObject(0, game);
        asIScriptObject* holder = nullptr;
        if (ctx->Execute() == asEXECUTION_FINISHED)
            holder = static_cast<asIScriptObject*>(ctx->GetReturnObject());
        if (holder)
            holder->AddRef();
        ctx->Release();
        return holder;
    }
};

TEST_F(ForkDeterminism, TwoForksAndTheOriginalStepAlikeToTheBit)
{
    // The side changed after the steps alike. With none changed, each side's
    // course is recorded: the course it must keep when another is changed.
    struct Course {
        const char* name;
        int changed;  // index in {O, F, G}; -1 for none
    };
    const Course courses[] = {{"nothing changes", -1}, {"the original changes", 0}, {"the first fork changes", 1}};
    std::vector<std::string> kept[3];
    for (const Course& course : courses) {
        SCOPED_TRACE(course.name);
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
        lmFluid* wind = Member<lmFluid>(o, "wind");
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
        // The forks' air starts still; the original's does from here too, so
        // that the three blow alike and move their particles alike.
        wind->Init(uint32_t(wind->GetWidth()), uint32_t(wind->GetHeight()));

        for (int f = kForkAt; f < kForkAt + kAlike; ++f) {
            SCOPED_TRACE("step " + std::to_string(f));
            for (asIScriptObject* root : {o, forkF, forkG})
                Run("step", root, InputOf(f));
            ASSERT_FALSE(HasFatalFailure());
            const std::string original = Describe(o);
            ASSERT_EQ("", FirstDifference(original, Describe(forkF))) << "O and F";
            ASSERT_EQ("", FirstDifference(original, Describe(forkG))) << "O and G";
            ASSERT_EQ("", FirstDifference(DescribeWind(o), DescribeWind(forkF))) << "the wind of O and F";
            ASSERT_EQ("", FirstDifference(DescribeWind(forkF), DescribeWind(forkG))) << "the wind of F and G";
            ASSERT_EQ(Sorted(Pool(forkF, false)), Sorted(Pool(forkG))) << "G's particles are F's";
        }
        // Every particle alive now was born after the fork.
        ASSERT_EQ(0, Restored(forkF)) << "F's former burst particles are gone";
        ASSERT_FALSE(Pool(o).empty());
        ASSERT_EQ(Sorted(Pool(o)), Sorted(Pool(forkF))) << "O's particles are F's";

        asIScriptObject* const sides[] = {o, forkF, forkG};
        if (course.changed >= 0)
            Run("change", sides[course.changed]);
        for (int k = 0; k < kAfterChange; ++k) {
            const int f = kForkAt + kAlike + k;
            SCOPED_TRACE("step " + std::to_string(f) + " after the change");
            for (asIScriptObject* root : sides)
                Run("step", root, InputOf(f));
            ASSERT_FALSE(HasFatalFailure());
            for (int s = 0; s < 3; ++s) {
                SCOPED_TRACE("side " + std::string(1, "OFG"[s]));
                if (course.changed < 0) {
                    kept[s].push_back(Whole(sides[s]));
                    ASSERT_EQ("", FirstDifference(kept[0].back(), kept[s].back())) << "all three alike";
                } else if (s != course.changed) {
                    ASSERT_EQ("", FirstDifference(kept[s][size_t(k)], Whole(sides[s]))) << "its own course";
                }
            }
            if (course.changed >= 0) {
                ASSERT_NE(Describe(sides[course.changed]), Describe(forkG)) << "the change took";
            }
        }
        o->Release();
        forkF->Release();
        forkG->Release();
        CollectAll();
    }
}

TEST_F(ForkDeterminism, RefusedForkLeavesTheSourceOnItsCourse)
{
    struct Refusal {
        const char* holder;
        const char* message;
    };
    const Refusal refusals[] = {
        {"lonely_sprites", "a sprite look-up's cache is held by nothing else in the copy"},
        {"lock_after", "Unknown type to allocate: lm_lock"},
    };
    constexpr int kRefusals = int(sizeof(refusals) / sizeof(refusals[0]));
    asIScriptObject* twin = Make("make_game");
    ASSERT_NE(nullptr, twin);
    asIScriptObject* sources[kRefusals];
    for (asIScriptObject*& source : sources) {
        source = Make("make_game");
        ASSERT_NE(nullptr, source);
    }
    for (int f = 0; f < kForkAt; ++f) {
        Run("step", twin, InputOf(f));
        for (asIScriptObject* source : sources)
            Run("step", source, InputOf(f));
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(Bursts(twin), 0) << "a burst in flight";

    for (int i = 0; i < kRefusals; ++i) {
        SCOPED_TRACE(refusals[i].holder);
        ASSERT_EQ("", FirstDifference(Whole(twin), Whole(sources[i]))) << "twins before the fork";
        asIScriptObject* holder = Holding(refusals[i].holder, sources[i]);
        ASSERT_NE(nullptr, holder);
        std::string printed;
        EXPECT_EQ(nullptr, Fork(holder, &printed));
        EXPECT_NE(std::string::npos, printed.find(refusals[i].message)) << printed;
        holder->Release();
        EXPECT_EQ(Bursts(twin), Bursts(sources[i])) << "the burst particles keep their marks";
    }
    CollectAll();

    for (int f = kForkAt; f < kForkAt + kAfterRefusal; ++f) {
        SCOPED_TRACE("step " + std::to_string(f));
        Run("step", twin, InputOf(f));
        for (asIScriptObject* source : sources)
            Run("step", source, InputOf(f));
        ASSERT_FALSE(HasFatalFailure());
        const std::string course = Whole(twin);
        for (int i = 0; i < kRefusals; ++i)
            ASSERT_EQ("", FirstDifference(course, Whole(sources[i]))) << refusals[i].holder;
    }
    twin->Release();
    for (asIScriptObject* source : sources)
        source->Release();
    CollectAll();
}
