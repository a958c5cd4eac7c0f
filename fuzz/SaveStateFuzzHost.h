/*
 * Pairs a script module's text with a host that is built on first use and then shared by every
 * caller in the process. The build goes through BuildScratchHost, which sends stdout to /dev/null,
 * points HOME at the scratch folder and aborts unless the module holds Node.
 */
#pragma once
// One script host with the whole script interface for the save-state fuzz
// target, built in a scratch folder from a module whose classes hold every
// kind of value a state carries.
#include "fuzz/PersistFuzzHost.h"
#include "scriptapi/lmScriptInterface.h"

namespace twfuzz {

inline const char* SaveStateScript()
{
    // In make_graph the node reaches itself through self and nodes[1], while nodes[0] is null. One
    // Leaf with n = 4 is shared by iface, dict 'h' and the delegate call; owned and dict 'leaf'
    // are separate objects.
    return R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
funcdef int VALUE();
enum Colour { red = 1, green = 2 }
class Leaf : serializable { int n = 0; int value() { return n; } }
class Node : serializable {
  int a; float b; double d; bool flag; uint64 wide; Colour colour = red; string name; vec2 pos; camera cam;
  Node@ self; serializable@ iface; Leaf owned; array<int> ints; array<Node@> nodes; array<vec2> points;
  array<string> words; dictionary dict; VALUE@ call; lm_prop@ prop; tile_info tile; http_score score;
}
serializable@ make_graph() {
  Node n; n.a = 3; n.d = 1.5; n.name = 'n'; n.pos = vec2(1, 2); @n.self = n; Leaf l; l.n = 4; @n.iface = l;
  n.ints = {1, 2}; n.nodes = {null, n}; n.points = {vec2(3, 4)}; n.words = {'w'};
  n.dict.set('i', 5); n.dict.set('r', 0.5); n.dict.set('s', 'text'); n.dict.set('h', @l); n.dict.set('v', vec2(5, 6));
  n.dict.set('c', green); n.dict.set('leaf', Leaf());
  @n.call = VALUE(l.value); @n.prop = lm_prop(); n.score.user_name = 'u';
  return n;
}
serializable@ make_small() { Leaf l; l.n = 9; return l; }
// An entity's script half: its position, angle, three numbers and a flag at
// properties 2 to 8. Named to sort after every other type, so that the
// positions of the others in the type index, which the seeds name, stay as
// they were.
class walker : entity_base {
  lm_entity@ self; uint kind = 0; float x = 0; float y = 0; float angle = 0; int a = 0; int b = 0; int c = 0;
  bool d = false;
  walker() { @self = lm_entity(this); }
}
)";
}

inline lmScript* SaveStateHost()
{
    // The interface goes in before the build, since the script names its types and no prepare
    // callback is passed to register them.
    static lmScript* host = [] {
        LmInstallScriptInterface();
        return BuildScratchHost("savestate", SaveStateScript(), "Node", nullptr);
    }();
    return host;
}

} // namespace twfuzz
