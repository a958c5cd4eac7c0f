#pragma once
// The renderer's GL programs, read from one text file of GLSL sources each
// followed by "__BREAK__" (vertex and fragment source in turn), and the map
// from technique names to programs.
#include "core/lmVector4.h"

#include <map>
#include <string>
#include <vector>

class lmTexture;

class lmRenderShader {
public:
    static const unsigned kMaxPrograms = 8;
    static const char* const kDefaultPath;

    lmRenderShader() = default;
    ~lmRenderShader();
    lmRenderShader(const lmRenderShader&) = delete;
    lmRenderShader& operator=(const lmRenderShader&) = delete;

    // The sources of a shader file: cut at each separator, an empty source or
    // a missing final separator ends the list, at most 16.
    static std::vector<std::string> SplitSources(const std::string& text);

    // Releases the previous programs, compiles and links the new ones and
    // fills the technique map. Returns the number of programs that linked.
    unsigned LoadShaders_GL(const std::string& path = kDefaultPath);
    // Deletes every shader and program object.
    void Release_GL();

    void SetTechnique(const std::string& name);
    void SetTexture(const std::string& uniform, lmTexture* texture);
    void SetVector4(const std::string& uniform, const lmVector4* v);
    void SetInt(const std::string& uniform, int value);

    // The batch drawing's uses of the above, without a name lookup per call:
    // the program of a technique found once, the three uniforms of every
    // program located at link time and set only when their value changes.
    enum Uniform { kDiffuseTex, kFogColour, kTextureDimensionsInv, kUniformCount };
    unsigned FindProgram(const std::string& technique) const;
    void UseProgram(unsigned program);
    void SetUniform(Uniform uniform, const lmVector4& v);
    void SetUniform(Uniform uniform, int value);
    // GL's current program may have been changed behind this object's back.
    void ForgetCurrentProgram() { currentKnown = false; }

    unsigned GetProgramCount() const { return programCount; }
    // The program after the techniques' ones: Main without fog, which the
    // renderer uses for Main, MainNoFilter and PlainQuad batches whose fog
    // strength is 0 (the same pixels); 0 when the file has none that linked.
    static constexpr unsigned kFoglessMain = 7;
    unsigned GetFoglessMainProgram() const { return foglessLinked ? programs[kFoglessMain] : 0; }
    unsigned GetProgram(unsigned i) const { return i < kMaxPrograms ? programs[i] : 0; }
    unsigned GetCurrentProgram() const { return currentProgram; }
    const std::map<std::string, unsigned>& GetTechniques() const { return techniques; }

    static void PrintShaderInfoLog(unsigned shader);
    static void PrintProgramInfoLog(unsigned program);

private:
    unsigned vertexShaders[kMaxPrograms] = {};
    unsigned fragmentShaders[kMaxPrograms] = {};
    unsigned programs[kMaxPrograms] = {};
    unsigned currentProgram = 0;
    bool currentKnown = false;
    unsigned programCount = 0;
    bool foglessLinked = false;
    std::map<std::string, unsigned> techniques;
    // Per program slot: uniform locations (-1 = none) and the last values set.
    struct Uniforms {
        int location[kUniformCount] = {-1, -1, -1};
        lmVector4 value[kUniformCount];
        bool known[kUniformCount] = {};
    };
    Uniforms uniforms[kMaxPrograms];
    Uniforms* Current();
};
