// Implicit conversions of a script object work on the object itself however
// the script holds it: a global, a member, an array element give what a
// local gives (the value converted, whose counter moved, which object a
// handle reaches, the same refusal).
#include "tests/scriptapi/ApiTestSupport.h"

#include <iterator>
#include <string>
#include <vector>

using namespace twapi;

namespace {

// Every conversion starts from a thing: it counts its own conversions, and a
// handle made from it is compared with the thing itself.
const char* const kClasses = R"(
interface face {}
class base {}
class other {}
class value_of { int n = 0; value_of() {} value_of(int n) { this.n = n; } }
class handle_of { int n = 0; handle_of(int n) { this.n = n; } }
class holder { base@ held; holder() {} holder(base@ b) { @held = b; } }
class thing : base, face
{
    int conversions = 0;
    value_of opImplConv() { return value_of(++conversions); }
    handle_of@ opImplCast() { return handle_of(++conversions); }
}
class owner { thing member; }
thing g;
owner go;
array<thing> ga(1);

string by_value(value_of v) { return "value " + v.n; }
string by_const_ref(const value_of &in v) { return "value " + v.n; }
string by_handle(handle_of@ h) { return h is null ? "null" : "value " + h.n; }
string reached(bool itself) { return itself ? "the object" : "another object"; }
string as_base(base@ b, thing@ source) { return reached(b is source); }
string as_face(face@ f, thing@ source) { return reached(f is source); }
string in_holder(holder h, thing@ source) { return reached(h.held is source); }
string in_held(holder@ h, thing@ source) { return reached(h.held is source); }
)";

// Each source declared fresh (the globals reset) before the conversion.
const char* const kFresh = "g = thing(); go = owner(); ga.resize(0); ga.resize(1); "
                           "thing l; owner lo; array<thing> la(1);";

struct Source {
    const char* name;
    const char* expression;
};

// The local first: every other source must give what it gives.
const Source kSources[] = {
    {"a local", "l"},
    {"a global", "g"},
    {"a member of a global", "go.member"},
    {"a member of a local", "lo.member"},
    {"an element of a global array", "ga[0]"},
    {"an element of a local array", "la[0]"},
};

struct Conversion {
    const char* name;
    const char* call;  // $ is the source
    const char* fromLocal;  // what the language gives for a local
};

const Conversion kConversions[] = {
    {"opImplConv to a parameter by value", "by_value($)", "value 1, conversions 1"},
    {"opImplConv to a const &in parameter", "by_const_ref($)", "value 1, conversions 1"},
    {"opImplCast to a handle", "by_handle($)", "value 1, conversions 1"},
    {"a handle of a base class", "as_base($, $)", "the object, conversions 0"},
    {"a handle of an interface", "as_face($, $)", "the object, conversions 0"},
    {"a handle passed to a constructor, by implicit conversion", "in_holder($, $)", "the object, conversions 0"},
    {"a handle passed to a constructor, by construct call", "in_held(holder($), $)", "the object, conversions 0"},
};

std::string WithSource(std::string text, const std::string& source)
{
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + source.size()))
        text.replace(at, 1, source);
    return text;
}

std::string CellName(size_t conversion, size_t source)
{
    return "cell_" + std::to_string(conversion) + "_" + std::to_string(source);
}

// A reference mark on the source's type is how the compiler names a local
// (an object reached through its variable), not a different refusal.
std::string WithoutReferenceMark(std::string text)
{
    const std::string marked = "'thing&'";
    for (size_t at = text.find(marked); at != std::string::npos; at = text.find(marked, at))
        text.replace(at, marked.size(), "'thing'");
    return text;
}

class ImplicitConversions : public ApiHost {};

} // namespace

TEST_F(ImplicitConversions, EverySourceGivesWhatALocalGives)
{
    std::string code = kClasses;
    for (size_t c = 0; c < std::size(kConversions); ++c)
        for (size_t s = 0; s < std::size(kSources); ++s)
            code += "string " + CellName(c, s) + "() { " + kFresh + " string got = " +
                    WithSource(kConversions[c].call, kSources[s].expression) + "; return got + \", conversions \" + " +
                    kSources[s].expression + ".conversions; }\n";
    std::string messages;
    ASSERT_TRUE(Build(code, &messages)) << messages;

    for (size_t c = 0; c < std::size(kConversions); ++c) {
        const std::string fromLocal = RunString(CellName(c, 0).c_str());
        EXPECT_EQ(kConversions[c].fromLocal, fromLocal) << kConversions[c].name << " from a local";
        for (size_t s = 1; s < std::size(kSources); ++s)
            EXPECT_EQ(fromLocal, RunString(CellName(c, s).c_str()))
                << kConversions[c].name << " from " << kSources[s].name;
    }
}

TEST_F(ImplicitConversions, AHandleOfAnUnrelatedClassIsRefusedFromEverySourceAlike)
{
    std::vector<std::string> refusals;
    for (const Source& source : kSources) {
        std::string messages;
        EXPECT_FALSE(Build(std::string(kClasses) + "void refused() { " + kFresh + " other@ o = " +
                               source.expression + "; }\n",
                           &messages))
            << source.name;
        refusals.push_back(WithoutReferenceMark(messages));
    }
    EXPECT_NE(std::string::npos, refusals[0].find("Can't implicitly convert from 'thing' to 'other@&'."))
        << refusals[0];
    for (size_t s = 1; s < refusals.size(); ++s)
        EXPECT_EQ(refusals[0], refusals[s]) << kSources[s].name;
}
