#pragma once
// The wind of a level: a small fluid simulation on a wrapping grid of
// tile-sized cells with a velocity field, a pressure field and solid cells.
// Scripts blow into it and step it; the particle engine samples it. Cell
// (x, y) is element x + W * y of every array; every coordinate wraps. Script
// type "lm_fluid", reference counted.
//
// The nine constants start from built-in defaults and the shared file
// "content/data/wind_data", which the process reads once: every grid made
// after that takes the constants read then; "load" reads the file again and
// "save" writes it, and both refresh what later grids take.
#include "core/lmRefCounted.h"
#include "core/lmVector2.h"

#include <cstdint>
#include <vector>

class lmBinaryObject;
class lmCheckpoint;
class lmForkState;

class lmFluid : public lmRefCounted {
public:
    static constexpr unsigned s_windHeaderSize = 12;
    static constexpr uint16_t kWindVersion = 2;
    static constexpr uint32_t kWindFileSize = 48;
    static constexpr const char* kWindFile = "content/data/wind_data";
    // Grids larger than this on either side are cut to it (a save state
    // names the size).
    static constexpr uint32_t kMaxSide = 1024;
    // A save state may name grids of at most this many cells a side (the
    // engine makes its scenes' grids 48 x 32), and pays this much for each
    // cell of one: eight floats of fields, the solid flag and the
    // advection's sources, weights and sums.
    static constexpr uint32_t kMaxStateSide = 64;
    static constexpr uint64_t kBytesPerCell = 8 * 4 + 1 + 2 * 4 + 4 * 4 + 4;

    lmFluid(uint32_t width, uint32_t height);
    // A grid with no fields, which a save state's record sizes.
    explicit lmFluid(lmCheckpoint& checkpoint);
    ~lmFluid() override;
    lmFluid(const lmFluid&) = delete;
    lmFluid& operator=(const lmFluid&) = delete;

    // Default constants, then those of the wind file; size, window and
    // cleared fields. A side of 0 becomes 1.
    void Init(uint32_t width, uint32_t height);

    // The record is the size only: a loaded grid starts calm, with the
    // constants of the wind file, and the scene marks its solid cells again.
    // A size outside 1 to kMaxStateSide cells on either side is refused.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks: a grid of the same size, calm, with the constants every new
    // grid takes (those the process read of the wind file).
    lmFluid* Tidemod_Fork(lmForkState& state, lmFluid* target);

    void SetSolid(int x, int y, bool solid);
    bool IsSolid(int x, int y) const { return solid[Index(x, y)] != 0; }
    // The active window in cells, inclusive: top row, left column, bottom
    // row, right column.
    void SetWindow(int top, int left, int bottom, int right)
    {
        windowTop = top;
        windowLeft = left;
        windowBottom = bottom;
        windowRight = right;
    }
    int GetWindowTop() const { return windowTop; }
    int GetWindowLeft() const { return windowLeft; }
    int GetWindowBottom() const { return windowBottom; }
    int GetWindowRight() const { return windowRight; }

    void Update(float dt);
    void AddVelocity(float x, float y, const lmVector2& velocity, float strength);
    // Sampling at a point in cells (x + fraction): the wind, how solid the
    // neighbourhood is, and a bilinear sample that leaves solid corners out.
    lmVector2 GetVelocity(float x, float y) const;
    float GetSolidAmount(float x, float y) const;
    float GetValue(const float* field, float x, float y) const;
    // GetSolidAmount and GetVelocity of one point together.
    void SampleWind(float x, float y, float* solidAmount, lmVector2* velocity) const;
    // SampleWind of four points at once (x[k], y[k] into solidAmount[k],
    // velocityX[k] and velocityY[k]), the same bits.
    void SampleWind4(const float* x, const float* y, float* solidAmount, float* velocityX, float* velocityY) const;
    void AddValue(float* field, float x, float y, float target, float strength);

    // The current fields.
    float* GetVelocityX() { return vx[0]; }
    float* GetVelocityY() { return vy[0]; }
    float* GetPressure() { return pressure[0]; }
    const float* GetVelocityX() const { return vx[0]; }
    const float* GetVelocityY() const { return vy[0]; }
    const float* GetPressure() const { return pressure[0]; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    float GetStep() const { return step; }

    // ---- constants and their file --------------------------------------------
    void LoadConstants();
    void SaveConstants();
    void SaveConstantsBinary(lmBinaryObject* stream, uint32_t total);
    // Reads a file image into the constants; false (one debug line) when it
    // is refused, the constants then as they were.
    bool ReadConstantsImage(const unsigned char* bytes, size_t size);

    float GetVelocityDiffusion() const { return velocityDiffusion; }
    float GetPressureDiffusion() const { return pressureDiffusion; }
    float GetVelocityFrictionA() const { return frictionA; }
    float GetVelocityFrictionB() const { return frictionB; }
    float GetVelocityFrictionC() const { return frictionC; }
    float GetVorticity() const { return vorticity; }
    float GetPressureAccelleration() const { return pressureAcceleration; }
    float GetVelocityAdvection() const { return velocityAdvection; }
    float GetPressureAdvection() const { return pressureAdvection; }
    void SetVelocityDiffusion(float v) { velocityDiffusion = v; }
    void SetPressureDiffusion(float v) { pressureDiffusion = v; }
    void SetVelocityFrictionA(float v) { frictionA = v; }
    void SetVelocityFrictionB(float v) { frictionB = v; }
    void SetVelocityFrictionC(float v) { frictionC = v; }
    void SetVorticity(float v) { vorticity = v; }
    void SetPressureAccelleration(float v) { pressureAcceleration = v; }
    void SetVelocityAdvection(float v) { velocityAdvection = v; }
    void SetPressureAdvection(float v) { pressureAdvection = v; }

    // Forgets what the process read of the wind file, so the next grid reads
    // it again (tests change the file between grids).
    static void ForgetCachedConstants();

private:
    // The corner cell and the four bilinear weights of a point in cells.
    struct Corners {
        int x0, y0, x1, y1;
        float w00, w10, w01, w11;
    };
    Corners CornersOf(float px, float py) const;
    int Index(int x, int y) const { return WrapX(x) + width * WrapY(y); }
    int WrapX(int x) const { int m = x % width; return m < 0 ? m + width : m; }
    int WrapY(int y) const { int m = y % height; return m < 0 ? m + height : m; }
    bool TakesPart(const float* velX, const float* velY, int c) const;

    void SetDefaultConstants();
    // The constants of the wind file as the process last read or wrote it,
    // reading it first when nothing has.
    void LoadCachedConstants();
    void ApplyConstantsFrom(const float values[9]);
    void CopyConstantsTo(float values[9]) const;

    void Diffuse(const float* source, float* destination, float rate) const;
    void ConfineVorticity(float strength);
    void AcceleratePressure(float strength);
    void ApplyFriction();
    // Each advects one field, or two along the same velocity (the corners
    // of a cell's displaced point are found once for both).
    void ForwardAdvect(const float* source, float* destination, const float* source2, float* destination2,
                       float scale, const float* velX, const float* velY) const;
    void ReverseAdvectSigned(const float* source, float* destination, const float* source2, float* destination2,
                             float scale, const float* velX, const float* velY) const;
    void ReverseAdvect(const float* source, float* destination, float scale, const float* velX,
                       const float* velY);

    int width = 0;
    int height = 0;
    float step = 0.0f;
    int windowTop = 0;
    int windowLeft = 0;
    int windowBottom = 0;
    int windowRight = 0;
    // Current field first, then the scratch fields; swapped by pointer.
    float* vx[3] = {};
    float* vy[3] = {};
    float* pressure[2] = {};
    std::vector<float> storage;
    std::vector<uint8_t> solid;
    std::vector<int32_t> advectionSources;  // corner x, y per cell; x -1: no source
    std::vector<float> advectionWeights;    // four per cell
    std::vector<float> weightSums;
    // The wrapped neighbours of each column and row.
    std::vector<int> columnLeft, columnRight, rowUp, rowDown;

    float velocityDiffusion = 0.0f;
    int32_t iterations = 1;
    float pressureDiffusion = 0.0f;
    float frictionA = 0.001f;
    float frictionB = 0.01f;
    float frictionC = 0.01f;
    float vorticity = 0.4f;
    float pressureAcceleration = 2.0f;
    float velocityAdvection = 50.0f;
    float pressureAdvection = 50.0f;
};
