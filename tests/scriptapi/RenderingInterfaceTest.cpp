// The interface checks for the rendering area: each of its types has exactly
// the members of its table with the right kind, size and behaviours, and each
// of its globals is found by its declaration text.
#include "graphics/sprites/lmEntitySprites.h"
#include "tests/scriptapi/RenderingInterfaceTables.h"
#include "tests/scriptapi/RenderingTestSupport.h"

#include <vector>

using namespace twapi;

namespace {

class RenderingInterface : public RenderingHost {};

TEST_F(RenderingInterface, EachTypeHasExactlyTheMembersOfItsTable)
{
    for (const AreaType& table : AreaTypes()) {
        SCOPED_TRACE(table.name);
        asITypeInfo* t = engine->GetTypeInfoByName(table.name);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(0u, t->GetPropertyCount());
        EXPECT_EQ(table.methods.size(), t->GetMethodCount());
        for (const char* decl : table.methods)
            EXPECT_NE(nullptr, t->GetMethodByDecl(decl)) << decl;
        if (table.factories) {
            EXPECT_EQ(asOBJ_REF, t->GetFlags() & (asOBJ_REF | asOBJ_GC | asOBJ_VALUE));
            EXPECT_EQ(0, t->GetSize());
            EXPECT_EQ(table.factories, t->GetFactoryCount());
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_ADDREF));
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_RELEASE));
            EXPECT_EQ(2u, t->GetBehaviourCount());
        } else {
            const asDWORD want = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS;
            EXPECT_EQ(want, t->GetFlags() & (want | asOBJ_REF | asOBJ_GC));
            EXPECT_EQ(int(sizeof(lmEntitySprites)), t->GetSize());
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_CONSTRUCT));
            EXPECT_EQ(1u, t->GetBehaviourCount());
        }
    }
}

TEST_F(RenderingInterface, EveryGlobalIsFoundByItsDeclaration)
{
    for (const auto* run : {&kRenderingGlobals, &kSpriteGlobals})
        for (const char* decl : *run)
            EXPECT_NE(nullptr, engine->GetGlobalFunctionByDecl(decl)) << decl;
}

} // namespace
