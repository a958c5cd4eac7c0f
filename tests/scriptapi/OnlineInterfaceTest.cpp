// The interface checks for the online area: each type has exactly the
// members of its table, in registration order, with the right kind, size and
// behaviours; the globals are found by their declarations, in order.
#include "online/lmHttpResultScore.h"
#include "tests/scriptapi/ApiTestSupport.h"
#include "tests/scriptapi/OnlineInterfaceTables.h"

#include <vector>

using namespace twapi;

namespace {

class OnlineInterface : public ApiHost {};

TEST_F(OnlineInterface, EachTypeHasExactlyTheMembersOfItsTableInOrder)
{
    for (const OnlineType& table : OnlineTypes()) {
        SCOPED_TRACE(table.name);
        asITypeInfo* t = engine->GetTypeInfoByName(table.name);
        ASSERT_NE(nullptr, t);
        ExpectPropertiesInOrder(t, table.properties);
        ASSERT_EQ(table.methods.size(), t->GetMethodCount());
        for (asUINT i = 0; i < t->GetMethodCount(); ++i)
            EXPECT_EQ(table.methods[i], std::string(t->GetMethodByIndex(i)->GetDeclaration(false)));
        if (table.factories) {
            EXPECT_EQ(asOBJ_REF, t->GetFlags() & (asOBJ_REF | asOBJ_GC | asOBJ_VALUE));
            EXPECT_EQ(0, t->GetSize());
            EXPECT_EQ(table.factories, t->GetFactoryCount());
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_ADDREF));
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_RELEASE));
            EXPECT_EQ(2u, t->GetBehaviourCount());
        } else {
            // Not plain data: it owns a string.
            EXPECT_EQ(asDWORD(asOBJ_VALUE | asOBJ_APP_CLASS_CDAK),
                      t->GetFlags() & (asOBJ_VALUE | asOBJ_POD | asOBJ_REF | asOBJ_APP_CLASS_CDAK));
            EXPECT_EQ(int(sizeof(lmHttpResultScore)), t->GetSize());
            EXPECT_EQ(2, CountBehaviours(t, asBEHAVE_CONSTRUCT));
            EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_DESTRUCT));
        }
    }
}

TEST_F(OnlineInterface, GlobalsAreFoundByTheirDeclarationsInRegistrationOrder)
{
    int previous = -1;
    std::vector<const char*> globals = kOnlineGlobals;
    globals.insert(globals.end(), kLevelSharingGlobals.begin(), kLevelSharingGlobals.end());
    for (const char* decl : globals) {
        asIScriptFunction* f = engine->GetGlobalFunctionByDecl(decl);
        ASSERT_NE(nullptr, f) << decl;
        int index = -1;
        for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i)
            if (engine->GetGlobalFunctionByIndex(i) == f)
                index = int(i);
        EXPECT_GT(index, previous) << decl;
        previous = index;
    }
    // The socket type comes after the text types, the requests before them.
    auto typeIndex = [&](const char* name) {
        for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i)
            if (std::string(engine->GetObjectTypeByIndex(i)->GetName()) == name)
                return int(i);
        return -1;
    };
    EXPECT_LT(typeIndex("http_score"), typeIndex("lm_http_request"));
    EXPECT_LT(typeIndex("lm_http_request"), typeIndex("lm_text_field"));
    EXPECT_LT(typeIndex("lm_font_builder"), typeIndex("lm_socket"));
}

} // namespace
