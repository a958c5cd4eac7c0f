// The wind grid: still air, the stage thresholds, the active window, gusts
// that travel and wrap, sampling beside and inside solid cells, and the
// constants file, read once for the whole process.
#include "tests/effects/EffectsTestSupport.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace twfx;

namespace {

class Fluid : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkdir("content", 0755);
        mkdir("content/data", 0755);
        std::remove(lmFluid::kWindFile);
        lmFluid::ForgetCachedConstants();
    }
    void TearDown() override
    {
        std::remove(lmFluid::kWindFile);
        lmFluid::ForgetCachedConstants();
    }
    // Only the named stages run.
    static void Quiet(lmFluid& f)
    {
        f.SetVelocityDiffusion(0);
        f.SetPressureDiffusion(0);
        f.SetVelocityFrictionA(0);
        f.SetVelocityFrictionB(0);
        f.SetVelocityFrictionC(0);
        f.SetVorticity(0);
        f.SetPressureAccelleration(0);
        f.SetVelocityAdvection(0);
        f.SetPressureAdvection(0);
    }
    static float Speed(const lmFluid& f, int x, int y)
    {
        const int c = x + f.GetWidth() * y;
        return std::hypot(f.GetVelocityX()[c], f.GetVelocityY()[c]);
    }
};

TEST_F(Fluid, StillAirStaysStill)
{
    lmFluid f(48, 32);
    for (int x = 10; x < 14; ++x)
        f.SetSolid(x, 20, true);
    f.SetSolid(-1, -1, true);  // wraps to (47, 31)
    EXPECT_TRUE(f.IsSolid(47, 31));
    for (int n = 0; n < 50; ++n)
        f.Update(1.0f / 60);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            const int c = x + 48 * y;
            EXPECT_EQ(0.0f, f.GetVelocityX()[c]);
            EXPECT_EQ(0.0f, f.GetVelocityY()[c]);
            EXPECT_EQ(f.IsSolid(x, y) ? 0.0f : 1.0f, f.GetPressure()[c]) << x << "," << y;
        }
}

TEST_F(Fluid, DiffusionRunsAboveItsThresholdOnly)
{
    struct Row {
        float velocity, pressure;
        float centre, neighbour;  // velocity x after one step of 1
        float pressureCentre;
    };
    // k = 0.11: the spike of 1 keeps 1 - 4k and gives k to each neighbour.
    for (const Row& row : {Row{0.1f, 0.1f, 1.0f, 0.0f, 3.0f}, Row{0.11f, 0.0f, 1.0f - 0.11f * 4, 0.11f, 3.0f},
                           Row{0.0f, 0.11f, 1.0f, 0.0f, 3.0f + 0.11f * (4.0f - 12.0f)}}) {
        lmFluid f(16, 8);
        Quiet(f);
        f.SetVelocityDiffusion(row.velocity);
        f.SetPressureDiffusion(row.pressure);
        f.GetVelocityX()[5 + 16 * 5] = 1.0f;
        f.GetPressure()[5 + 16 * 5] = 3.0f;
        f.Update(1.0f);
        EXPECT_FLOAT_EQ(row.centre, f.GetVelocityX()[5 + 16 * 5]) << row.velocity;
        EXPECT_FLOAT_EQ(row.neighbour, f.GetVelocityX()[6 + 16 * 5]) << row.velocity;
        EXPECT_FLOAT_EQ(row.neighbour, f.GetVelocityX()[5 + 16 * 4]) << row.velocity;
        EXPECT_FLOAT_EQ(row.pressureCentre, f.GetPressure()[5 + 16 * 5]) << row.pressure;
    }
    // A solid neighbour gives back the cell's own value, and a cell that
    // turns solid loses its fields at the next step.
    lmFluid f(16, 8);
    Quiet(f);
    f.SetVelocityDiffusion(0.2f);
    f.GetVelocityX()[5 + 16 * 5] = 1.0f;
    f.GetVelocityX()[6 + 16 * 5] = 2.0f;
    f.SetSolid(6, 5, true);
    f.Update(1.0f);
    EXPECT_FLOAT_EQ(1.0f - 0.2f * 3, f.GetVelocityX()[5 + 16 * 5]);
    // Zeroed before the diffusion, which then writes into it as into any
    // cell: 0 + 0.2 (1 - 0), not 2 + 0.2 (1 - 8).
    EXPECT_FLOAT_EQ(0.2f, f.GetVelocityX()[6 + 16 * 5]);
    EXPECT_EQ(0.0f, f.GetPressure()[6 + 16 * 5]);
}

// Friction slows a cell by A L^2 + B L + C a step and pushes it away from
// its solid neighbours: per group (above, below, left, right) the first
// solid cell of the group's list decides.
TEST_F(Fluid, FrictionSlowsAndTurnsAwayFromSolidNeighbours)
{
    struct Row {
        const char* what;
        std::vector<std::pair<int, int>> solid;  // offsets from the cell
        float vx, vy;
        float px, py;  // the pushed direction, before normalising
    };
    const Row rows[] = {
        {"open", {}, 0.3f, -0.4f, 0.3f, -0.4f},
        {"above", {{0, -1}}, 0.5f, -0.5f, 0.5f, 0.01f},
        {"above left", {{-1, -1}}, -0.5f, -0.5f, 0.01f, 0.01f},
        {"above right", {{1, -1}}, 0.5f, -0.5f, -0.01f, 0.01f},
        {"below", {{0, 1}}, 0.3f, 0.5f, 0.3f, -0.01f},
        {"below left", {{-1, 1}}, -0.5f, 0.5f, 0.01f, -0.01f},
        {"below right", {{1, 1}}, 0.5f, 0.5f, -0.01f, -0.01f},
        {"left", {{-1, 0}}, -0.5f, 0.2f, 0.01f, 0.2f},
        {"right", {{1, 0}}, 0.5f, 0.2f, -0.01f, 0.2f},
        // Above decides its group alone; above left still counts for the
        // left group.
        {"above and above left", {{0, -1}, {-1, -1}}, -0.5f, -0.5f, -0.5f, 0.01f},
        {"left and above left", {{-1, 0}, {-1, -1}}, -0.5f, -0.5f, 0.01f, -0.5f},
        {"floor and walls", {{-1, 1}, {0, 1}, {1, 1}}, 0.1f, 0.5f, 0.1f, -0.01f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmFluid f(8, 8);
        Quiet(f);
        f.SetVelocityFrictionA(0.05f);
        f.SetVelocityFrictionB(0.1f);
        f.SetVelocityFrictionC(0.02f);
        for (const auto& at : row.solid)
            f.SetSolid(4 + at.first, 4 + at.second, true);
        f.GetVelocityX()[4 + 8 * 4] = row.vx;
        f.GetVelocityY()[4 + 8 * 4] = row.vy;
        f.Update(0.5f);
        const float l = std::hypot(row.vx, row.vy);
        const float speed = l - (0.05f * l * l + 0.1f * l + 0.02f) * 0.5f;
        const float n = std::hypot(row.px, row.py);
        EXPECT_NEAR(row.px / n * speed, f.GetVelocityX()[4 + 8 * 4], 1e-6f);
        EXPECT_NEAR(row.py / n * speed, f.GetVelocityY()[4 + 8 * 4], 1e-6f);
        // Cells at rest stay at rest, walls or not.
        EXPECT_EQ(0.0f, Speed(f, 3, 3));
        EXPECT_EQ(0.0f, Speed(f, 5, 5));
    }
}

// Pressure pushes the air from a high cell to its neighbours; a solid
// neighbour takes the cell's own pressure, so nothing flows into it.
TEST_F(Fluid, PressureAcceleratesTowardLowerPressure)
{
    for (bool wall : {false, true}) {
        SCOPED_TRACE(wall);
        lmFluid f(8, 8);
        Quiet(f);
        f.SetPressureAccelleration(0.5f);
        f.GetPressure()[4 + 8 * 4] = 3.0f;
        if (wall)
            f.SetSolid(5, 4, true);
        f.Update(0.5f);
        const float k = (3.0f - 1.0f) * 0.5f * 0.5f;
        const float* vx = f.GetVelocityX();
        const float* vy = f.GetVelocityY();
        EXPECT_FLOAT_EQ(-k, vx[3 + 8 * 4]);
        EXPECT_FLOAT_EQ(wall ? -k : 0.0f, vx[4 + 8 * 4]);
        EXPECT_FLOAT_EQ(wall ? 0.0f : k, vx[5 + 8 * 4]);
        EXPECT_FLOAT_EQ(-k, vy[4 + 8 * 3]);
        EXPECT_FLOAT_EQ(0.0f, vy[4 + 8 * 4]);
        EXPECT_FLOAT_EQ(k, vy[4 + 8 * 5]);
        EXPECT_EQ(0.0f, vx[6 + 8 * 4]);
    }
}

// Vorticity, pressure acceleration and the three friction constants each
// run only above 0.00001.
TEST_F(Fluid, EachStageRunsAboveItsThresholdOnly)
{
    using Setter = void (lmFluid::*)(float);
    const std::pair<const char*, Setter> stages[] = {
        {"vorticity", &lmFluid::SetVorticity},
        {"pressure acceleration", &lmFluid::SetPressureAccelleration},
        {"friction A", &lmFluid::SetVelocityFrictionA},
        {"friction B", &lmFluid::SetVelocityFrictionB},
        {"friction C", &lmFluid::SetVelocityFrictionC},
    };
    for (const auto& stage : stages) {
        for (float value : {0.00001f, 0.00002f}) {
            SCOPED_TRACE(std::string(stage.first) + " " + std::to_string(value));
            lmFluid f(8, 8);
            Quiet(f);
            (f.*stage.second)(value);
            // Uneven wind and pressure everywhere.
            for (int c = 0; c < 64; ++c) {
                f.GetVelocityX()[c] = 0.3f * std::sin(1.7f * float(c));
                f.GetVelocityY()[c] = 0.3f * std::cos(2.3f * float(c));
                f.GetPressure()[c] = 1.0f + 0.5f * std::sin(0.9f * float(c));
            }
            std::vector<float> before(f.GetVelocityX(), f.GetVelocityX() + 64);
            before.insert(before.end(), f.GetVelocityY(), f.GetVelocityY() + 64);
            f.Update(1.0f);
            std::vector<float> after(f.GetVelocityX(), f.GetVelocityX() + 64);
            after.insert(after.end(), f.GetVelocityY(), f.GetVelocityY() + 64);
            EXPECT_EQ(value > 0.00001f, before != after);
        }
    }
}

TEST_F(Fluid, BlowingActsInsideTheWindowAndOnItsEdges)
{
    struct Row {
        float x, y;
        bool acts;
    };
    const Row rows[] = {{20, 5, true},  {21, 5, false}, {3, 5, true},   {2.99f, 5, false},
                        {10, 2, true},  {10, 1.99f, false}, {10, 10, true}, {10, 11, false},
                        {NAN, 5, false}, {10, INFINITY, false}};
    for (const Row& row : rows) {
        lmFluid f(48, 32);
        f.SetWindow(2, 3, 10, 20);
        f.AddVelocity(row.x, row.y, lmVector2(1, -1), 1.0f);
        float sum = 0;
        for (int c = 0; c < 48 * 32; ++c)
            sum += std::fabs(f.GetVelocityX()[c]);
        EXPECT_EQ(row.acts, sum > 0) << row.x << "," << row.y;
    }
    // The blend of the four corners toward the target, strength clamped.
    lmFluid f(8, 8);
    f.AddVelocity(2.25f, 3.5f, lmVector2(4, 8), 2.0f);
    EXPECT_FLOAT_EQ(0.75f * 0.5f * 4, f.GetVelocityX()[2 + 8 * 3]);
    EXPECT_FLOAT_EQ(0.25f * 0.5f * 8, f.GetVelocityY()[3 + 8 * 4]);
    f.AddVelocity(2.25f, 3.5f, lmVector2(4, 8), NAN);
    EXPECT_FLOAT_EQ(0.75f * 0.5f * 4, f.GetVelocityX()[2 + 8 * 3]);
}

// Carried by its own speed: a gust at the right edge moves on, comes round
// and reaches the left columns; nothing travels upstream.
// A negative point blends into the cells round its floor, as every other
// point does: -0.75 lies between column -1 (47) and column 0.
TEST_F(Fluid, BlendingAtNegativeCoordinatesUsesTheFloorCell)
{
    lmFluid f(48, 32);
    f.AddValue(f.GetVelocityX(), -0.75f, 2.0f, 4.0f, 1.0f);
    EXPECT_FLOAT_EQ(0.75f * 4, f.GetVelocityX()[47 + 48 * 2]);
    EXPECT_FLOAT_EQ(0.25f * 4, f.GetVelocityX()[0 + 48 * 2]);
    EXPECT_EQ(0.0f, f.GetVelocityX()[1 + 48 * 2]);
}

// A size from a save state is bad input like any other.
TEST_F(Fluid, SidesOutsideOneTo1024AreCutWithOneLine)
{
    LogWatch log;
    lmFluid f(0, 5000);
    EXPECT_EQ(1, f.GetWidth());
    EXPECT_EQ(1024, f.GetHeight());
    EXPECT_NE(std::string::npos, log.New().find("Wind grid of 0 x 5000 cells refused"));
    f.AddVelocity(0.5f, 3.5f, lmVector2(1, 1), 1);
    f.Update(1.0f / 60);
    EXPECT_TRUE(std::isfinite(f.GetVelocity(0.5f, 3.5f).x));
}

TEST_F(Fluid, AGustMovesDownstreamAndWraps)
{
    lmFluid f(48, 32);
    Quiet(f);
    f.SetVelocityAdvection(50);
    for (int x = 43; x <= 46; ++x)
        for (int y = 10; y <= 12; ++y)
            f.GetVelocityX()[x + 48 * y] = 0.5f;
    auto column = [&](int x) {
        float sum = 0;
        for (int y = 0; y < 32; ++y)
            sum += f.GetVelocityX()[x + 48 * y];
        return sum;
    };
    const float before = column(43) + column(44) + column(45) + column(46);
    for (int n = 0; n < 20; ++n)
        f.Update(1.0f / 60);
    EXPECT_GT(column(0) + column(1) + column(2), 0.1f);
    EXPECT_EQ(0.0f, column(41));
    EXPECT_EQ(0.0f, column(20));
    float total = 0;
    for (int x = 0; x < 48; ++x)
        total += column(x);
    EXPECT_NEAR(before, total, 1e-3f);
}

// With the default constants a wind blown in stays bounded and spreads.
TEST_F(Fluid, BlowingWithTheDefaultConstants)
{
    lmFluid f(48, 32);
    for (int n = 0; n < 120; ++n) {
        for (int y = 14; y <= 17; ++y)
            f.AddVelocity(10, float(y), lmVector2(0.05f, 0), 0.5f);
        f.Update(1.0f / 60);
    }
    float reached = 0;
    for (int x = 11; x <= 14; ++x)
        reached = std::max(reached, Speed(f, x, 15));
    EXPECT_GT(reached, 0.001f);
    for (int c = 0; c < 48 * 32; ++c) {
        ASSERT_TRUE(std::isfinite(f.GetVelocityX()[c]));
        ASSERT_LT(std::fabs(f.GetVelocityX()[c]), 0.1f);
    }
}

// Pressure carried further than the grid in one step comes round and lands
// on the matching cell: forward then back, twice 49 columns, is 2 columns on.
TEST_F(Fluid, AStrongWindWrapsRoundTheGrid)
{
    lmFluid f(48, 32);
    Quiet(f);
    f.SetPressureAdvection(100);  // a scale of 48
    for (int c = 0; c < 48 * 32; ++c) {
        f.GetVelocityX()[c] = 49.0f / 48.0f;
        f.GetPressure()[c] = 0.0f;
    }
    f.GetPressure()[5 + 48 * 10] = 1.0f;
    f.Update(1.0f);
    EXPECT_GT(f.GetPressure()[7 + 48 * 10], 0.99f);
    EXPECT_LT(f.GetPressure()[5 + 48 * 10], 0.01f);
    float total = 0;
    for (int c = 0; c < 48 * 32; ++c)
        total += f.GetPressure()[c];
    EXPECT_NEAR(1.0f, total, 1e-4f);
}

TEST_F(Fluid, FourPointsAtOnceSampleAsOneAtATime)
{
    // Random fields with solid cells (some blocks wholly solid), points all
    // over and around the grid, on cell lines, far off and not numbers:
    // the four-at-once sample is the one-point sample, bit for bit.
    lmFluid f(48, 32);
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int c = 0; c < 48 * 32; ++c) {
        f.GetVelocityX()[c] = c % 5 == 0 ? 0.0f : unit(random) * 0.01f;
        f.GetVelocityY()[c] = c % 7 == 0 ? -0.0f : unit(random) * 0.01f;
    }
    for (int n = 0; n < 300; ++n)
        f.SetSolid(int(random() % 48), int(random() % 32), true);
    for (int x = 10; x < 14; ++x)
        for (int y = 10; y < 14; ++y)
            f.SetSolid(x, y, true);
    const float odd[] = {NAN, INFINITY, -INFINITY, 3e30f, -3e30f, 2.1e9f, -0.0f, 0.0f, 47.0f, -1.0f, 12.0f};
    int differing = 0;
    for (int n = 0; n < 20000; ++n) {
        float x[4], y[4], amount[4], vx[4], vy[4];
        for (int k = 0; k < 4; ++k) {
            const int kind = int(random() % 16);
            x[k] = kind == 0 ? odd[random() % 11] : (kind < 4 ? float(int(random() % 200) - 100) : 120.0f * unit(random));
            y[k] = kind == 1 ? odd[random() % 11] : (kind < 4 ? float(int(random() % 200) - 100) : 90.0f * unit(random));
            if (n % 3 == 0)
                y[k] = 11.0f + 2.0f * unit(random);  // the solid block
        }
        f.SampleWind4(x, y, amount, vx, vy);
        for (int k = 0; k < 4; ++k) {
            float a;
            lmVector2 v;
            f.SampleWind(x[k], y[k], &a, &v);
            differing += std::memcmp(&a, &amount[k], 4) != 0 || std::memcmp(&v.x, &vx[k], 4) != 0 ||
                         std::memcmp(&v.y, &vy[k], 4) != 0;
        }
    }
    EXPECT_EQ(0, differing);
}

TEST_F(Fluid, SamplingLeavesSolidCornersOut)
{
    lmFluid f(8, 8);
    f.GetVelocityX()[2 + 8 * 2] = 1.0f;
    f.GetVelocityX()[3 + 8 * 2] = 3.0f;
    f.SetSolid(3, 2, true);
    // Halfway between a free cell and a solid one: only the free one counts.
    EXPECT_EQ(1.0f, f.GetVelocity(2.5f, 2).x);
    EXPECT_EQ(0.5f, f.GetSolidAmount(2.5f, 2));
    // All four corners solid: still air, wholly solid.
    for (int x = 4; x <= 5; ++x)
        for (int y = 4; y <= 5; ++y) {
            f.SetSolid(x, y, true);
            f.GetVelocityX()[x + 8 * y] = 9.0f;
        }
    EXPECT_EQ(lmVector2(0, 0), f.GetVelocity(4.5f, 4.5f));
    EXPECT_EQ(1.0f, f.GetSolidAmount(4.5f, 4.5f));
    // Far outside, negative, or not a number: a defined cell of the grid.
    EXPECT_EQ(f.GetVelocity(2, 2).x, f.GetVelocity(2 - 8 * 1000, 2 + 8 * 50).x);
    EXPECT_EQ(f.GetVelocity(0, 0), f.GetVelocity(NAN, INFINITY));
    EXPECT_TRUE(std::isfinite(f.GetVelocity(3e30f, -3e30f).x));
}

TEST_F(Fluid, TheConstantsFileIsReadOnceAndRefreshedBySaveAndLoad)
{
    LogWatch missing;
    lmFluid* a = new lmFluid(48, 32);
    lmFluid* b = new lmFluid(48, 32);
    EXPECT_EQ(1u, missing.Count("Could not open wind data!\n"));
    EXPECT_EQ(0.4f, b->GetVorticity());
    EXPECT_EQ(50.0f, b->GetPressureAdvection());

    // Saved: 48 bytes from the layout, and later grids take the values.
    a->SetVorticity(-0.5f);
    a->SetVelocityDiffusion(0.75f);
    a->SaveConstants();
    Bits want;
    want.Text("TW_WND").Put(2, 16).Put(48, 32);
    want.Fixed(false, 0, 24576);                                        // velocity diffusion 0.75
    want.Fixed(false, 0, 0);                                            // pressure diffusion 0
    want.Fixed(false, 0, 32);                                           // friction A 0.001
    want.Fixed(false, 0, 327).Fixed(false, 0, 327);                    // friction B, C 0.01
    want.Fixed(true, 1, 16384);                                         // vorticity -0.5
    want.Fixed(false, 2, 0).Fixed(false, 50, 0).Fixed(false, 50, 0);  // 2, 50, 50
    EXPECT_EQ(want.String(), twtest::ReadFile(lmFluid::kWindFile));
    lmFluid* c = new lmFluid(48, 32);
    EXPECT_EQ(-0.5f, c->GetVorticity());
    EXPECT_EQ(0.75f, c->GetVelocityDiffusion());
    EXPECT_NEAR(0.01f, c->GetVelocityFrictionB(), 1.0f / 32768);
    EXPECT_EQ(0.4f, b->GetVorticity());  // others keep theirs until they load

    // Loading reads the file again; a refused file keeps what a grid has.
    Bits old;
    old.Text("TW_WND").Put(1, 16).Put(48, 32);
    for (int i = 0; i < 9; ++i)
        old.Fixed(false, 7, 0);
    ASSERT_TRUE(twtest::WriteFile(lmFluid::kWindFile, old.String()));
    LogWatch refused;
    b->LoadConstants();
    EXPECT_EQ("Wind data out of date!.\n", refused.New());
    EXPECT_EQ(0.4f, b->GetVorticity());
    ASSERT_TRUE(twtest::WriteFile(lmFluid::kWindFile, want.String()));
    b->LoadConstants();
    EXPECT_EQ(-0.5f, b->GetVorticity());
    for (lmFluid* f : {a, b, c})
        f->Release();
}

TEST_F(Fluid, RefusedConstantFilesSayOneLine)
{
    struct Row {
        const char* what;
        std::string bytes;
        const char* line;
    };
    Bits v1;
    v1.Text("TW_WND").Put(1, 16).Put(48, 32);
    Bits shortTotal;
    shortTotal.Text("TW_WND").Put(2, 16).Put(20, 32);
    for (int i = 0; i < 9; ++i)
        shortTotal.Fixed(false, 7, 0);
    Bits cut;
    cut.Text("TW_WND").Put(2, 16).Put(48, 32).Fixed(false, 7, 0);
    const Row rows[] = {
        {"version 1", v1.String(), "Wind data out of date!.\n"},
        {"wrong magic", "TW_WNX" + v1.String().substr(6), "Wind data invalid!\n"},
        {"total below the constants", shortTotal.String(), "Wind data cut short!\n"},
        {"file cut", cut.String(), "Wind data cut short!\n"},
        {"header cut", "TW_WND\x02", "Wind data cut short!\n"},
    };
    lmFluid f(4, 4);
    for (const Row& row : rows) {
        LogWatch log;
        EXPECT_FALSE(f.ReadConstantsImage(reinterpret_cast<const unsigned char*>(row.bytes.data()), row.bytes.size()))
            << row.what;
        EXPECT_EQ(row.line, log.New()) << row.what;
        EXPECT_EQ(0.4f, f.GetVorticity()) << row.what;
    }
}

} // namespace
