#pragma once
// Shared by the persistence tests: a host built from a test script with the
// "vec2" value type available, script objects made by class name, and a bit
// packer that builds expected record bytes field by field from the layout.
#include "tests/script/ScriptTestSupport.h"

#include "core/lmBinaryObject.h"
#include "core/lmVector2.h"

#include <angelscript.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace twpersist {

// The script interface registers "vec2"; a host built before that has
// happened gets the same layout here.
inline void EnsureVec2(asIScriptEngine* e)
{
    if (e->GetTypeInfoByName("vec2"))
        return;
    e->RegisterObjectType("vec2", sizeof(lmVector2), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS);
    e->RegisterObjectProperty("vec2", "float x", asOFFSET(lmVector2, x));
    e->RegisterObjectProperty("vec2", "float y", asOFFSET(lmVector2, y));
}

// The host's entry points and the persisted classes of a test.
inline std::string WithEntryPoints(const std::string& classes)
{
    return "class entity { void on_load() {} }\n"
           "void initialise() {}\nvoid shutdown() {}\nvoid main() {}\nvoid draw() {}\nvoid thread_work(uint) {}\n" +
           classes;
}

inline lmScript* MakePersistHost(twscript::GameDir& dir, const std::string& classes)
{
    dir.SetSource(WithEntryPoints(classes));
    auto* host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    host->Initialise();
    host->RegisterAll();
    EnsureVec2(host->GetEngine());
    host->BuildMain("main.cpp");
    return host;
}

// A new object of a class of module "main"; the caller releases it.
inline asIScriptObject* NewObject(lmScript* host, const char* className)
{
    asITypeInfo* type = host->GetModule()->GetTypeInfoByName(className);
    EXPECT_NE(nullptr, type) << className;
    if (!type)
        return nullptr;
    return static_cast<asIScriptObject*>(host->GetEngine()->CreateScriptObject(type));
}

// A host built from a test's persisted classes, with the objects a test makes
// released at its end.
class PersistHostTest : public ::testing::Test {
protected:
    explicit PersistHostTest(const char* classes) : classSource(classes) {}
    void SetUp() override
    {
        host = MakePersistHost(dir, classSource);
        ASSERT_NE(nullptr, host->GetModule());
    }
    void TearDown() override
    {
        for (asIScriptObject* o : objects)
            o->Release();
        delete host;
    }
    asIScriptObject* Make(const char* name)
    {
        asIScriptObject* o = NewObject(host, name);
        if (o)
            objects.push_back(o);
        return o;
    }

    std::string classSource;
    twscript::GameDir dir;
    lmScript* host = nullptr;
    std::vector<asIScriptObject*> objects;
};

template <typename T>
T& Prop(asIScriptObject* object, const char* name)
{
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i)
        if (std::string(object->GetPropertyName(i)) == name)
            return *static_cast<T*>(object->GetAddressOfProperty(i));
    ADD_FAILURE() << "no property " << name;
    alignas(16) static char spare[256] = {};
    return *reinterpret_cast<T*>(spare);
}

// A script object held by value: the property's address is the object.
inline asIScriptObject* Member(asIScriptObject* object, const char* name)
{
    return &Prop<asIScriptObject>(object, name);
}

// Packs fields least significant bit first, as the bit stream's layout says.
class Bits {
public:
    Bits& Put(uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i, ++count) {
            if (count / 8 >= bytes.size())
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes[count / 8] |= uint8_t(1u << (count % 8));
        }
        return *this;
    }
    // A 6-bit coded name: "0"-"9" 0-9, "A"-"Z" 10-35, "_" 36, "a"-"z" 37-62.
    Bits& Name(const std::string& name)
    {
        Put(name.size(), 6);
        for (char c : name) {
            unsigned code = c == '_' ? 36 : c <= '9' ? unsigned(c - '0') : c <= 'Z' ? unsigned(c - 'A' + 10)
                                                                                   : unsigned(c - 'a' + 37);
            Put(code, 6);
        }
        return *this;
    }
    Bits& Header(unsigned tag, const std::string& name) { return Put(tag, 4).Name(name); }
    // WriteFloat(x, 32, 32): sign, |integer part| in 31 bits, fraction times
    // 2^31 in 32 bits; a negative value is split at trunc(x) - 1.
    Bits& Float(double x)
    {
        const bool negative = x < 0;
        const double whole = negative ? std::trunc(x) - 1 : std::trunc(x);
        const double fraction = x - whole;
        Put(negative ? 1 : 0, 1);
        Put(uint64_t(std::fabs(whole)), 31);
        return Put(uint64_t(fraction * 2147483648.0), 32);
    }
    Bits& Bytes(const std::string& text)
    {
        for (unsigned char c : text)
            Put(c, 8);
        return *this;
    }

    std::vector<uint8_t> bytes;
    unsigned count = 0;
};

inline std::vector<uint8_t> Written(lmBinaryObject& s)
{
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetByteCount());
}

} // namespace twpersist
