// A wind grid forks calm: the same size, the fields of a new grid, and the
// constants every new grid takes, whatever the source's own were set to.
#include "effects/lmFluid.h"
#include "fork/lmForkWalk.h"
#include "tests/fork/ForkTestSupport.h"

using namespace twfork;

class ForkWind : public ForkHost {};

TEST_F(ForkWind, AGridForksCalmAtItsSize)
{
    // Called before any fork here: the walk below is given this same host.
    host->InitForkState();
    testing::internal::CaptureStdout();
    lmFluid source(12, 7);
    const lmFluid fresh(12, 7);
    testing::internal::GetCapturedStdout();
    source.AddVelocity(3, 3, lmVector2(40, 10), 1);
    source.Update(1.0f / 60);
    // Moves the constant off the value a new grid has, so a fork that copied the source's setting
    // would fail the vorticity check below.
    source.SetVorticity(fresh.GetVorticity() + 1);
    // Squares keep opposite velocities from cancelling. Unless the source really moves, matching
    // the copy against a still grid proves nothing.
    float blown = 0;
    for (int i = 0; i < 12 * 7; ++i)
        blown += source.GetVelocityX()[i] * source.GetVelocityX()[i];
    ASSERT_GT(blown, 0);

    lmForkWalk walk(nullptr, host);
    lmFluid* copy = source.Tidemod_Fork(walk, nullptr);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(copy, source.Tidemod_Fork(walk, nullptr)) << "one copy";
    // Two forks returned the same pointer. This release and the walk's Finish below must together
    // leave a count of exactly 1, which the last Release drops.
    copy->Release();
    EXPECT_EQ(12, copy->GetWidth());
    EXPECT_EQ(7, copy->GetHeight());
    for (int i = 0; i < 12 * 7; ++i) {
        EXPECT_EQ(fresh.GetVelocityX()[i], copy->GetVelocityX()[i]);
        EXPECT_EQ(fresh.GetVelocityY()[i], copy->GetVelocityY()[i]);
        EXPECT_EQ(fresh.GetPressure()[i], copy->GetPressure()[i]);
    }
    EXPECT_EQ(fresh.GetVorticity(), copy->GetVorticity());
    EXPECT_EQ(fresh.GetVelocityAdvection(), copy->GetVelocityAdvection());
    EXPECT_EQ(nullptr, walk.Finish(nullptr, nullptr));
    EXPECT_EQ(1, copy->GetRefCount()) << "the kept reference goes with the fork";
    copy->Release();
}
