/*
 * Supplies AngelScript source as two strings, which a test joins with its own script text and
 * builds as one module. GameClasses stands alone: it declares the types, the global failures and
 * the function check. GameCases leans on these, so it cannot be built without GameClasses. A case
 * goes in three steps: its maker builds a small graph, a fork gives the copy, and its checker
 * takes both. The checker empties failures, lets check add a line for whatever does not hold, and
 * returns the text, so an empty string is a pass. As failures is one global per module, two
 * checkers must not run at once.
 */
#pragma once
// The game code of the fork tests: classes holding every kind of script
// value, and per case "serializable@ make_<case>()" with
// "string check_<case>(serializable@ source, serializable@ copy)", which
// checks the copy's shape with `is`, its values, and that a write to the
// copy leaves the source alone.
#include <string>

namespace twfork {

// Returns a fresh string, so a caller can append to it with +, as ForkDepth does with its lists
// and ForkFailures with its holders. Whatever is appended shares the module's global names, so it
// must not declare Leaf, Node, Holder, Values, seven or check again. Leaf's layout matters outside
// the scripts too: KeepsItsLeaf in the failure tests reads property 0 of a Leaf as an int and
// expects the 1 that Leaf(1) stored. So n must stay the first member and stay a 32-bit int, or
// that test reads something else.
inline std::string GameClasses()
{
    // Node holds the same things in different ways: leaf is a handle that can be shared or null,
    // while owned is an object of the node's own; nodes holds handles, leaves holds objects; iface
    // and mark can reach one Leaf through two interfaces. far is the largest signed 32-bit value,
    // so an enumeration cut to fewer bits shows. check only appends to failures and carries on, so
    // after a failed null test the next line may still use the null handle and raise a script
    // exception. A closing parenthesis followed by a double quote would end this raw literal; the
    // scripts' single-quoted strings avoid that.
    return R"(
funcdef int VALUE();
enum Colour { red = 1, green = 2, far = 0x7fffffff }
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
  int64 i64 = 0;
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
  array<Leaf> leaves;
  array<array<int>> grid;
  dictionary dict;
  VALUE@ call;
  VALUE@ plain;
}
class Derived : Node { int extra = 0; Leaf@ more; }
class Holder : serializable {
  int n = 3;
  VALUE@ first;
  VALUE@ second;
  int value() { return n; }
}
class Outer : serializable { VALUE@ call; Holder@ holder; }
class Values : serializable {
  vec2 v2; vec3 v3; lm_time t; matrix2x2 m; lm_transform tr; camera cam; lm_rectangle r;
  replay_state intent; replay_frame frame; level_stats stats; http_score score;
  lm_prop@ prop; lm_data_cache@ cache;
}
int seven() { return 7; }
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + '\n'; }
)";
}

// Each maker builds a new graph on every call, so cases do not disturb one another. The checkers
// change what they are given: they read the copy first, then write to it and look at the source
// again. A checker therefore passes once per source and copy: check_self expects a to be 7 and
// leaves the copy's at 8, so a second call with the same pair would fail. check_value_types also
// inserts a key into the source's cache and expects the copy not to have it, which tests the
// separation in the other direction.
inline std::string GameCases()
{
    // Some expected values follow from how a case is built. A delegate on Leaf(11) must give 12
    // once the copy's leaf is set to 12, while the source's still gives 11; a delegate bound to
    // the old leaf would give 11 for both. In check_dictionary m already holds the copied node
    // when 'none' is read, so finding null proves that the entry overwrote it; the 10 entries
    // count that null too. lm_rectangle(1, 2, 3, 4) has its right at 1 + 3 = 4 and its bottom at 2
    // + 4 = 6. In check_derived the cast gives null if only the Node part was copied.
    return R"(
serializable@ make_self() { Node n; @n.self = n; n.a = 7; return n; }
string check_self(serializable@ s, serializable@ c) {
  failures = ''; Node@ src = cast<Node>(s); Node@ cp = cast<Node>(c);
  check(cp !is null && cp !is src, 'a new root');
  check(cp.self is cp && cp.a == 7, 'a handle to itself points at the copy');
  cp.a = 8; check(src.a == 7, 'a write to the copy'); return failures; }

serializable@ make_shared() {
  Node n; Leaf l(4); @n.leaf = l; Node m; @n.self = m; @n.other = m; @m.leaf = l; return n; }
string check_shared(serializable@ s, serializable@ c) {
  failures = ''; Node@ src = cast<Node>(s); Node@ cp = cast<Node>(c);
  check(cp.self is cp.other && cp.self !is null && cp.self !is src.self, 'two members, one copy');
  check(cp.leaf is cp.self.leaf && cp.leaf !is src.leaf && cp.leaf.n == 4, 'a shared leaf');
  cp.leaf.n = 99; check(src.leaf.n == 4, 'a write to the shared copy'); return failures; }

serializable@ make_derived() { Derived d; d.a = 1; d.extra = 2; @d.more = Leaf(5); Node n; @n.other = d; return n; }
string check_derived(serializable@ s, serializable@ c) {
  failures = ''; Derived@ d = cast<Derived>(cast<Node>(c).other);
  check(d !is null && d.a == 1 && d.extra == 2 && d.more !is null && d.more.n == 5, 'the derived class whole');
  check(d !is cast<Node>(s).other && d.more !is cast<Derived>(cast<Node>(s).other).more, 'copied, not shared');
  return failures; }

serializable@ make_interface() { Node n; @n.iface = Leaf(9); @n.mark = cast<marked>(n.iface); return n; }
string check_interface(serializable@ s, serializable@ c) {
  failures = ''; Node@ cp = cast<Node>(c); Leaf@ l = cast<Leaf>(cp.iface);
  check(l !is null && l.n == 9 && l !is cast<Node>(s).iface, 'an interface handle');
  check(cp.mark is l, 'one object through two interfaces'); return failures; }

serializable@ make_delegate() { Node n; Leaf l(11); @n.leaf = l; @n.call = VALUE(l.value); @n.plain = seven; return n; }
string check_delegate(serializable@ s, serializable@ c) {
  failures = ''; Node@ src = cast<Node>(s); Node@ cp = cast<Node>(c);
  check(cp.call !is null && cp.call !is src.call && cp.call() == 11, 'a delegate');
  cp.leaf.n = 12; check(cp.call() == 12 && src.call() == 11, 'bound to the copy of its object');
  check(cp.plain is src.plain && cp.plain() == 7, 'a function is shared'); return failures; }

serializable@ make_own_delegate() {
  Holder h; @h.first = VALUE(h.value); @h.second = h.first; Outer o; @o.call = h.first; @o.holder = h; return o; }
string check_own_delegate(serializable@ s, serializable@ c) {
  failures = ''; Outer@ src = cast<Outer>(s); Outer@ cp = cast<Outer>(c);
  check(cp.call is cp.holder.first && cp.holder.first is cp.holder.second, 'one copy of the delegate');
  check(cp.holder !is src.holder && cp.call !is src.call, 'copied');
  cp.holder.n = 4; check(cp.call() == 4 && src.call() == 3, 'bound to the copy of its object'); return failures; }

serializable@ make_arrays() {
  Node n; n.ints = {1, 2, 3}; Node m; m.a = 5; n.nodes = {null, m, m, null}; n.points = {vec2(1, 2), vec2(-3, 4.5f)};
  n.words = {'one', '', 'three'}; n.colours = {green, far}; n.leaves = {Leaf(1), Leaf(2)};
  n.grid = {{1, 2}, {}, {3}}; return n; }
string check_arrays(serializable@ s, serializable@ c) {
  failures = ''; Node@ src = cast<Node>(s); Node@ cp = cast<Node>(c);
  check(cp.ints.length() == 3 && cp.ints[0] == 1 && cp.ints[2] == 3, 'ints');
  check(cp.nodes.length() == 4 && cp.nodes[0] is null && cp.nodes[3] is null, 'nulls where they were');
  check(cp.nodes[1] is cp.nodes[2] && cp.nodes[1] !is src.nodes[1] && cp.nodes[1].a == 5, 'handles');
  check(cp.points.length() == 2 && cp.points[1].x == -3 && cp.points[1].y == 4.5f, 'vec2 elements');
  check(cp.words.length() == 3 && cp.words[0] == 'one' && cp.words[1] == '' && cp.words[2] == 'three', 'strings');
  check(cp.colours.length() == 2 && cp.colours[0] == green && cp.colours[1] == far, 'enumerations');
  check(cp.leaves.length() == 2 && cp.leaves[1].n == 2 && cp.leaves[1] !is src.leaves[1], 'objects by value');
  check(cp.grid.length() == 3 && cp.grid[0][1] == 2 && cp.grid[1].length() == 0 && cp.grid[2][0] == 3, 'arrays');
  cp.ints[0] = 100; cp.points[0].x = 100; cp.words[0] = 'x'; cp.leaves[0].n = 100; cp.grid[0][0] = 100;
  cp.nodes[1].a = 100; cp.colours[0] = red;
  check(src.ints[0] == 1 && src.points[0].x == 1 && src.words[0] == 'one' && src.leaves[0].n == 1, 'writes 1');
  check(src.grid[0][0] == 1 && src.nodes[1].a == 5 && src.colours[0] == green, 'writes 2');
  return failures; }

serializable@ make_dictionary() {
  Node n; Node m; m.a = 3; @n.other = m;
  n.dict.set('int', 5); n.dict.set('real', 1.25); n.dict.set('yes', true); n.dict.set('text', 'hello');
  n.dict.set('vec', vec2(7, 8)); n.dict.set('node', @m); Node@ nothing; n.dict.set('none', @nothing); n.dict.set('colour', far);
  n.dict.set('leaf', Leaf(6)); n.dict.set('root', @n); return n; }
string check_dictionary(serializable@ s, serializable@ c) {
  failures = ''; Node@ src = cast<Node>(s); Node@ cp = cast<Node>(c);
  int64 i = 0; double d = 0; bool b = false; string t; vec2 v; Node@ m; Node@ root; int64 colour = 0; Leaf@ l;
  check(cp.dict.getSize() == 10, 'entries');
  check(cp.dict.get('int', i) && i == 5 && cp.dict.get('real', d) && d == 1.25 && cp.dict.get('yes', b) && b, 'primitives');
  check(cp.dict.get('text', t) && t == 'hello', 'a string');
  check(cp.dict.get('vec', v) && v.x == 7 && v.y == 8, 'a vec2 by value');
  check(cp.dict.get('node', @m) && m is cp.other && m !is src.other, 'a handle to the copy');
  check(cp.dict.get('root', @root) && root is cp, 'a handle back to the root');
  check(cp.dict.exists('none') && cp.dict.get('none', @m) && m is null, 'a null handle');
  check(cp.dict.get('colour', colour) && colour == 0x7fffffff, 'an enumeration');
  check(cp.dict.get('leaf', @l) && l !is null && l.n == 6, 'a script object by value');
  l.n = 60; cp.dict.set('text', 'changed'); cp.dict.set('int', 6);
  Leaf@ sl; check(src.dict.get('leaf', @sl) && sl.n == 6 && sl !is l, 'the object by value is the copy own');
  check(src.dict.get('text', t) && t == 'hello' && src.dict.get('int', i) && i == 5, 'writes'); return failures; }

serializable@ make_values() {
  Node n; n.a = -5; n.b = 1.5f; n.d = -2.25; n.flag = true; n.i8 = -3; n.u16 = 65535; n.i64 = -0x123456789;
  n.u64 = 0xfedcba9876543210; n.colour = far; n.name = 'node'; n.pos = vec2(1, -2);
  n.cam.x = 3; n.cam.zoom = 2; n.cam.scale_x = 5; n.cam.scale_y = 6; n.owned.n = 8; return n; }
string check_values(serializable@ s, serializable@ c) {
  failures = ''; Node@ src = cast<Node>(s); Node@ cp = cast<Node>(c);
  check(cp.a == -5 && cp.b == 1.5f && cp.d == -2.25 && cp.flag && cp.i8 == -3 && cp.u16 == 65535, 'primitives');
  check(cp.i64 == -0x123456789 && cp.u64 == 0xfedcba9876543210 && cp.colour == far, 'wide and enumerated');
  check(cp.name == 'node' && cp.pos.x == 1 && cp.pos.y == -2, 'string and vec2');
  check(cp.cam.x == 3 && cp.cam.zoom == 2 && cp.cam.scale_x == 5 && cp.cam.scale_y == 6, 'the whole camera');
  check(cp.owned !is src.owned && cp.owned.n == 8, 'a member object');
  cp.name = 'x'; cp.pos.x = 9; cp.owned.n = 9; cp.cam.scale_x = 9;
  check(src.name == 'node' && src.pos.x == 1 && src.owned.n == 8 && src.cam.scale_x == 5, 'writes'); return failures; }

serializable@ make_value_types() {
  Values v; v.v2 = vec2(1, 2); v.v3 = vec3(3, 4, 5); v.t.seconds = 2; v.m.yy = 4;
  v.tr.position = vec2(6, 7); v.cam.rotation = 30; v.r = lm_rectangle(1, 2, 3, 4);
  v.intent.x_intent = -1; v.intent.taunt_intent = 1; v.intent.mouse_state = 9; v.frame.set_x(12); v.frame.is_valid = 1;
  v.stats.enemy_count = 4; v.stats.tile_edge_count = 5; v.score.user_name = 'someone'; v.score.rank = 3; v.score.score1 = 2;
  @v.prop = lm_prop(); v.prop.set_x(3); v.prop.set_scale_y(0.5f); v.prop.set_layer_sub(4); v.prop.set_palette(2);
  @v.cache = lm_data_cache(); v.cache.insert('key', 'value'); return v; }
string check_value_types(serializable@ s, serializable@ c) {
  failures = ''; Values@ src = cast<Values>(s); Values@ cp = cast<Values>(c);
  check(cp.v2.y == 2 && cp.v3.z == 5 && cp.t.seconds == 2 && cp.m.yy == 4 && cp.tr.position.y == 7, 'maths');
  check(cp.cam.rotation == 30 && cp.r.bottom == 6 && cp.r.right == 4, 'camera and rectangle');
  check(cp.intent.x_intent == -1 && cp.intent.taunt_intent == 1 && cp.intent.mouse_state == 9, 'every intent');
  check(cp.frame.get_x() == 12 && cp.frame.is_valid == 1, 'frame');
  check(cp.stats.enemy_count == 4 && cp.stats.tile_edge_count == 5, 'stats');
  check(cp.score.user_name == 'someone' && cp.score.rank == 3 && cp.score.score1 == 2, 'score');
  check(cp.prop !is src.prop && cp.prop.get_x() == 3 && cp.prop.get_scale_y() == 0.5f, 'prop');
  check(cp.prop.get_layer_sub() == 4 && cp.prop.get_palette() == 2 && cp.prop.get_scale_x() == 1, 'prop fields');
  check(cp.cache !is src.cache && cp.cache.lookup('key') == 'value', 'data cache');
  cp.score.user_name = 'other'; cp.prop.set_x(9); cp.cache.insert('key', 'copy'); src.cache.insert('new', 'source');
  check(src.score.user_name == 'someone' && src.prop.get_x() == 3, 'writes');
  check(src.cache.lookup('key') == 'value' && !cp.cache.has_key('new'), 'the caches apart'); return failures; }
)";
}

} // namespace twfork
