/*
 * Turns one text file of GLSL into linked GL programs, then selects among them and sets their
 * uniforms. Loading cuts the text into sources, compiles them in pairs and stores pair i in slot
 * i, the index the technique map refers to. currentProgram and currentKnown record what is bound,
 * and the uniform setters act on that program, so one must be selected first. SetUniform skips
 * values already set, while the setters taking a name go straight to GL and invalidate that cache.
 * Everything but the splitting and the lookups needs a current GL context.
 */
#include "graphics/lmRenderShader.h"

#include "core/HackCout.h"
#include "graphics/lmTexture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>

const char* const lmRenderShader::kDefaultPath = "content/shaders/glshader";

namespace {
const char kSeparator[] = "__BREAK__";
// The length of the separator without its terminating zero; the two must change together.
const size_t kSeparatorLength = 9;

// Compiles one shader; a failure prints the log and a line naming it.
unsigned Compile(GLenum type, const std::string& source, unsigned index)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    const GLint length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    lmRenderShader::PrintShaderInfoLog(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
        lmDbg << "Shader source " << index << " failed to compile\n";
    // A failed shader is returned too: linking with it fails, and its name is kept so that
    // Release_GL can delete it.
    return shader;
}
}

lmRenderShader::~lmRenderShader()
{
    if (lmTexture::HaveGL())
        Release_GL();
}

std::vector<std::string> lmRenderShader::SplitSources(const std::string& text)
{
    std::vector<std::string> sources;
    size_t position = 0;
    while (sources.size() < 2 * kMaxPrograms) {
        const size_t found = text.find(kSeparator, position);
        // With "A__BREAK__B__BREAK__C" the cuts fall at 1 and 11, giving A and B; C has no
        // separator after it and is dropped.
        if (found == std::string::npos || found == position)
            break;
        sources.push_back(text.substr(position, found - position));
        position = found + kSeparatorLength;
    }
    return sources;
}

void lmRenderShader::Release_GL()
{
    for (unsigned i = 0; i < kMaxPrograms; ++i) {
        if (programs[i])
            glDeleteProgram(programs[i]);
        if (vertexShaders[i])
            glDeleteShader(vertexShaders[i]);
        if (fragmentShaders[i])
            glDeleteShader(fragmentShaders[i]);
        // Zeroed names make a second release harmless, and fresh Uniforms put the locations back
        // to -1.
        programs[i] = vertexShaders[i] = fragmentShaders[i] = 0;
        uniforms[i] = Uniforms();
    }
    programCount = 0;
    foglessLinked = false;
    currentProgram = 0;
    // The next UseProgram must bind even if GL hands out the same program name again.
    currentKnown = false;
}

unsigned lmRenderShader::LoadShaders_GL(const std::string& path)
{
    Release_GL();
    // The numbers are slots, so they follow the order of the source pairs in the file; three names
    // share slot 0.
    techniques = {{"Main", 0},    {"MainNoFilter", 0}, {"PlainQuad", 0},   {"MainTrail", 1}, {"DitheredGradient", 2},
                  {"Diffuse", 3}, {"FlatColour", 4},   {"BlurX", 5},       {"Glass", 6}};
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Without programs every frame would be black: say why.
        lmDbg << "Shader file \"" << path << "\" could not be opened: nothing will be drawn\n";
        return 0;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const std::vector<std::string> sources = SplitSources(text.str());
    unsigned linked = 0;
    // A vertex source without a partner is ignored: 5 sources make 2 programs.
    for (unsigned i = 0; i < sources.size() / 2; ++i) {
        vertexShaders[i] = Compile(GL_VERTEX_SHADER, sources[2 * i], 2 * i);
        fragmentShaders[i] = Compile(GL_FRAGMENT_SHADER, sources[2 * i + 1], 2 * i + 1);
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertexShaders[i]);
        glAttachShader(program, fragmentShaders[i]);
        // Attribute locations take effect only at linking, so they are bound before it; every
        // program then accepts the same vertex layout.
        glBindAttribLocation(program, 0, "inPosition");
        glBindAttribLocation(program, 1, "inUv");
        glBindAttribLocation(program, 2, "inColour");
        glLinkProgram(program);
        PrintProgramInfoLog(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok == GL_TRUE) {
            ++linked;
            foglessLinked = foglessLinked || i == kFoglessMain;
        } else
            lmDbg << "Shader program " << i << " failed to link\n";
        programs[i] = program;
        // Counts filled slots, failed links included, unlike the returned number.
        programCount = i + 1;
        // In the order of the Uniform enum, which indexes the locations.
        static const char* const names[kUniformCount] = {"diffuseTex", "fogColour", "textureDimensionsInv"};
        for (int u = 0; u < kUniformCount; ++u)
            uniforms[i].location[u] = ok == GL_TRUE ? glGetUniformLocation(program, names[u]) : -1;
    }
    return linked;
}

void lmRenderShader::SetTechnique(const std::string& name)
{
    // Binds without comparing, so it also works when GL's current program is unknown.
    currentProgram = FindProgram(name);
    currentKnown = true;
    glUseProgram(currentProgram);
}

unsigned lmRenderShader::FindProgram(const std::string& technique) const
{
    auto it = techniques.find(technique);
    // An unknown technique falls back to slot 0, the program of Main.
    const unsigned index = it == techniques.end() ? 0 : it->second;
    return index < kMaxPrograms ? programs[index] : 0;
}

void lmRenderShader::UseProgram(unsigned program)
{
    if (currentKnown && program == currentProgram)
        return;
    currentProgram = program;
    currentKnown = true;
    glUseProgram(program);
}

lmRenderShader::Uniforms* lmRenderShader::Current()
{
    // Empty slots hold 0 as well, so without this test program 0 would match one of them.
    if (!currentProgram)
        return nullptr;
    for (unsigned i = 0; i < kMaxPrograms; ++i)
        if (programs[i] == currentProgram)
            return &uniforms[i];
    return nullptr;
}

void lmRenderShader::SetUniform(Uniform uniform, const lmVector4& v)
{
    Uniforms* u = Current();
    if (!u || u->location[uniform] < 0)
        return;
    // GL keeps uniform values per program, so each slot's cache stays valid while other programs
    // are in use.
    lmVector4& last = u->value[uniform];
    if (u->known[uniform] && last.x == v.x && last.y == v.y && last.z == v.z && last.w == v.w)
        return;
    last = v;
    u->known[uniform] = true;
    glUniform4f(u->location[uniform], v.x, v.y, v.z, v.w);
}

void lmRenderShader::SetUniform(Uniform uniform, int value)
{
    Uniforms* u = Current();
    if (!u || u->location[uniform] < 0)
        return;
    // Integers share the x field with the vector overload, so a uniform should keep to one of the
    // two.
    const float f = float(value);
    if (u->known[uniform] && u->value[uniform].x == f)
        return;
    u->value[uniform].x = f;
    u->known[uniform] = true;
    glUniform1i(u->location[uniform], value);
}

void lmRenderShader::SetTexture(const std::string& uniform, lmTexture* texture)
{
    // The sampler is given unit 0 below, so the texture must be bound on that unit; a null texture
    // unbinds it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture ? texture->GetGLTexture() : 0);
    SetInt(uniform, 0);
}

void lmRenderShader::SetVector4(const std::string& uniform, const lmVector4* v)
{
    if (!currentProgram || !v)
        return;
    const GLint location = glGetUniformLocation(currentProgram, uniform.c_str());
    if (location >= 0)
        glUniform4f(location, v->x, v->y, v->z, v->w);
    // The name may be one of the cached uniforms, so all three are forgotten and the next
    // SetUniform sends its value again.
    if (Uniforms* u = Current())
        std::fill(std::begin(u->known), std::end(u->known), false);
}

void lmRenderShader::SetInt(const std::string& uniform, int value)
{
    if (!currentProgram)
        return;
    const GLint location = glGetUniformLocation(currentProgram, uniform.c_str());
    if (location >= 0)
        glUniform1i(location, value);
    if (Uniforms* u = Current())
        std::fill(std::begin(u->known), std::end(u->known), false);
}

void lmRenderShader::PrintShaderInfoLog(unsigned shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length includes the terminating zero, so 1 means an empty log.
    if (length <= 1)
        return;
    std::string log(size_t(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    if (!log.empty())
        std::cout << log << "\n";
}

void lmRenderShader::PrintProgramInfoLog(unsigned program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return;
    std::string log(size_t(length), '\0');
    glGetProgramInfoLog(program, length, nullptr, &log[0]);
    // Cuts the terminator GL wrote into the buffer: a length of 12 leaves at most 11 characters.
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    if (!log.empty())
        std::cout << log << "\n";
}
