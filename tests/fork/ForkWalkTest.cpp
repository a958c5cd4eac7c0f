// The walk's own stack: a copy exists (and is in the map) before it is
// filled, a class fork that needs a copy's contents fills it out of turn,
// and nothing is filled twice.
#include "fork/lmForkWalk.h"
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"

using namespace twfork;

namespace {

int IntMember(asIScriptObject* object, asUINT index)
{
    return *static_cast<int*>(object->GetAddressOfProperty(index));
}

asIScriptObject* HandleMember(asIScriptObject* object, asUINT index)
{
    return *static_cast<asIScriptObject**>(object->GetAddressOfProperty(index));
}

} // namespace

class ForkWalk : public ForkHost {};

TEST_F(ForkWalk, ACopyIsFilledOnceInTurnOrWhenAsked)
{
    ASSERT_TRUE(BuildGame(GameClasses() + R"(
class Pair : serializable { int a = 5; Pair@ next; }
serializable@ make() { Pair p; Pair q; q.a = 6; @p.next = q; @q.next = p; return p; }
)"));
    host->InitForkState();
    asIScriptObject* source = Make();
    ASSERT_NE(nullptr, source);
    asIScriptObject* next = HandleMember(source, 1);

    lmForkWalk walk(nullptr, host);
    auto* copy = static_cast<asIScriptObject*>(walk.ForkObject(source, source->GetObjectType()));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(copy, walk.Find(source));
    EXPECT_EQ(0, IntMember(copy, 0)) << "made bare, filled later";

    walk.Complete(source);
    EXPECT_EQ(5, IntMember(copy, 0));
    asIScriptObject* nextCopy = HandleMember(copy, 1);
    ASSERT_NE(nullptr, nextCopy);
    EXPECT_EQ(nextCopy, walk.Find(next));
    EXPECT_EQ(0, IntMember(nextCopy, 0)) << "only the one asked for";

    *static_cast<int*>(copy->GetAddressOfProperty(0)) = 50;
    walk.Run();
    EXPECT_EQ(50, IntMember(copy, 0)) << "filled twice";
    EXPECT_EQ(6, IntMember(nextCopy, 0));
    EXPECT_EQ(copy, HandleMember(nextCopy, 1));
    EXPECT_EQ(copy, walk.Finish(copy, copy->GetObjectType()));
    copy->Release();
    source->Release();
    CollectAll();
}
