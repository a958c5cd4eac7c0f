/*
 * Gives the script source from which a host builds its module, in two strings that go together:
 * the second uses the types, the failures string and the check function that the first declares. A
 * maker wires up a small graph of objects and returns its root; the check of the same name walks a
 * root and compares it with the numbers the maker put in, so the two change together. Checks share
 * one global string, which each clears on entry, fills with a line per failed condition and
 * returns, so an empty result means that the graph matched.
 */
#pragma once
// The game code of the save-state tests: classes that hold every kind of
// value a state carries, and per graph a maker and a check of a loaded root.
#include <string>

namespace twsave {

// Declares the script types before anything that uses them. Leaf implements both interfaces, which
// lets one object be reached through a serializable and a marked handle, and its value() has the
// signature of VALUE, so a delegate can bind to it. In Node the members with @ start as null
// handles, while owned is an object that exists as soon as the node does; check_empty relies on
// that. Colour starts at 1, so a value of 0 would be neither of its names.
inline std::string GameClasses()
{
    // The raw string keeps backslashes as they are, so '\n' reaches the script compiler and is an
    // escape there. The text ends at the first closing parenthesis followed by a double quote, so
    // script added here must not contain that pair.
    return R"(
funcdef int VALUE();
enum Colour { red = 1, green = 2 }
interface marked {}
class Leaf : serializable, marked {
  int n = 0;
  Leaf() {}
  Leaf(int v) { n = v; }
  int value() { return n; }
}
class Node : serializable {
  int a = 0;
  float b = 0;
  double d = 0;
  bool flag = false;
  int8 i8 = 0;
  uint16 u16 = 0;
  uint64 u64 = 0;
  Colour colour = red;
  string name;
  vec2 pos;
  camera cam;
  Node@ self;
  Node@ other;
  serializable@ iface;
  marked@ mark;
  Leaf@ leaf;
  Leaf owned;
  array<int> ints;
  array<Node@> nodes;
  array<vec2> points;
  array<string> words;
  array<Colour> colours;
  dictionary dict;
  VALUE@ call;
  lm_prop@ prop;
}
class Derived : Node { int extra = 0; }
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + '\n'; }
)";
}

// Per graph: "serializable@ make_<name>()" and "string check_<name>(serializable@)".
inline std::string GameGraphs()
{
    // Identity is tested with is, values with ==. In make_arrays the same node stands at 1 and 2
    // behind a null, so a loader that made two copies with a = 5 would still fail. In make_values
    // 65535 is the largest uint16 and 0x123456789 does not fit 32 bits; cam.scale_x is set to 5
    // and expected as 1, because camera scales are not carried. 1.25 and -2.25 are exact in
    // binary, so == works. check_delegate writes 12 into the leaf to see it through the delegate,
    // then puts 11 back so that the root can be checked again.
    return R"(
serializable@ make_self() { Node n; @n.self = n; n.a = 7; return n; }
string check_self(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  check(n !is null && n.self is n && n.a == 7, 'handle to itself'); return failures; }

serializable@ make_shared() { Node n; Leaf l(4); @n.leaf = l; Node m; @n.self = m; @n.other = m; @m.leaf = l; return n; }
string check_shared(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  check(n.self is n.other && n.self !is null, 'one object behind both handles');
  check(n.leaf is n.self.leaf && n.leaf.n == 4, 'shared leaf'); return failures; }

serializable@ make_interface() { Node n; @n.iface = Leaf(9); @n.mark = cast<marked>(n.iface); return n; }
string check_interface(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r); Leaf@ l = cast<Leaf>(n.iface);
  check(l !is null && l.n == 9, 'an interface handle brings its class back');
  check(n.mark is l, 'the same object through another interface'); return failures; }

serializable@ make_derived() { Derived d; d.a = 1; d.extra = 2; Node n; @n.other = d; return n; }
string check_derived(serializable@ r) {
  failures = ''; Derived@ d = cast<Derived>(cast<Node>(r).other);
  check(d !is null && d.a == 1 && d.extra == 2, 'a handle of the base class to a derived object'); return failures; }

serializable@ make_arrays() {
  Node n; n.ints = {1, 2, 3}; Node m; m.a = 5; n.nodes = {null, m, m}; n.points = {vec2(1, 2), vec2(-3, 4.5f)};
  n.words = {'one', '', 'three'}; n.colours = {green, red}; return n; }
string check_arrays(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  check(n.ints.length() == 3 && n.ints[0] == 1 && n.ints[2] == 3, 'ints');
  check(n.nodes.length() == 3 && n.nodes[0] is null && n.nodes[1].a == 5 && n.nodes[1] is n.nodes[2], 'handles');
  check(n.points.length() == 2 && n.points[1].x == -3 && n.points[1].y == 4.5f, 'vec2 elements');
  check(n.words.length() == 3 && n.words[0] == 'one' && n.words[1] == '' && n.words[2] == 'three', 'strings');
  check(n.colours.length() == 2 && n.colours[0] == green, 'enumerations'); return failures; }

serializable@ make_empty() { Node n; return n; }
string check_empty(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  check(n.ints.length() == 0 && n.nodes.length() == 0 && n.dict.getSize() == 0 && n.name == '', 'empty');
  check(n.owned !is null && n.owned.n == 0, 'the member object'); return failures; }

serializable@ make_dictionary() {
  Node n; Node m; m.a = 3;
  n.dict.set('int', 5); n.dict.set('real', 1.25); n.dict.set('yes', true); n.dict.set('text', 'hello');
  n.dict.set('vec', vec2(7, 8)); n.dict.set('node', @m); n.dict.set('colour', green); n.dict.set('leaf', Leaf(6));
  return n; }
string check_dictionary(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  int64 i = 0; double d = 0; bool b = false; string s; vec2 v; Node@ m; int64 c = 0;
  check(n.dict.getSize() == 8, 'entries');
  check(n.dict.get('int', i) && i == 5, 'int64');
  check(n.dict.get('real', d) && d == 1.25, 'double');
  check(n.dict.get('yes', b) && b, 'bool');
  check(n.dict.get('text', s) && s == 'hello', 'string by value');
  check(n.dict.get('vec', v) && v.x == 7 && v.y == 8, 'vec2 by value');
  check(n.dict.get('node', @m) && m !is null && m.a == 3, 'handle');
  check(n.dict.get('colour', c) && c == 2, 'enumeration');
  Leaf@ l; check(n.dict.get('leaf', @l) && l !is null && l.n == 6, 'script object'); return failures; }

serializable@ make_delegate() { Node n; Leaf l(11); @n.leaf = l; @n.call = VALUE(l.value); return n; }
string check_delegate(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  check(n.call !is null && n.call() == 11, 'bound to the loaded object');
  n.leaf.n = 12; check(n.call() == 12, 'the same object as the handle'); n.leaf.n = 11; return failures; }

serializable@ make_values() {
  Node n; n.a = -5; n.b = 1.5f; n.d = -2.25; n.flag = true; n.i8 = -3; n.u16 = 65535; n.u64 = 0x123456789; n.colour = green;
  n.name = 'node'; n.pos = vec2(1, -2); n.cam.x = 3; n.cam.zoom = 2; n.cam.scale_x = 5; n.owned.n = 8; return n; }
string check_values(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  check(n.a == -5 && n.b == 1.5f && n.d == -2.25 && n.flag && n.i8 == -3 && n.u16 == 65535, 'primitives');
  check(n.u64 == 0x123456789 && n.colour == green, 'wide and enumerated');
  check(n.name == 'node' && n.pos.x == 1 && n.pos.y == -2, 'string and vec2');
  check(n.cam.x == 3 && n.cam.zoom == 2 && n.cam.scale_x == 1 && n.cam.scale_y == 1, 'camera, scales at defaults');
  check(n.owned.n == 8, 'member object'); return failures; }

serializable@ make_prop() { Node n; lm_prop p; p.set_x(3); p.set_scale_y(0.5f); p.set_layer_sub(4); @n.prop = p; return n; }
string check_prop(serializable@ r) {
  failures = ''; Node@ n = cast<Node>(r);
  check(n.prop !is null && n.prop.get_x() == 3 && n.prop.get_scale_y() == 0.5f && n.prop.get_layer_sub() == 4, 'prop');
  return failures; }
)";
}

} // namespace twsave
