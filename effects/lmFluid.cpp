// The wind grid's fields and its step: diffusion, vorticity confinement,
// pressure acceleration, friction and advection, each over the wrapping
// grid in a fixed order of cells, so the float sums come out the same on
// every run.
#include "effects/lmFluid.h"

#include "core/HackCout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// floor(f) reduced into 0 .. n - 1; f is a whole number.
int WrapFloor(float f, int n)
{
    if (f > -2.0e9f && f < 2.0e9f) {
        const int m = int(int64_t(f) % n);
        return m < 0 ? m + n : m;
    }
    double m = std::fmod(double(f), double(n));
    if (m < 0.0)
        m += double(n);
    const int r = int(m);
    return r >= n ? 0 : r;
}

} // namespace

lmFluid::lmFluid(uint32_t w, uint32_t h)
{
    Init(w, h);
}

lmFluid::~lmFluid() = default;

void lmFluid::Init(uint32_t w, uint32_t h)
{
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
        lmDbg << "Wind grid of " << w << " x " << h << " cells refused: each side takes 1 to " << kMaxSide
              << " cells\n";
        w = std::min(std::max(w, 1u), kMaxSide);
        h = std::min(std::max(h, 1u), kMaxSide);
    }
    SetDefaultConstants();
    LoadCachedConstants();
    width = int(w);
    height = int(h);
    windowTop = 0;
    windowLeft = 0;
    windowBottom = height;
    windowRight = width;
    step = 0.0f;

    const size_t cells = size_t(width) * size_t(height);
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
    std::fill(pressure[0], pressure[0] + cells, 1.0f);
    solid.assign(cells, 0);
    advectionSources.assign(cells * 2, -1);
    advectionWeights.assign(cells * 4, 0.0f);
    weightSums.assign(cells, 0.0f);
}

void lmFluid::SetSolid(int x, int y, bool s)
{
    solid[size_t(Index(x, y))] = s ? 1 : 0;
}

lmFluid::Corners lmFluid::CornersOf(float px, float py) const
{
    // A point that is not a number or infinite samples the cell at 0.
    if (!std::isfinite(px))
        px = 0.0f;
    if (!std::isfinite(py))
        py = 0.0f;
    const float fx = std::floor(px);
    const float fy = std::floor(py);
    const float tx = px - fx;
    const float ty = py - fy;
    Corners c;
    c.x0 = WrapFloor(fx, width);
    c.y0 = WrapFloor(fy, height);
    c.x1 = c.x0 + 1 == width ? 0 : c.x0 + 1;
    c.y1 = c.y0 + 1 == height ? 0 : c.y0 + 1;
    c.w00 = (1.0f - tx) * (1.0f - ty);
    c.w10 = tx * (1.0f - ty);
    c.w01 = (1.0f - tx) * ty;
    c.w11 = tx * ty;
    return c;
}

bool lmFluid::TakesPart(const float* velX, const float* velY, int c) const
{
    return !solid[size_t(c)] && (std::fabs(velX[c]) > 0.00001f || std::fabs(velY[c]) > 0.00001f);
}

// ---- sampling and blowing --------------------------------------------------------

float lmFluid::GetValue(const float* field, float x, float y) const
{
    const Corners c = CornersOf(x + float(width), y + float(height));
    const int i00 = c.x0 + width * c.y0, i10 = c.x1 + width * c.y0;
    const int i01 = c.x0 + width * c.y1, i11 = c.x1 + width * c.y1;
    const float m00 = solid[size_t(i00)] ? 0.0f : c.w00;
    const float m10 = solid[size_t(i10)] ? 0.0f : c.w10;
    const float m01 = solid[size_t(i01)] ? 0.0f : c.w01;
    const float m11 = solid[size_t(i11)] ? 0.0f : c.w11;
    const float t = m00 + m10 + m01 + m11;
    if (t < 0.00001f)
        return 0.0f;
    return (m00 * field[i00] + m10 * field[i10] + m01 * field[i01] + m11 * field[i11]) / t;
}

lmVector2 lmFluid::GetVelocity(float x, float y) const
{
    return lmVector2(GetValue(vx[0], x, y), GetValue(vy[0], x, y));
}

float lmFluid::GetSolidAmount(float x, float y) const
{
    const Corners c = CornersOf(x + float(width), y + float(height));
    const float s00 = solid[size_t(c.x0 + width * c.y0)] ? 1.0f : 0.0f;
    const float s10 = solid[size_t(c.x1 + width * c.y0)] ? 1.0f : 0.0f;
    const float s01 = solid[size_t(c.x0 + width * c.y1)] ? 1.0f : 0.0f;
    const float s11 = solid[size_t(c.x1 + width * c.y1)] ? 1.0f : 0.0f;
    return c.w00 * s00 + c.w10 * s10 + c.w01 * s01 + c.w11 * s11;
}

void lmFluid::AddValue(float* field, float x, float y, float target, float strength)
{
    float f = strength;
    if (!(f > 0.0f))
        f = 0.0f;
    if (f > 1.0f)
        f = 1.0f;
    const Corners c = CornersOf(x, y);
    const int cells[4] = {c.x0 + width * c.y0, c.x1 + width * c.y0, c.x0 + width * c.y1, c.x1 + width * c.y1};
    const float weights[4] = {c.w00, c.w10, c.w01, c.w11};
    for (int i = 0; i < 4; ++i) {
        const float wf = weights[i] * f;
        field[cells[i]] = wf * target + (1.0f - wf) * field[cells[i]];
    }
}

void lmFluid::AddVelocity(float x, float y, const lmVector2& velocity, float strength)
{
    if (!(float(windowLeft) <= x && x <= float(windowRight) && float(windowTop) <= y && y <= float(windowBottom)))
        return;
    AddValue(vx[0], x, y, velocity.x, strength);
    AddValue(vy[0], x, y, velocity.y, strength);
}

// ---- the step -------------------------------------------------------------------

void lmFluid::Update(float dt)
{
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
    step = dt;

    if (velocityDiffusion > 0.1f) {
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
    ForwardAdvect(vx[0], vx[1], velocityScale, vx[0], vy[0]);
    ForwardAdvect(vy[0], vy[1], velocityScale, vx[0], vy[0]);
    ReverseAdvectSigned(vx[1], vx[2], velocityScale, vx[0], vy[0]);
    ReverseAdvectSigned(vy[1], vy[2], velocityScale, vx[0], vy[0]);
    std::swap(vx[0], vx[2]);
    std::swap(vy[0], vy[2]);

    const float pressureScale = s * pressureAdvection;
    ForwardAdvect(pressure[0], pressure[1], pressureScale, vx[0], vy[0]);
    ReverseAdvect(pressure[1], pressure[0], pressureScale, vx[0], vy[0]);
}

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
            destination[c] = own + k * (sum - 4.0f * own);
        }
    }
}

void lmFluid::ConfineVorticity(float strength)
{
    const size_t cells = size_t(width) * size_t(height);
    float* forceX = vx[1];
    float* forceY = vy[1];
    std::fill(forceX, forceX + cells, 0.0f);
    std::fill(forceY, forceY + cells, 0.0f);
    const float* u = vx[0];
    const float* v = vy[0];
    auto curl = [&](int x, int y) {
        return 0.5f * (u[Index(x, y + 1)] - u[Index(x, y - 1)]) - 0.5f * (v[Index(x + 1, y)] - v[Index(x - 1, y)]);
    };
    // The magnitudes live in the pressure scratch field for the moment.
    float* magnitude = pressure[1];
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            magnitude[x + width * y] = std::fabs(curl(x, y));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const float gy = 0.5f * (magnitude[Index(x, y + 1)] - magnitude[Index(x, y - 1)]);
            const float gx = 0.5f * (magnitude[Index(x + 1, y)] - magnitude[Index(x - 1, y)]);
            const float n = std::sqrt(gx * gx + gy * gy) + 0.000001f;
            const float w = curl(x, y);
            forceX[x + width * y] = -(gy / n) * w;
            forceY[x + width * y] = (gx / n) * w;
        }
    }
    for (size_t c = 0; c < cells; ++c) {
        vx[0][c] = vx[0][c] + forceX[c] * strength * step;
        vy[0][c] = vy[0][c] + forceY[c] * strength * step;
    }
}

void lmFluid::AcceleratePressure(float strength)
{
    const size_t cells = size_t(width) * size_t(height);
    const float k = strength * step;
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

void lmFluid::ApplyFriction()
{
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const int c = x + width * y;
            lmVector2 v(vx[0][c], vy[0][c]);
            const float length = v.GetLength();
            const float speed =
                std::max(0.0f, length - (frictionA * length * length + frictionB * length + frictionC) * step);
            // Pushed away from solid neighbours: per group the first
            // condition that holds.
            auto at = [&](int dx, int dy) { return solid[size_t(Index(x + dx, y + dy))] != 0; };
            if (at(0, -1))
                v.y = std::max(v.y, 0.01f);
            else if (at(-1, -1))
                v.x = std::max(v.x, 0.01f);
            else if (at(1, -1))
                v.x = std::min(v.x, -0.01f);
            if (at(0, 1))
                v.y = std::min(v.y, -0.01f);
            else if (at(-1, 1))
                v.x = std::max(v.x, 0.01f);
            else if (at(1, 1))
                v.x = std::min(v.x, -0.01f);
            if (at(-1, 0))
                v.x = std::max(v.x, 0.01f);
            else if (at(-1, -1))
                v.y = std::max(v.y, 0.01f);
            else if (at(-1, 1))
                v.y = std::min(v.y, -0.01f);
            if (at(1, 0))
                v.x = std::min(v.x, -0.01f);
            else if (at(1, -1))
                v.y = std::max(v.y, 0.01f);
            else if (at(1, 1))
                v.y = std::min(v.y, -0.01f);
            v.Normalise();
            vx[0][c] = v.x * speed;
            vy[0][c] = v.y * speed;
        }
    }
}

void lmFluid::ForwardAdvect(const float* source, float* destination, float scale, const float* velX,
                            const float* velY) const
{
    const size_t cells = size_t(width) * size_t(height);
    std::memcpy(destination, source, cells * sizeof(float));
    if (scale < 0.0001f)
        return;
    const float k = scale * step;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const int c = x + width * y;
            if (!TakesPart(velX, velY, c))
                continue;
            const float q = source[c];
            const Corners cr = CornersOf(float(x) + velX[c] * k, float(y) + velY[c] * k);
            destination[c] = destination[c] - q;
            const int corner[4] = {cr.x0 + width * cr.y0, cr.x1 + width * cr.y0, cr.x0 + width * cr.y1,
                                   cr.x1 + width * cr.y1};
            const float weight[4] = {cr.w00, cr.w10, cr.w01, cr.w11};
            // Shares that would land on solid cells are lost.
            for (int i = 0; i < 4; ++i)
                if (!solid[size_t(corner[i])])
                    destination[corner[i]] = destination[corner[i]] + weight[i] * q;
        }
    }
}

void lmFluid::ReverseAdvectSigned(const float* source, float* destination, float scale, const float* velX,
                                  const float* velY) const
{
    const size_t cells = size_t(width) * size_t(height);
    std::memcpy(destination, source, cells * sizeof(float));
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
            // The first corner gives its value as it is; a solid one of the
            // others gives the first corner's instead.
            const float first = source[corner[0]];
            float share[4];
            for (int i = 0; i < 4; ++i) {
                const float value = i > 0 && solid[size_t(corner[i])] ? first : source[corner[i]];
                share[i] = weight[i] * value;
            }
            destination[c] = destination[c] + (share[0] + share[1] + share[2] + share[3]);
            for (int i = 0; i < 4; ++i)
                destination[corner[i]] = destination[corner[i]] - share[i];
        }
    }
}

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
            if (!TakesPart(velX, velY, c)) {
                advectionSources[size_t(c) * 2] = -1;
                continue;
            }
            const Corners cr = CornersOf(float(x) - velX[c] * k, float(y) - velY[c] * k);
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
            const bool standIn = i > 0 && solid[size_t(corner[i])];
            const float divisor = std::max(1.0f, standIn ? firstSum : weightSums[size_t(corner[i])]);
            const float value = standIn ? firstValue : source[corner[i]];
            share[i] = w[i] / divisor * value;
        }
        destination[c] = destination[c] + (share[0] + share[1] + share[2] + share[3]);
        for (int i = 0; i < 4; ++i)
            destination[corner[i]] = destination[corner[i]] - share[i];
    }
}
