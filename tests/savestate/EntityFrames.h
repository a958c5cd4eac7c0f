#pragma once
// The start of the game of the entity-state tests: a frame of two streamed
// scenes whose windows are 4 segments a side round segment 0, and its
// entities, each named by its kind (its place in the frame's list, in the
// order they were made). Each test adds the frames it makes.
namespace twsave {

inline const char* const kEntityFrames = R"(
class Frame : serializable { lm_scene@ scene; lm_scene@ other; array<entity@> entities; }

lm_scene@ streamed(const string &in name) {
  lm_scene@ s = lm_scene(20, 1, name, null);
  s.set_stream_sizes(4, 4);
  s.update();
  return s; }
Frame@ frame() { Frame f; @f.scene = streamed('states'); @f.other = streamed('others'); return f; }
lm_entity@ add(Frame@ f, float x, float y) {
  entity@ e = spawn(x, y); e.kind = f.entities.length(); f.entities.insertLast(e); return e.self; }
lm_entity@ at(Frame@ f, uint i) { return f.entities[i].self; }
// No loaded segment lies there or next to it.
const float far = 20 * 768;

// A persistent entity and one that is not, both filed.
Frame@ filed() {
  Frame@ f = frame();
  f.scene.add_entity_streaming(add(f, 100, 100), true);
  f.scene.add_entity_streaming(add(f, 900, 100), false);
  f.scene.process_pending();
  return f; }
Frame@ global() { Frame@ f = frame(); f.scene.add_entity(add(f, 100, 100)); return f; }
// Both queued to be filed, not yet processed.
Frame@ queued() {
  Frame@ f = frame();
  f.scene.add_entity_streaming(add(f, 100, 100), true);
  f.scene.add_entity_streaming(add(f, 900, 100), false);
  return f; }
Frame@ removed_while_filed() {
  Frame@ f = filed(); f.scene.remove_entity(at(f, 0)); f.scene.remove_entity(at(f, 1)); return f; }
Frame@ moved_while_filed() {
  Frame@ f = filed(); f.other.add_entity(at(f, 0)); f.other.add_entity(at(f, 1)); return f; }
// Queued where no segment is, then processed.
Frame@ lost() {
  Frame@ f = frame();
  f.scene.add_entity_streaming(add(f, far, 0), true);
  f.scene.add_entity_streaming(add(f, far, 100), false);
  f.scene.process_pending();
  return f; }

// Each of the frames above, made by a test's table.
serializable@ make_global() { return global(); }
serializable@ make_filed() { return filed(); }
serializable@ make_queued() { return queued(); }
serializable@ make_removed_while_filed() { return removed_while_filed(); }
serializable@ make_moved_while_filed() { return moved_while_filed(); }
serializable@ make_lost() { return lost(); }
)";

} // namespace twsave
