// The wind grid's fields and its step: diffusion, vorticity confinement,
// pressure acceleration, friction and advection, each over the wrapping
// grid in a fixed order of cells, so the float sums come out the same on
// every run.
#include "effects/lmFluid.h"

#include "core/HackCout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace {

// i reduced into 0 .. n - 1; the usual cases without a division.
inline int WrapCell(int i, int n)
{
    // With n = 48, 50 gives 50 - 48 = 2, 100 goes through the remainder and gives 4, and -1 gives
    // 47.
    if (i >= 0) {
        if (i < n)
            return i;
        if (i < 2 * n)
            return i - n;
        return i % n;
    }
    if (i >= -n)
        return i + n;
    // The C++ remainder keeps the sign of i: -50 % 48 is -2, and one more n brings it to 46. An
    // exact multiple gives 0 and stays.
    const int m = i % n;
    return m < 0 ? m + n : m;
}

// floor(f) reduced into 0 .. n - 1; f is a whole number.
int WrapFloor(float f, int n)
{
    // Outside this range the cast to int could overflow, which is undefined, so the reduction is
    // done in double instead. CornersOf replaces infinities and NaN before calling, as fmod has no
    // usable result for them.
    if (f > -2.0e9f && f < 2.0e9f)
        return WrapCell(int(f), n);
    double m = std::fmod(double(f), double(n));
    if (m < 0.0)
        m += double(n);
    const int r = int(m);
    // A result equal to n would be one past the last cell, which on a wrapping grid is cell 0.
    return r >= n ? 0 : r;
}

// floor(v) for |v| below 2^31: an int there holds it exactly, and so does
// the float it converts back to.
inline int FloorToInt(float v)
{
    // The cast truncates toward zero, so only negative fractions need the step down: -1.25 becomes
    // -1, which lies above it, and the result is -2.
    const int i = int(v);
    return float(i) > v ? i - 1 : i;
}

} // namespace

lmFluid::lmFluid(uint32_t w, uint32_t h)
{
    Init(w, h);
}

lmFluid::~lmFluid() = default;

// Starts the grid afresh with still air, level pressure and no solid cells, then builds the
// neighbour and advection tables. Calling it again replaces the fields, and pointers into the old
// ones must not be kept, since the storage may move.
void lmFluid::Init(uint32_t w, uint32_t h)
{
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
        lmDbg << "Wind grid of " << w << " x " << h << " cells refused: each side takes 1 to " << kMaxSide
              << " cells\n";
        // Raises 0 to 1, then cuts to the limit, so the grid has at least one cell. The message is
        // written first so that it shows the sizes asked for.
        w = std::min(std::max(w, 1u), kMaxSide);
        h = std::min(std::max(h, 1u), kMaxSide);
    }
    SetDefaultConstants();
    // Comes second so that whatever it sets is not overwritten by the defaults.
    LoadCachedConstants();
    width = int(w);
    height = int(h);
    // The window starts as the whole grid; AddVelocity ignores points outside it.
    windowTop = 0;
    windowLeft = 0;
    windowBottom = height;
    windowRight = width;
    step = 0.0f;

    const size_t cells = size_t(width) * size_t(height);
    // One block holds eight fields: three for x velocity, three for y velocity and two for
    // pressure. Index 0 of each array is the current field and the others are scratch. The step
    // swaps these pointers instead of copying, so a field pointer kept across Update may end up on
    // a different field.
    storage.assign(cells * 8, 0.0f);
    float* next = storage.data();
    for (float*& field : vx) {
        field = next;
        next += cells;
    }
    for (float*& field : vy) {
        field = next;
        next += cells;
    }
    for (float*& field : pressure) {
        field = next;
        next += cells;
    }
    // Level pressure has no differences, so AcceleratePressure makes no wind from it until moving
    // air has carried it about.
    std::fill(pressure[0], pressure[0] + cells, 1.0f);
    solid.assign(cells, 0);
    columnLeft.resize(size_t(width));
    columnRight.resize(size_t(width));
    rowUp.resize(size_t(height));
    rowDown.resize(size_t(height));
    // Neighbour tables let the inner loops wrap without a test. On a grid one cell wide both
    // neighbours are the cell itself: left is 1 - 1 = 0 and right wraps to 0.
    for (int x = 0; x < width; ++x) {
        columnLeft[size_t(x)] = x == 0 ? width - 1 : x - 1;
        columnRight[size_t(x)] = x + 1 == width ? 0 : x + 1;
    }
    for (int y = 0; y < height; ++y) {
        rowUp[size_t(y)] = y == 0 ? height - 1 : y - 1;
        rowDown[size_t(y)] = y + 1 == height ? 0 : y + 1;
    }
    // Two ints per cell, the wrapped column and row it draws from, with -1 in the first for none,
    // and four weights beside them. ReverseAdvect refills them on each call; keeping them as
    // members saves an allocation per step.
    advectionSources.assign(cells * 2, -1);
    advectionWeights.assign(cells * 4, 0.0f);
    weightSums.assign(cells, 0.0f);
}

void lmFluid::SetSolid(int x, int y, bool s)
{
    // Only the mark changes here. The velocity and pressure in the cell stay until the next Update
    // zeroes them, though GetValue and SampleWind leave the cell out at once.
    solid[size_t(Index(x, y))] = s ? 1 : 0;
}

// Finds the four cells around a point and their bilinear weights; a whole coordinate lies exactly
// on a cell. At (3.25, 5.5), away from the edges, the corners are columns 3 and 4 and rows 5 and
// 6, with weights 0.375, 0.125, 0.375 and 0.125. The corners are already wrapped, so callers index
// with them directly.
inline lmFluid::Corners lmFluid::CornersOf(float px, float py) const
{
    Corners c;
    float fx, fy;
    // NaN fails these comparisons too, so it takes the slower branch along with coordinates too
    // large to cast to int.
    if (px > -2.0e9f && px < 2.0e9f && py > -2.0e9f && py < 2.0e9f) {
        const int ix = FloorToInt(px);
        const int iy = FloorToInt(py);
        fx = float(ix);
        fy = float(iy);
        c.x0 = WrapCell(ix, width);
        c.y0 = WrapCell(iy, height);
    } else {
        // A point that is not a number or infinite samples the cell at 0.
        if (!std::isfinite(px))
            px = 0.0f;
        if (!std::isfinite(py))
            py = 0.0f;
        fx = std::floor(px);
        fy = std::floor(py);
        c.x0 = WrapFloor(fx, width);
        c.y0 = WrapFloor(fy, height);
    }
    // Measured from the floor before wrapping, which keeps the fraction right at negative points:
    // -0.25 has floor -1 and fraction 0.75, and its first cell is the last column.
    const float tx = px - fx;
    const float ty = py - fy;
    c.x1 = c.x0 + 1 == width ? 0 : c.x0 + 1;
    c.y1 = c.y0 + 1 == height ? 0 : c.y0 + 1;
    c.w00 = (1.0f - tx) * (1.0f - ty);
    c.w10 = tx * (1.0f - ty);
    c.w01 = (1.0f - tx) * ty;
    c.w11 = tx * ty;
    return c;
}

// One component above the threshold is enough. A cell that fails sends nothing in the forward pass
// and asks for nothing in the reverse ones, but its neighbours can still give to it or draw from
// it.
inline bool lmFluid::TakesPart(const float* velX, const float* velY, int c) const
{
    return !solid[size_t(c)] && (std::fabs(velX[c]) > 0.00001f || std::fabs(velY[c]) > 0.00001f);
}

// ---- sampling and blowing --------------------------------------------------------

float lmFluid::GetValue(const float* field, float x, float y) const
{
    // Adding the grid size lifts slightly negative points above zero and, because the grid wraps,
    // still means the same cells. The other samplers add it too, and must if their results are to
    // agree to the last bit.
    const Corners c = CornersOf(x + float(width), y + float(height));
    const int i00 = c.x0 + width * c.y0, i10 = c.x1 + width * c.y0;
    const int i01 = c.x0 + width * c.y1, i11 = c.x1 + width * c.y1;
    // Solid corners lose their weight and the sum is divided by what remains, so a wall does not
    // drag the average down. With weights of 0.25, one solid corner and 6 in the other three, t is
    // 0.75 and the result 4.5 / 0.75 = 6.
    const float m00 = solid[size_t(i00)] ? 0.0f : c.w00;
    const float m10 = solid[size_t(i10)] ? 0.0f : c.w10;
    const float m01 = solid[size_t(i01)] ? 0.0f : c.w01;
    const float m11 = solid[size_t(i11)] ? 0.0f : c.w11;
    const float t = m00 + m10 + m01 + m11;
    // The corners are solid or the open ones carry next to no weight: gives 0 instead of dividing
    // by almost nothing.
    if (t < 0.00001f)
        return 0.0f;
    return (m00 * field[i00] + m10 * field[i10] + m01 * field[i01] + m11 * field[i11]) / t;
}

lmVector2 lmFluid::GetVelocity(float x, float y) const
{
    return lmVector2(GetValue(vx[0], x, y), GetValue(vy[0], x, y));
}

void lmFluid::SampleWind(float x, float y, float* solidAmount, lmVector2* velocity) const
{
    // GetSolidAmount and GetVelocity at once, from one look-up of the
    // corners: the same sums in the same order.
    const Corners c = CornersOf(x + float(width), y + float(height));
    const int i00 = c.x0 + width * c.y0, i10 = c.x1 + width * c.y0;
    const int i01 = c.x0 + width * c.y1, i11 = c.x1 + width * c.y1;
    const bool s00 = solid[size_t(i00)] != 0, s10 = solid[size_t(i10)] != 0;
    const bool s01 = solid[size_t(i01)] != 0, s11 = solid[size_t(i11)] != 0;
    *solidAmount = c.w00 * (s00 ? 1.0f : 0.0f) + c.w10 * (s10 ? 1.0f : 0.0f) + c.w01 * (s01 ? 1.0f : 0.0f) +
                   c.w11 * (s11 ? 1.0f : 0.0f);
    const float m00 = s00 ? 0.0f : c.w00;
    const float m10 = s10 ? 0.0f : c.w10;
    const float m01 = s01 ? 0.0f : c.w01;
    const float m11 = s11 ? 0.0f : c.w11;
    const float t = m00 + m10 + m01 + m11;
    // The solid amount is written before this return, so both outputs are set on either path.
    if (t < 0.00001f) {
        *velocity = lmVector2(0.0f, 0.0f);
        return;
    }
    const float* u = vx[0];
    const float* v = vy[0];
    velocity->x = (m00 * u[i00] + m10 * u[i10] + m01 * u[i01] + m11 * u[i11]) / t;
    velocity->y = (m00 * v[i00] + m10 * v[i10] + m01 * v[i01] + m11 * v[i11]) / t;
}

// Reads four points and writes four of each output. The unaligned loads and stores ask no special
// alignment of the caller's arrays.
void lmFluid::SampleWind4(const float* x, const float* y, float* solidAmount, float* velocityX,
                          float* velocityY) const
{
    // CornersOf on four lanes, where all four lie in its plain range; the
    // cells and their fields are looked up lane by lane, the sums and the
    // division done on the lanes in SampleWind's order.
    const __m128 px = _mm_add_ps(_mm_loadu_ps(x), _mm_set1_ps(float(width)));
    const __m128 py = _mm_add_ps(_mm_loadu_ps(y), _mm_set1_ps(float(height)));
    const __m128 low = _mm_set1_ps(-2.0e9f), high = _mm_set1_ps(2.0e9f);
    const __m128 plain = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(px, low), _mm_cmplt_ps(px, high)),
                                    _mm_and_ps(_mm_cmpgt_ps(py, low), _mm_cmplt_ps(py, high)));
    // 15 means that the four mask bits are set. A single lane out of range, or NaN, sends the
    // whole group through SampleWind, because the truncation below has no valid result for such
    // values.
    if (_mm_movemask_ps(plain) != 15) {
        for (int k = 0; k < 4; ++k) {
            lmVector2 v;
            SampleWind(x[k], y[k], &solidAmount[k], &v);
            velocityX[k] = v.x;
            velocityY[k] = v.y;
        }
        return;
    }
    // FloorToInt: the truncation, one less where it lies above.
    __m128i ix = _mm_cvttps_epi32(px), iy = _mm_cvttps_epi32(py);
    // A true comparison fills its lane with one bits, which as an integer is -1, so adding the
    // mask takes one off just where truncation went up.
    ix = _mm_add_epi32(ix, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(ix), px)));
    iy = _mm_add_epi32(iy, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(iy), py)));
    const __m128 tx = _mm_sub_ps(px, _mm_cvtepi32_ps(ix)), ty = _mm_sub_ps(py, _mm_cvtepi32_ps(iy));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 w00 = _mm_mul_ps(_mm_sub_ps(one, tx), _mm_sub_ps(one, ty));
    const __m128 w10 = _mm_mul_ps(tx, _mm_sub_ps(one, ty));
    const __m128 w01 = _mm_mul_ps(_mm_sub_ps(one, tx), ty);
    const __m128 w11 = _mm_mul_ps(tx, ty);
    alignas(16) int cx[4], cy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cx), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(cy), iy);
    alignas(16) float s[4][4], u[4][4], v[4][4];  // corner, lane
    const float* fu = vx[0];
    const float* fv = vy[0];
    // SSE2 has no gather load, so the indexes go through memory and the cells are fetched singly.
    // The arrays are laid out corner first, so that s[0] holds the first corner of the four lanes
    // and loads as one register.
    for (int k = 0; k < 4; ++k) {
        const int x0 = WrapCell(cx[k], width), y0 = WrapCell(cy[k], height);
        const int x1 = x0 + 1 == width ? 0 : x0 + 1, y1 = y0 + 1 == height ? 0 : y0 + 1;
        const int cells[4] = {x0 + width * y0, x1 + width * y0, x0 + width * y1, x1 + width * y1};
        for (int c = 0; c < 4; ++c) {
            s[c][k] = solid[size_t(cells[c])] ? 1.0f : 0.0f;
            u[c][k] = fu[cells[c]];
            v[c][k] = fv[cells[c]];
        }
    }
    // Corners come in the order of the cells array above. The additions stay grouped from left to
    // right because float sums depend on their order, and regrouping could make this differ from
    // SampleWind.
    const __m128 s00 = _mm_load_ps(s[0]), s10 = _mm_load_ps(s[1]), s01 = _mm_load_ps(s[2]), s11 = _mm_load_ps(s[3]);
    const __m128 amount = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, s00), _mm_mul_ps(w10, s10)), _mm_mul_ps(w01, s01)), _mm_mul_ps(w11, s11));
    _mm_storeu_ps(solidAmount, amount);
    // A solid corner's weight is 0 (s is 1 there, 0 elsewhere).
    const __m128 m00 = _mm_andnot_ps(_mm_cmpeq_ps(s00, one), w00), m10 = _mm_andnot_ps(_mm_cmpeq_ps(s10, one), w10);
    const __m128 m01 = _mm_andnot_ps(_mm_cmpeq_ps(s01, one), w01), m11 = _mm_andnot_ps(_mm_cmpeq_ps(s11, one), w11);
    const __m128 t = _mm_add_ps(_mm_add_ps(_mm_add_ps(m00, m10), m01), m11);
    // Serves both velocity components, as they share the open weights and t. The division runs on
    // the whole register, even where t is 0; the mask then clears those lanes, so no NaN or
    // infinity from it gets out.
    auto sample = [&](const float (*f)[4]) {
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m00, _mm_load_ps(f[0])),
                                                            _mm_mul_ps(m10, _mm_load_ps(f[1]))),
                                                 _mm_mul_ps(m01, _mm_load_ps(f[2]))),
                                      _mm_mul_ps(m11, _mm_load_ps(f[3])));
        // Where the open weight is too small the wind is 0.
        return _mm_andnot_ps(_mm_cmplt_ps(t, _mm_set1_ps(0.00001f)), _mm_div_ps(sum, t));
    };
    _mm_storeu_ps(velocityX, sample(u));
    _mm_storeu_ps(velocityY, sample(v));
}

float lmFluid::GetSolidAmount(float x, float y) const
{
    const Corners c = CornersOf(x + float(width), y + float(height));
    const float s00 = solid[size_t(c.x0 + width * c.y0)] ? 1.0f : 0.0f;
    const float s10 = solid[size_t(c.x1 + width * c.y0)] ? 1.0f : 0.0f;
    const float s01 = solid[size_t(c.x0 + width * c.y1)] ? 1.0f : 0.0f;
    const float s11 = solid[size_t(c.x1 + width * c.y1)] ? 1.0f : 0.0f;
    // The weights add up to about 1, so this runs from 0 in the open to 1 between four solid
    // corners. Halfway between a solid and an open column it is 0.5.
    return c.w00 * s00 + c.w10 * s10 + c.w01 * s01 + c.w11 * s11;
}

// Blends the four cells around the point toward target, each by its weight times the strength, so
// repeated calls settle at the target instead of piling up. With strength 1 at (3.25, 5.5) the
// first cell has wf 0.375: an old value of 2 and a target of 10 give 3.75 + 1.25 = 5.
void lmFluid::AddValue(float* field, float x, float y, float target, float strength)
{
    float f = strength;
    // The negated test also turns a NaN strength into 0, which leaves the cells as they are for a
    // finite target.
    if (!(f > 0.0f))
        f = 0.0f;
    if (f > 1.0f)
        f = 1.0f;
    const Corners c = CornersOf(x, y);
    const int cells[4] = {c.x0 + width * c.y0, c.x1 + width * c.y0, c.x0 + width * c.y1, c.x1 + width * c.y1};
    const float weights[4] = {c.w00, c.w10, c.w01, c.w11};
    // Solid cells are written as well; Update clears them before the step uses the fields.
    for (int i = 0; i < 4; ++i) {
        const float wf = weights[i] * f;
        field[cells[i]] = wf * target + (1.0f - wf) * field[cells[i]];
    }
}

void lmFluid::AddVelocity(float x, float y, const lmVector2& velocity, float strength)
{
    // Both edges are inside, and a NaN coordinate fails the test and returns. With the full
    // window, x equal to windowRight is one past the last column and wraps to column 0.
    if (!(float(windowLeft) <= x && x <= float(windowRight) && float(windowTop) <= y && y <= float(windowBottom)))
        return;
    AddValue(vx[0], x, y, velocity.x, strength);
    AddValue(vy[0], x, y, velocity.y, strength);
}

// ---- the step -------------------------------------------------------------------

void lmFluid::Update(float dt)
{
    // Solid cells are emptied in the scratch fields too, so wind or pressure from before a cell
    // was marked, or blown in by AddVelocity, does not enter the step. Some passes, such as the
    // curl in ConfineVorticity, read neighbours without testing for solid ones.
    const size_t cells = size_t(width) * size_t(height);
    for (size_t c = 0; c < cells; ++c) {
        if (!solid[c])
            continue;
        for (float* field : vx)
            field[c] = 0.0f;
        for (float* field : vy)
            field[c] = 0.0f;
        pressure[0][c] = 0.0f;
        pressure[1][c] = 0.0f;
    }
    // The passes read the time step from this member, so it is set before the first of them runs.
    step = dt;

    if (velocityDiffusion > 0.1f) {
        // Spreads the rate over several smaller passes, and the swap after each makes the newest
        // result field 0 again. With iterations at 0 the loop is skipped and no division takes
        // place.
        for (int i = 0; i < iterations; ++i) {
            Diffuse(vx[0], vx[1], velocityDiffusion / float(iterations));
            std::swap(vx[0], vx[1]);
            Diffuse(vy[0], vy[1], velocityDiffusion / float(iterations));
            std::swap(vy[0], vy[1]);
        }
    }
    if (pressureDiffusion > 0.1f) {
        for (int i = 0; i < iterations; ++i) {
            Diffuse(pressure[0], pressure[1], pressureDiffusion / float(iterations));
            std::swap(pressure[0], pressure[1]);
        }
    }
    if (vorticity > 0.00001f)
        ConfineVorticity(vorticity);
    if (pressureAcceleration > 0.00001f)
        AcceleratePressure(pressureAcceleration);
    if (frictionA > 0.00001f || frictionB > 0.00001f || frictionC > 0.00001f)
        ApplyFriction();

    // A float: a grid of 48 columns moves at 0.48 times the constants.
    const float s = float(width) / 100.0f;

    // All four passes move along the velocity current before them.
    const float velocityScale = s * velocityAdvection;
    // Field 0 is both the source and the carrying velocity, so this pass writes to field 1 and the
    // reverse pass goes from there to field 2. Field 0 has to stay intact until both are done;
    // only then do the swaps make field 2 current.
    ForwardAdvect(vx[0], vx[1], vy[0], vy[1], velocityScale, vx[0], vy[0]);
    ReverseAdvectSigned(vx[1], vx[2], vy[1], vy[2], velocityScale, vx[0], vy[0]);
    std::swap(vx[0], vx[2]);
    std::swap(vy[0], vy[2]);

    const float pressureScale = s * pressureAdvection;
    // Pressure travels on the new velocity. The reverse pass can write straight back to field 0,
    // since the old pressure is no longer needed, which leaves the result current without a swap.
    ForwardAdvect(pressure[0], pressure[1], nullptr, nullptr, pressureScale, vx[0], vy[0]);
    ReverseAdvect(pressure[1], pressure[0], pressureScale, vx[0], vy[0]);
}

// Moves each cell toward the mean of its neighbours, reading only source, so the two fields must
// be different. With own 1, neighbours adding up to 8 and k 0.1, the result is 1 + 0.1 * (8 - 4) =
// 1.4.
void lmFluid::Diffuse(const float* source, float* destination, float rate) const
{
    const float k = rate * step;
    for (int x = 0; x < width; ++x) {
        const int xp = x + 1 == width ? 0 : x + 1;
        const int xm = x == 0 ? width - 1 : x - 1;
        for (int y = 0; y < height; ++y) {
            const int yp = y + 1 == height ? 0 : y + 1;
            const int ym = y == 0 ? height - 1 : y - 1;
            const int c = x + width * y;
            const float own = source[c];
            // A solid neighbour gives back the cell's own value.
            auto value = [&](int n) { return solid[size_t(n)] ? own : source[n]; };
            const float sum = value(xp + width * y) + value(xm + width * y) + value(x + width * yp) +
                              value(x + width * ym);
            // At k = 0.25 the cell becomes exactly the mean of its neighbours, rounding aside; a
            // larger k overshoots it.
            destination[c] = own + k * (sum - 4.0f * own);
        }
    }
}

// Strengthens eddies already in the wind: it takes the curl, finds the direction in which its
// magnitude grows, and pushes at right angles to that. It overwrites fields 1 and 2 of vx, field 1
// of vy and field 1 of pressure, so none of these may hold anything still needed.
void lmFluid::ConfineVorticity(float strength)
{
    const size_t cells = size_t(width) * size_t(height);
    float* forceX = vx[1];
    float* forceY = vy[1];
    std::fill(forceX, forceX + cells, 0.0f);
    std::fill(forceY, forceY + cells, 0.0f);
    const float* u = vx[0];
    const float* v = vy[0];
    // The signed curl waits in the second velocity scratch field, its
    // magnitude in the pressure scratch field.
    float* curl = vx[2];
    float* magnitude = pressure[1];
    for (int x = 0; x < width; ++x) {
        const int l = columnLeft[size_t(x)], r = columnRight[size_t(x)];
        for (int y = 0; y < height; ++y) {
            const int up = width * rowUp[size_t(y)], down = width * rowDown[size_t(y)], row = width * y;
            // Half the difference across two cells on each axis. An x wind of 0 above and 2 below,
            // with level y wind, gives 0.5 * 2 = 1.
            const float w = 0.5f * (u[x + down] - u[x + up]) - 0.5f * (v[r + row] - v[l + row]);
            curl[x + row] = w;
            magnitude[x + row] = std::fabs(w);
        }
    }
    // Needs a loop of its own, since each gradient reads neighbours' magnitudes that the first
    // loop must have finished.
    for (int x = 0; x < width; ++x) {
        const int l = columnLeft[size_t(x)], r = columnRight[size_t(x)];
        for (int y = 0; y < height; ++y) {
            const int up = width * rowUp[size_t(y)], down = width * rowDown[size_t(y)], row = width * y;
            const float gy = 0.5f * (magnitude[x + down] - magnitude[x + up]);
            const float gx = 0.5f * (magnitude[r + row] - magnitude[l + row]);
            // The small addend keeps the division finite where the magnitude is flat; gx and gy
            // are 0 there and so is the force.
            const float n = std::sqrt(gx * gx + gy * gy) + 0.000001f;
            const float w = curl[x + row];
            // The unit gradient turned by a quarter and scaled by the signed curl. A gradient of
            // (3, 4) with w = 2 has n of about 5 and gives (-1.6, 1.2).
            forceX[x + row] = -(gy / n) * w;
            forceY[x + row] = (gx / n) * w;
        }
    }
    for (size_t c = 0; c < cells; ++c) {
        vx[0][c] = vx[0][c] + forceX[c] * strength * step;
        vy[0][c] = vy[0][c] + forceY[c] * strength * step;
    }
}

// Drives wind from high pressure to low. Each open cell looks only right and down, so a pair is
// handled from one side, and the push goes to both of its cells. Pressure 3 with 1 to its right
// and k = 0.1 gives both cells 0.2 more x velocity.
void lmFluid::AcceleratePressure(float strength)
{
    const size_t cells = size_t(width) * size_t(height);
    const float k = strength * step;
    // Pushes from several cells add up in field 1, so it starts as a full copy. That also carries
    // skipped cells through the swap at the end.
    std::memcpy(vx[1], vx[0], cells * sizeof(float));
    std::memcpy(vy[1], vy[0], cells * sizeof(float));
    const float* p = pressure[0];
    for (int x = 0; x < width; ++x) {
        const int xr = x + 1 == width ? 0 : x + 1;
        for (int y = 0; y < height; ++y) {
            const int c = x + width * y;
            if (solid[size_t(c)])
                continue;
            const int right = xr + width * y;
            const int down = x + width * (y + 1 == height ? 0 : y + 1);
            const float own = p[c];
            // A solid neighbour counts as having the cell's own pressure, so the difference is 0
            // and nothing pushes into the wall.
            const float pr = solid[size_t(right)] ? own : p[right];
            const float pd = solid[size_t(down)] ? own : p[down];
            const float h = (own - pr) * k;
            vx[1][c] = vx[1][c] + h;
            vx[1][right] = vx[1][right] + h;
            const float v = (own - pd) * k;
            vy[1][c] = vy[1][c] + v;
            vy[1][down] = vy[1][down] + v;
        }
    }
    std::swap(vx[0], vx[1]);
    std::swap(vy[0], vy[1]);
}

// Takes the new speed from the old length, then bends the direction away from solid neighbours,
// and joins the two at the end. A push therefore changes where the wind goes, not how fast.
void lmFluid::ApplyFriction()
{
    for (int x = 0; x < width; ++x) {
        const int l = columnLeft[size_t(x)], r = columnRight[size_t(x)];
        for (int y = 0; y < height; ++y) {
            const int c = x + width * y;
            const int up = width * rowUp[size_t(y)], down = width * rowDown[size_t(y)], row = width * y;
            lmVector2 v(vx[0][c], vy[0][c]);
            const float length = v.GetLength();
            // The loss is quadratic in the length, and the floor of 0 keeps strong friction from
            // reversing the wind. With A 0.1, B 0.2, C 0.5, a length of 2 and a step of 0.5, it is
            // (0.4 + 0.4 + 0.5) * 0.5 = 0.65, leaving 1.35.
            const float speed =
                std::max(0.0f, length - (frictionA * length * length + frictionB * length + frictionC) * step);
            // Neighbours are asked only for their solid marks, not their wind, so the cells can be
            // updated in place.
            const bool above = solid[size_t(x + up)], aboveLeft = solid[size_t(l + up)];
            const bool aboveRight = solid[size_t(r + up)], below = solid[size_t(x + down)];
            const bool belowLeft = solid[size_t(l + down)], belowRight = solid[size_t(r + down)];
            const bool left = solid[size_t(l + row)], right = solid[size_t(r + row)];
            // Pushed away from solid neighbours: per group the first
            // condition that holds.
            if (above)
                v.y = std::max(v.y, 0.01f);
            else if (aboveLeft)
                v.x = std::max(v.x, 0.01f);
            else if (aboveRight)
                v.x = std::min(v.x, -0.01f);
            // The groups run in order and a later one can undo an earlier: with solid cells above
            // and below, v.y is first raised to at least 0.01 and then set to -0.01.
            if (below)
                v.y = std::min(v.y, -0.01f);
            else if (belowLeft)
                v.x = std::max(v.x, 0.01f);
            else if (belowRight)
                v.x = std::min(v.x, -0.01f);
            // A diagonal counts only when the direct neighbour of its group is open. The above and
            // below groups answer it with a sideways push, this one and the next with a vertical
            // one.
            if (left)
                v.x = std::max(v.x, 0.01f);
            else if (aboveLeft)
                v.y = std::max(v.y, 0.01f);
            else if (belowLeft)
                v.y = std::min(v.y, -0.01f);
            if (right)
                v.x = std::min(v.x, -0.01f);
            else if (aboveRight)
                v.y = std::max(v.y, 0.01f);
            else if (belowRight)
                v.y = std::min(v.y, -0.01f);
            // lmVector2::Normalise, in place.
            const float pushed = std::sqrt(v.x * v.x + v.y * v.y);
            // A vector too short to normalise is kept as it is, so the cell comes out nearly
            // still.
            if (pushed > 1e-7f) {
                v.x /= pushed;
                v.y /= pushed;
            }
            vx[0][c] = v.x * speed;
            vy[0][c] = v.y * speed;
        }
    }
}

// Sends each moving cell's content along its velocity and shares it among the four cells around
// the landing point. Amounts are read from source, so what has just arrived in destination is not
// moved again. The second pair of fields is optional and reuses the same corners.
void lmFluid::ForwardAdvect(const float* source, float* destination, const float* source2, float* destination2,
                            float scale, const float* velX, const float* velY) const
{
    const size_t cells = size_t(width) * size_t(height);
    std::memcpy(destination, source, cells * sizeof(float));
    if (source2)
        std::memcpy(destination2, source2, cells * sizeof(float));
    // With next to no scale, the copies made above are the result. They come first because the
    // caller goes on from destination either way.
    if (scale < 0.0001f)
        return;
    const float k = scale * step;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const int c = x + width * y;
            if (!TakesPart(velX, velY, c))
                continue;
            const Corners cr = CornersOf(float(x) + velX[c] * k, float(y) + velY[c] * k);
            const int corner[4] = {cr.x0 + width * cr.y0, cr.x1 + width * cr.y0, cr.x0 + width * cr.y1,
                                   cr.x1 + width * cr.y1};
            const float weight[4] = {cr.w00, cr.w10, cr.w01, cr.w11};
            // Shares that would land on solid cells are lost.
            const bool open[4] = {!solid[size_t(corner[0])], !solid[size_t(corner[1])], !solid[size_t(corner[2])],
                                  !solid[size_t(corner[3])]};
            // The content is taken out whole and then handed round. A value of 10 landing a
            // quarter of a cell to the right returns 7.5 to its own cell and gives 2.5 to the
            // right neighbour.
            const float q = source[c];
            destination[c] = destination[c] - q;
            for (int i = 0; i < 4; ++i)
                if (open[i])
                    destination[corner[i]] = destination[corner[i]] + weight[i] * q;
            if (!source2)
                continue;
            const float q2 = source2[c];
            destination2[c] = destination2[c] - q2;
            for (int i = 0; i < 4; ++i)
                if (open[i])
                    destination2[corner[i]] = destination2[corner[i]] + weight[i] * q2;
        }
    }
}

// Looks backward along the velocity: each moving cell draws weighted shares from around the point
// it came from and takes them off those cells. Nothing limits how much is drawn from one cell,
// which suits velocities, as they may have either sign; ReverseAdvect adds that limit.
void lmFluid::ReverseAdvectSigned(const float* source, float* destination, const float* source2,
                                  float* destination2, float scale, const float* velX, const float* velY) const
{
    const size_t cells = size_t(width) * size_t(height);
    std::memcpy(destination, source, cells * sizeof(float));
    std::memcpy(destination2, source2, cells * sizeof(float));
    const float k = scale * step;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const int c = x + width * y;
            if (!TakesPart(velX, velY, c))
                continue;
            const Corners cr = CornersOf(float(x) - velX[c] * k, float(y) - velY[c] * k);
            const int corner[4] = {cr.x0 + width * cr.y0, cr.x1 + width * cr.y0, cr.x0 + width * cr.y1,
                                   cr.x1 + width * cr.y1};
            const float weight[4] = {cr.w00, cr.w10, cr.w01, cr.w11};
            const bool blocked[4] = {false, solid[size_t(corner[1])] != 0, solid[size_t(corner[2])] != 0,
                                     solid[size_t(corner[3])] != 0};
            // The first corner gives its value as it is; a solid one of the
            // others gives the first corner's instead.
            for (int field = 0; field < 2; ++field) {
                const float* from = field ? source2 : source;
                float* to = field ? destination2 : destination;
                const float first = from[corner[0]];
                float share[4];
                for (int i = 0; i < 4; ++i)
                    share[i] = weight[i] * (blocked[i] ? first : from[corner[i]]);
                // Where a corner is the cell itself, its share is added here and taken off again
                // below, so that part stays put.
                to[c] = to[c] + (share[0] + share[1] + share[2] + share[3]);
                for (int i = 0; i < 4; ++i)
                    to[corner[i]] = to[corner[i]] - share[i];
            }
        }
    }
}

// Draws backward like ReverseAdvectSigned but limits what a cell gives. It takes two passes
// because the total asked of a cell is known only after the others have asked. The tables are
// members, so calls on one grid must not overlap, and source and destination must differ.
void lmFluid::ReverseAdvect(const float* source, float* destination, float scale, const float* velX,
                            const float* velY)
{
    const size_t cells = size_t(width) * size_t(height);
    std::memcpy(destination, source, cells * sizeof(float));
    std::fill(weightSums.begin(), weightSums.end(), 0.0f);
    const float k = scale * step;
    // First pass: where each cell asks from, and how much each cell is asked
    // for in all.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const int c = x + width * y;
            if (solid[size_t(c)])
                continue;
            // Overwrites the entry left by an earlier call. Solid cells need no mark, since the
            // second pass tests for them before reading the entry.
            if (!TakesPart(velX, velY, c)) {
                advectionSources[size_t(c) * 2] = -1;
                continue;
            }
            const Corners cr = CornersOf(float(x) - velX[c] * k, float(y) - velY[c] * k);
            // The first corner is enough to store, as the second pass works out the other three by
            // wrapping.
            advectionSources[size_t(c) * 2] = cr.x0;
            advectionSources[size_t(c) * 2 + 1] = cr.y0;
            float* w = &advectionWeights[size_t(c) * 4];
            w[0] = cr.w00;
            w[1] = cr.w10;
            w[2] = cr.w01;
            w[3] = cr.w11;
            weightSums[size_t(cr.x0 + width * cr.y0)] += cr.w00;
            weightSums[size_t(cr.x1 + width * cr.y0)] += cr.w10;
            weightSums[size_t(cr.x0 + width * cr.y1)] += cr.w01;
            weightSums[size_t(cr.x1 + width * cr.y1)] += cr.w11;
        }
    }
    // Second pass, in index order: a cell asked for more than its content
    // gives each asker a proportional part.
    for (size_t c = 0; c < cells; ++c) {
        if (solid[c] || advectionSources[c * 2] < 0)
            continue;
        const int x0 = advectionSources[c * 2];
        const int y0 = advectionSources[c * 2 + 1];
        const int x1 = x0 + 1 == width ? 0 : x0 + 1;
        const int y1 = y0 + 1 == height ? 0 : y0 + 1;
        const int corner[4] = {x0 + width * y0, x1 + width * y0, x0 + width * y1, x1 + width * y1};
        const float* w = &advectionWeights[c * 4];
        const float firstSum = weightSums[size_t(corner[0])];
        const float firstValue = source[corner[0]];
        float share[4];
        for (int i = 0; i < 4; ++i) {
            // A solid corner other than the first borrows the first corner's value and sum. The
            // share is still taken off the solid cell, which the next Update clears.
            const bool standIn = i > 0 && solid[size_t(corner[i])];
            // A cell asked for less than its whole content gives the plain weights. With content 8
            // and requests of 0.5, 0.75 and 0.75 the sum is 2, and the shares are 2, 3 and 3, just
            // using it up.
            const float divisor = std::max(1.0f, standIn ? firstSum : weightSums[size_t(corner[i])]);
            const float value = standIn ? firstValue : source[corner[i]];
            share[i] = w[i] / divisor * value;
        }
        destination[c] = destination[c] + (share[0] + share[1] + share[2] + share[3]);
        for (int i = 0; i < 4; ++i)
            destination[corner[i]] = destination[corner[i]] - share[i];
    }
}
