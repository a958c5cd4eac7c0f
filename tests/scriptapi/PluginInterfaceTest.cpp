// The interface checks for the plug-in objects: each is a collected
// reference type with exactly the factories and methods of its table, in
// registration order, declared after the sockets in the order of the area,
// and cached by the host.
#include "tests/scriptapi/ApiTestSupport.h"
#include "tests/scriptapi/PluginInterfaceTables.h"

#include <string>

using namespace twapi;

namespace {

class PluginInterface : public ApiHost {};

TEST_F(PluginInterface, EachTypeHasExactlyItsFactoriesAndMethodsInOrder)
{
    for (const PluginType& table : PluginTypes()) {
        SCOPED_TRACE(table.name);
        asITypeInfo* t = engine->GetTypeInfoByName(table.name);
        ASSERT_NE(nullptr, t);
        ExpectReferenceBehaviours(t, true);
        EXPECT_EQ(0u, t->GetPropertyCount());
        ASSERT_EQ(table.factories.size(), t->GetFactoryCount());
        for (size_t i = 0; i < table.factories.size(); ++i)
            EXPECT_EQ(t->GetFactoryByIndex(asUINT(i)), t->GetFactoryByDecl(table.factories[i]))
                << table.factories[i];
        ExpectMethodsInOrder(t, table.methods);
    }
}

TEST_F(PluginInterface, TypesFollowTheSocketsInTheOrderOfTheArea)
{
    int previous = TypeIndex(engine, "lm_socket");
    ASSERT_GE(previous, 0);
    for (const char* name : {"lm_script_api", "lm_linked_object", "lm_linked_function", "lm_remote_script_type",
                             "lm_remote_script_object", "lm_generic_value", "lm_generic_array",
                             "lm_generic_struct"}) {
        const int index = TypeIndex(engine, name);
        EXPECT_EQ(previous + 1, index) << name;
        previous = index;
    }
}

TEST_F(PluginInterface, TheHostCachesThePluginTypes)
{
    const char* names[] = {"lm_script_api",           "lm_linked_object", "lm_linked_function",
                           "lm_remote_script_type",   "lm_remote_script_object", "lm_generic_value",
                           "lm_generic_struct",       "lm_generic_array"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(engine->GetTypeInfoByName(names[i]), host->cachedTypes[6 + i]) << names[i];
}

} // namespace
