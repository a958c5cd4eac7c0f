// The records of the particle engine, particle types, live and global
// emitters and the wind grid: states written byte by byte from the layouts
// load into the objects they describe, our writer gives the same bytes, and
// records that break the layouts' rules are refused.
#include "tests/savestate/ParticleStateSupport.h"

using namespace twsave;

namespace {

// Loads hand-built states into a script box, compares what comes back with the fields that went
// in, and in most tests saves the box again to compare bytes. Records name each other by number:
// the box is 2, the record after it 3 and so on, with 0 for null, so moving a record means
// renumbering every reference to it. Tables of cases go through Run; tests that need several
// saves, a factory-made engine or a changed lifetime do the steps themselves. Pointers from Held
// are not released here, so they are used while the box lives, or after the test has added a
// reference of its own.
const char* const kRefused = "inflation of object failed";

// One case of a record: a state from the layout, whether it loads, what the
// loaded root must show ("" when it does), and whether saving the loaded
// root gives the state's bytes again.
struct Case {
    const char* name;
    std::string state;
    bool loads;
    // Left null for refused states, which never reach it; Run tests it for emptiness before the
    // call.
    std::function<std::string(asIScriptObject*)> check;
    // False where loading changes what would be written, as with a restored particle, a buffer
    // name that matches nothing or a negative timer count. Refused cases ignore it, but have to
    // pass it to reach the refusal after it.
    bool sameBytesAgain = true;
    // A refusal's own line, before the activation's ("": any one line).
    std::string refusal = "";
};

// Turns a condition into a piece of message, empty on success, so a check can join several with +
// and name each group of fields that failed in one result.
std::string Expect(bool ok, const char* what)
{
    return ok ? std::string() : std::string(what) + "; ";
}

} // namespace

// Fixture whose box class has a slot for each kind of record; a test fills the slots it needs by
// record number and leaves the others 0.
class ParticleRecords : public ParticleStateHost {
protected:
    void SetUp() override
    {
        ParticleStateHost::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be looked for here before the game is built on a half-made host.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(BuildParticleGame(ParticleBoxClass()));
    }

    // Takes each case through load, save and check, in that order. A refused case must give no
    // object and the expected lines. A state that should load but does not ends the whole run
    // through ASSERT_NE, so the cases after it are not tried.
    void Run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string printed;
            asIScriptObject* loaded = Load(c.state, &printed);
            if (!c.loads) {
                EXPECT_EQ(nullptr, loaded);
                if (c.refusal.empty()) {
                    // With no line of its own given, a refusal still has to print one before the
                    // activation's failure; its wording is left open.
                    EXPECT_TRUE(RefusedWithALine(printed, std::string(kRefused) + "\n"));
                } else {
                    EXPECT_EQ(c.refusal + kRefused + "\n", printed);
                }
                // Reached with an object when a state that should be refused has loaded; the test
                // has failed by then, but the reference is still given back.
                if (loaded)
                    loaded->Release();
                continue;
            }
            ASSERT_NE(nullptr, loaded) << printed;
            // The save comes before the check because a check may change the object: the case of
            // the ids that run out adds a particle type, which would alter the bytes.
            if (c.sameBytesAgain) {
                EXPECT_EQ(Hex(c.state), Hex(Save(loaded, &printed))) << printed;
            }
            if (c.check) {
                EXPECT_EQ("", c.check(loaded));
            }
            loaded->Release();
            // Collects what the release leaves to the script engine's collector, so one case's
            // objects are not still around when the next loads.
            CollectAll();
        }
    }

    // The engine of the fixture: one burst particle, wind on, a sound played.
    EngineFields FixtureEngine() const
    {
        EngineFields e;
        e.lookup = 4;
        e.cooldown = 0.05f;
        e.variation = 3;
        e.windOn = true;
        e.step = 1.0f;
        e.particles = {DistinctParticle()};
        e.random = 0x1FA35B0Bu;  // two draws from the seed
        // Pairs of a type's id and its record number: type 0 is record 5, where EngineState puts
        // it.
        e.types = {{0, 5}};
        return e;
    }

    // Lays the records out in a fixed order: box 2, engine 3, sprite lookup 4, type 0 as 5, then
    // those in more from 6 on. The engine's fields have to use these numbers, and type 0 points
    // back with engine 3.
    std::string EngineState(const EngineFields& e, std::vector<Bytes> more = {})
    {
        TypeFields type0;
        type0.engine = 3;
        std::vector<Bytes> records = {BoxRecord(3), Record("lm_particle_engine", e.Body()),
                                      Record("lm_entity_sprites", LookupBody(0, "", "")),
                                      Record("lm_particle_type", type0.Body())};
        records.insert(records.end(), more.begin(), more.end());
        return StateOf(records);
    }
};

TEST_F(ParticleRecords, AnEngineWithOneBurstParticleIsItsLayout)
{
    const ParticleFields particle = DistinctParticle();
    const std::string fixture = EngineState(FixtureEngine());

    std::string printed;
    asIScriptObject* loaded = Load(fixture, &printed);
    ASSERT_NE(nullptr, loaded) << printed;
    lmParticleEngine* pe = Held<lmParticleEngine>(loaded, "pe");
    ASSERT_NE(nullptr, pe);
    EXPECT_EQ(nullptr, pe->GetRenderScene());
    EXPECT_EQ(nullptr, pe->GetAudioScene());
    EXPECT_EQ(nullptr, pe->GetWind());
    EXPECT_EQ(0.05f, pe->GetSoundCooldown());
    EXPECT_EQ(3u, pe->GetLastSoundVariation());
    EXPECT_TRUE(pe->GetWindEnabled());
    EXPECT_EQ(1.0f, pe->GetStep());
    EXPECT_EQ(1u, pe->GetNextTypeId());
    EXPECT_EQ(1u, pe->GetNextGlobalId());
    EXPECT_EQ(0x1FA35B0Bu, pe->GetRandomState());
    ASSERT_EQ(1u, pe->GetLiveCount());
    // Built as not burst, then marked restored: loading swaps the one flag for the other. The
    // comparison is of the whole object's bytes, so a difference in any other field shows as well.
    lmParticle expected = particle.Particle(false);
    expected.restored = true;
    EXPECT_EQ(0, std::memcmp(&expected, &pe->GetParticles()[0], sizeof expected)) << "the particle, restored";
    EXPECT_TRUE(pe->GetEmitters().empty());
    EXPECT_TRUE(pe->GetGlobalsById().empty() && pe->GetGlobalsByName().empty());
    ASSERT_EQ(1u, pe->GetTypes().size());
    const lmParticleType* type0 = pe->GetTypes().at(0);
    EXPECT_EQ(pe, type0->GetEngine());
    EXPECT_EQ(0u, type0->GetId());
    EXPECT_TRUE(type0->life == 1 && type0->frame_speed == 15 && type0->scale == 0.8f && type0->wind_scale_add == 10);
    EXPECT_TRUE(type0->flip_x && type0->flip_y && !type0->collision_tile && type0->GetSpriteCount() == 0);
    EXPECT_EQ(nullptr, pe->GetSpriteBuffer());
    loaded->Release();
    CollectAll();

    // The same engine made by its factory and played with.
    lmParticleEngine* made = lmScript::lmParticleEngine_Factory(nullptr, nullptr, nullptr, "");
    made->Update(30.0f, lmVector2(0, 0), 1.0f, false);
    made->PlaySnd("puff", 0, 0);
    made->EnableWind(true);
    made->Spawn(particle.Particle(true));
    asIScriptObject* root = BoxOf(made);
    // The box holds its own reference by now, so the engine lives on until root is released.
    made->Release();
    EXPECT_EQ(Hex(fixture), Hex(Save(root, &printed))) << printed;
    root->Release();
    CollectAll();
}

TEST_F(ParticleRecords, EngineCases)
{
    // The fixture engine without its particle, and the base for most cases below. A particle would
    // come back as restored and be left out of the next save, so states built on this one can be
    // compared byte for byte.
    EngineFields none = FixtureEngine();
    none.particles.clear();

    EngineFields full = FixtureEngine();
    full.particles.assign(lmParticleEngine::kPoolSize, DistinctParticle());
    // One particle above kPoolSize, to test the limit from just outside; full is the largest count
    // that loads.
    EngineFields over = full;
    over.particles.push_back(DistinctParticle());
    // Two particles counted, one written, the engine's the last record.
    EngineFields short1 = FixtureEngine();
    // With the engine last, the second particle cannot be read out of a following record's bytes.
    // The order is then box 2, lookup 3, type 4, engine 5, so the lookup, the type list and the
    // type's engine are renumbered to match.
    short1.countOverride = 2;
    short1.lookup = 3;
    short1.types = {{0, 4}};
    TypeFields lastType0;
    lastType0.engine = 5;

    // Ids run out: 0 stands for the id after the last; new types then take
    // the lowest free id.
    EngineFields runOut = none;
    runOut.nextType = 0;
    runOut.nextGlobal = 0;
    runOut.types = {{0, 5}, {1, 6}};
    TypeFields type1;
    type1.engine = 3;
    type1.id = 1;

    EngineFields buffer = none;
    buffer.buffer = "fxbuf";
    EngineFields unknownBuffer = none;
    unknownBuffer.buffer = "gone";

    EngineFields nullEmitter = none;
    nullEmitter.emitters = {0};
    EngineFields typeAsEmitter = none;
    typeAsEmitter.emitters = {5};
    EngineFields nullType = none;
    nullType.types = {{0, 5}, {1, 0}};
    EngineFields typeAsWind = none;
    typeAsWind.wind = 5;

    // An emitter listed by the engine whose own record names no engine.
    EngineFields lists = none;
    // Record 6 is the emitter and 7 its global emitter, the two that the case passes as more. The
    // emitter's own engine stays 0, so the engine's list is the one link between them.
    lists.emitters = {6};
    EmitterFields orphan;
    orphan.global = 7;
    GlobalFields global;
    global.engine = 3;
    global.id = 1;
    global.name = "g";

    EngineFields withWind = none;
    // The grid takes number 4, which moves the lookup to 5 and type 0 to 6. EngineState cannot be
    // used for this order, so the case lists its records itself.
    withWind.wind = 4;
    withWind.lookup = 5;
    withWind.types = {{0, 6}};
    TypeFields windType0;
    windType0.engine = 3;

    const std::vector<Case> cases = {
        {"a restored particle is not written again and survives a burst-only update",
         EngineState(FixtureEngine()), true,
         [&](asIScriptObject* root) {
             // Saving here gives the state with no particles, since a restored particle is no
             // longer a burst one. The burst-only update that follows must still keep it, although
             // it would remove an ordinary particle.
             lmParticleEngine* pe = Held<lmParticleEngine>(root, "pe");
             std::string out = Expect(Save(root) == EngineState(none), "saved again with particle count 0");
             const ParticleFields p = DistinctParticle();
             pe->Update(0.0f, lmVector2(p.x, p.y), 100.0f, true);
             return out + Expect(pe->GetLiveCount() == 1 && pe->GetParticles()[0].restored, "kept as restored");
         },
         false},
        {"no particles", EngineState(none), true,
         [](asIScriptObject* root) { return Expect(Held<lmParticleEngine>(root, "pe")->GetLiveCount() == 0, "none"); }},
        {"a full pool", EngineState(full), true,
         [](asIScriptObject* root) {
             return Expect(Held<lmParticleEngine>(root, "pe")->GetLiveCount() == lmParticleEngine::kPoolSize, "all");
         },
         false},
        {"more particles than the pool", EngineState(over), false, nullptr},
        {"more particles than the bytes",
         StateOf({BoxRecord(5), Record("lm_entity_sprites", LookupBody(0, "", "")),
                  Record("lm_particle_type", lastType0.Body()), Record("lm_particle_engine", short1.Body())}),
         false, nullptr},
        {"next ids run out", EngineState(runOut, {Record("lm_particle_type", type1.Body())}), true,
         [](asIScriptObject* root) {
             lmParticleEngine* pe = Held<lmParticleEngine>(root, "pe");
             lmParticleType* made = pe->AddParticleType();
             const bool lowestFree = made->GetId() == 2;
             made->Release();
             // The 0 written for the next id reads back as 0x100000000, one past the last 32-bit
             // id, and stays there after the new type is made. Ids 0 and 1 are in use, so that
             // type gets 2.
             return Expect(pe->GetNextTypeId() == 0x100000000ull && lowestFree, "the lowest free id");
         }},
        {"a known sprite buffer", EngineState(buffer), true,
         [&](asIScriptObject* root) {
             return Expect(Held<lmParticleEngine>(root, "pe")->GetSpriteBuffer() == sprites.GetSpriteBuffer("fxbuf"),
                           "the buffer of that name");
         }},
        {"an unknown sprite buffer", EngineState(unknownBuffer), true,
         [](asIScriptObject* root) {
             // The state loads without the buffer instead of being refused. The name is lost with
             // it, so a second save could not give the same bytes.
             return Expect(Held<lmParticleEngine>(root, "pe")->GetSpriteBuffer() == nullptr, "no buffer");
         },
         false},
        {"a wind grid", StateOf({BoxRecord(3, 4), Record("lm_particle_engine", withWind.Body()),
                                 Record("lm_fluid", Bytes().u32(48).u32(32)),
                                 Record("lm_entity_sprites", LookupBody(0, "", "")),
                                 Record("lm_particle_type", windType0.Body())}),
         true,
         [](asIScriptObject* root) {
             return Expect(Held<lmParticleEngine>(root, "pe")->GetWind() == Held<lmFluid>(root, "wind"), "the grid");
         }},
        {"an emitter naming no engine steps with the engine that lists it",
         EngineState(lists, {Record("lm_particle_emitter", orphan.Body()), Record("lm_global_emitter", global.Body())}),
         true,
         [](asIScriptObject* root) {
             lmParticleEngine* pe = Held<lmParticleEngine>(root, "pe");
             // Loading sets the emitter's engine to the one that lists it. A new save would then
             // write that engine where the state had 0, hence no comparison of bytes.
             return Expect(pe->GetEmitterCount() == 1 && pe->GetEmitters()[0]->GetEngine() == pe, "bound");
         },
         false},
        {"a null emitter", EngineState(nullEmitter), false, nullptr},
        {"a type in the emitter list", EngineState(typeAsEmitter), false, nullptr},
        {"a null type", EngineState(nullType), false, nullptr},
        {"a type as the wind grid", EngineState(typeAsWind), false, nullptr},
    };
    Run(cases);
}

TEST_F(ParticleRecords, SavingTakesTheBurstParticlesOnly)
{
    const ParticleFields p = DistinctParticle();
    lmParticleEngine* made = lmScript::lmParticleEngine_Factory(nullptr, nullptr, nullptr, "");
    made->Spawn(p.Particle(false));
    asIScriptObject* root = BoxOf(made);
    // made stays valid below through the box's reference, and goes when root is released.
    made->Release();
    EngineFields none;
    none.lookup = 4;
    none.types = {{0, 5}};
    EXPECT_EQ(Hex(EngineState(none)), Hex(Save(root))) << "an ordinary particle is not written";

    // The engine now holds two live particles, one ordinary and one burst. The first save writes
    // the burst one and clears its flag, so the second writes none, though both are still live.
    made->Spawn(p.Particle(true));
    EngineFields one = none;
    one.particles = {p};
    EXPECT_EQ(Hex(EngineState(one)), Hex(Save(root)));
    EXPECT_EQ(Hex(EngineState(none)), Hex(Save(root))) << "the first save cleared its burst flag";
    EXPECT_EQ(2u, made->GetLiveCount());
    made->Update(0.0f, lmVector2(p.x, p.y), 100.0f, true);
    EXPECT_EQ(0u, made->GetLiveCount()) << "both ordinary now: a burst-only update removes them";
    root->Release();
    CollectAll();
}

TEST_F(ParticleRecords, ATypeJoinsTheTypesItsEngineMade)
{
    EngineFields e;
    e.lookup = 4;
    e.types = {{0, 5}};
    TypeFields type0;
    type0.engine = 3;
    const std::string state = StateOf({BoxRecord(3, 0, 5), Record("lm_particle_engine", e.Body()),
                                       Record("lm_entity_sprites", LookupBody(0, "", "")),
                                       Record("lm_particle_type", type0.Body())});
    asIScriptObject* loaded = Load(state);
    ASSERT_NE(nullptr, loaded);
    lmParticleType* type = Held<lmParticleType>(loaded, "type");
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(Held<lmParticleEngine>(loaded, "pe"), type->GetEngine());
    // This reference keeps the type alive after the box and the engine have gone, so that its
    // pointer back to the engine can be looked at.
    type->AddRef();
    loaded->Release();
    CollectAll();
    // The engine has gone; the type held here was told.
    EXPECT_EQ(nullptr, type->GetEngine());
    type->Release();
}

TEST_F(ParticleRecords, TypeCases)
{
    TypeFields three;
    // Each value set here by its place in the layout is read back by name in the first case:
    // lifeAndFrames[0] as life, shapeAndMotion[19] as gravity_direction, flags[2] as
    // collision_tile and emitterIds[1] as hitable_emitter. A changed layout has to move both
    // sides.
    three.sprites = {7, 8, 9};
    three.id = 4;
    three.loop = true;
    three.lifeAndFrames[0] = 2.5f;
    three.shapeAndMotion[19] = 90.0f;
    three.flags[2] = true;
    three.emitterIds[1] = 6;
    TypeFields miscounted = three;
    miscounted.countOverride = 4;
    TypeFields rootAsEngine;
    // Number 2 is the box itself: a record that exists but is of the wrong class, which must be
    // refused just as a bad number would be.
    rootAsEngine.engine = 2;

    const std::vector<Case> cases = {
        {"three sprites", StateOf({BoxRecord(0, 0, 3), Record("lm_particle_type", three.Body())}), true,
         [](asIScriptObject* root) {
             const lmParticleType* t = Held<lmParticleType>(root, "type");
             return Expect(t->GetSpriteCount() == 3 && t->GetSpriteIdAt(0) == 7 && t->GetSpriteIdAt(2) == 9,
                           "the same three ids") +
                    Expect(t->GetId() == 4 && t->loop_animation && t->life == 2.5f && t->gravity_direction == 90 &&
                               t->collision_tile && t->hitable_emitter == 6 && t->GetEngine() == nullptr,
                           "the fields");
         }},
        {"a sprite count that is not the list's", StateOf({BoxRecord(0, 0, 3), Record("lm_particle_type",
                                                                                       miscounted.Body())}),
         false, nullptr},
        {"the root as its engine", StateOf({BoxRecord(0, 0, 3), Record("lm_particle_type", rootAsEngine.Body())}),
         false, nullptr},
    };
    Run(cases);
}

TEST_F(ParticleRecords, EmitterCases)
{
    EmitterFields e;
    e.timers = {-0.25f, 0.5f};
    e.x = 10, e.y = 20, e.rotation = 45, e.width = 30, e.height = 40, e.area = 1200;
    e.flip = true, e.layer = 19, e.subLayer = 3, e.dead = true, e.fade = 0.5f, e.spare = true;
    EmitterFields negative;
    negative.overrideTimerCount = true;
    // A count below zero loads as an empty list, while the 1000 in tooMany is refused because the
    // bytes for it are not there.
    negative.timerCountOverride = -3;
    EmitterFields tooMany;
    tooMany.overrideTimerCount = true;
    tooMany.timerCountOverride = 1000;
    EmitterFields selfAsGlobal;
    // The emitter is record 3, so this names the emitter itself, an object of the wrong class for
    // a global emitter.
    selfAsGlobal.global = 3;

    const std::vector<Case> cases = {
        {"timers, placement and flags", StateOf({BoxRecord(0, 0, 0, 3), Record("lm_particle_emitter", e.Body())}),
         true,
         [](asIScriptObject* root) {
             const lmParticleEmitter* m = Held<lmParticleEmitter>(root, "emitter");
             return Expect(m->GetTimers() == std::vector<float>({-0.25f, 0.5f}), "timers as read") +
                    Expect(m->x == 10 && m->y == 20 && m->rotation == 45 && m->width == 30 && m->height == 40 &&
                               m->area == 1200 && m->flip && m->layer == 19 && m->subLayer == 3 && m->dead &&
                               m->fade == 0.5f && m->spare,
                           "the fields");
         }},
        {"a negative timer count is no timers",
         StateOf({BoxRecord(0, 0, 0, 3), Record("lm_particle_emitter", negative.Body())}), true,
         [](asIScriptObject* root) {
             return Expect(Held<lmParticleEmitter>(root, "emitter")->GetTimers().empty(), "no timers");
         },
         false},
        {"more timers than the bytes", StateOf({BoxRecord(0, 0, 0, 3), Record("lm_particle_emitter", tooMany.Body())}),
         false, nullptr},
        {"itself as its global emitter",
         StateOf({BoxRecord(0, 0, 0, 3), Record("lm_particle_emitter", selfAsGlobal.Body())}), false, nullptr},
    };
    Run(cases);
}

TEST_F(ParticleRecords, GlobalEmitterCases)
{
    GlobalFields empty;
    empty.id = 9;
    empty.name = "dust";
    empty.burst = true;
    empty.hasSound = true;
    empty.sound = "puff";
    GlobalFields oneItem = empty;
    GlobalItem item;
    // The type's record follows the global emitter, so it is number 4 and is named before it has
    // been read. The case without a type sets the same field to 0.
    item.type = 4;
    item.numbers[0] = 3;
    item.numbers[3] = 45;
    oneItem.items = {item};
    GlobalFields noType = oneItem;
    noType.items[0].type = 0;
    // Two items of the type read first, the second cut off: the count is
    // more than the bytes left can hold.
    GlobalFields cut = oneItem;
    cut.items = {item, item};
    // The type comes before the global emitter in this state, so it is record 3 here and not 4.
    // Both items name a type that is there, which leaves the missing bytes as the reason for the
    // refusal.
    cut.items[0].type = cut.items[1].type = 3;
    const std::string cutState =
        StateOf({BoxRecord(0, 0, 0, 0, 4), Record("lm_particle_type", TypeFields().Body()),
                 Record("lm_global_emitter", cut.Body())});
    TypeFields type;
    // An id unlike the record number 4, so a mix-up of the two would show in the item's check.
    type.id = 2;

    const std::vector<Case> cases = {
        {"no items", StateOf({BoxRecord(0, 0, 0, 0, 3), Record("lm_global_emitter", empty.Body())}), true,
         [](asIScriptObject* root) {
             const lmParticleEmitterPrototype* g = Held<lmParticleEmitterPrototype>(root, "global");
             return Expect(g->GetItems().empty() && g->GetId() == 9 && g->Name() == "dust" && g->GetBurst() &&
                               g->hasSound && g->soundName == "puff",
                           "the fields, no items");
         }},
        {"an item", StateOf({BoxRecord(0, 0, 0, 0, 3), Record("lm_global_emitter", oneItem.Body()),
                             Record("lm_particle_type", type.Body())}),
         true,
         [](asIScriptObject* root) {
             lmParticleEmitterPrototype* g = Held<lmParticleEmitterPrototype>(root, "global");
             lmParticleType* t = g->GetParticleTypeAt(0);
             const bool ok = t && t->GetId() == 2 && g->GetDensity(0) == 3 && g->GetDensityAdd(0) == 0.0001f &&
                             g->GetDirectionAdd(0) == 45 && g->GetSpeedAdd(0) == 5;
             // GetParticleTypeAt hands out a counted reference, given back here once ok has been
             // worked out from the type.
             if (t)
                 t->Release();
             return Expect(ok && g->GetEmitterCount() == 1, "the item");
         }},
        {"an item without a type",
         StateOf({BoxRecord(0, 0, 0, 0, 3), Record("lm_global_emitter", noType.Body())}), false, nullptr},
        {"more items than the bytes", cutState.substr(0, cutState.size() - 20), false, nullptr},
    };
    Run(cases);
}

TEST_F(ParticleRecords, WindGridCases)
{
    // Builds the exact line for a refused size. Run puts the activation's failure after it and
    // compares the whole output, so a change of wording or of the limits has to be made here too.
    auto refused = [](const std::string& size) {
        return "Save state refused: a wind grid of " + size + " cells; each side takes 1 to 64\n";
    };
    auto grid = [&](const Bytes& body) { return StateOf({BoxRecord(0, 3), Record("lm_fluid", body)}); };
    // Makes a check for a grid of w by h cells at rest: the window reaches the full width and
    // height, both velocities are 0 and the pressure is 1 in each cell.
    auto calm = [](int w, int h) {
        return [w, h](asIScriptObject* root) {
            const lmFluid* f = Held<lmFluid>(root, "wind");
            bool still = f->GetWidth() == w && f->GetHeight() == h && f->GetWindowBottom() == h &&
                         f->GetWindowRight() == w;
            // still is tested before each cell, so a grid of another size never enters the loop,
            // where w * h could run past the end of its arrays.
            for (int i = 0; still && i < w * h; ++i)
                still = f->GetVelocityX()[i] == 0 && f->GetVelocityY()[i] == 0 && f->GetPressure()[i] == 1;
            return Expect(still, "a calm grid of that size");
        };
    };
    // Sides of 1 and 64 load, and 0 and 65 are refused, so both ends of the range are tested from
    // each side. The height 0xFFFFFFFF is read as signed, which is why its message says -1.
    const std::vector<Case> cases = {
        {"a scene's grid", grid(Bytes().u32(48).u32(32)), true, calm(48, 32)},
        {"one cell", grid(Bytes().u32(1).u32(1)), true, calm(1, 1)},
        {"ends after the width", grid(Bytes().u32(48)), false, nullptr},
        {"the largest grid a state may name", grid(Bytes().u32(64).u32(64)), true, calm(64, 64)},
        {"no cells across", grid(Bytes().u32(0).u32(32)), false, nullptr, true, refused("0 x 32")},
        {"a negative height", grid(Bytes().u32(48).u32(0xFFFFFFFFu)), false, nullptr, true, refused("48 x -1")},
        {"wider than a state's grid may be", grid(Bytes().u32(65).u32(1)), false, nullptr, true,
         refused("65 x 1")},
        {"taller than a state's grid may be", grid(Bytes().u32(48).u32(65)), false, nullptr, true,
         refused("48 x 65")},
        {"a million cells", grid(Bytes().u32(1024).u32(1024)), false, nullptr, true, refused("1024 x 1024")},
    };
    Run(cases);
}
