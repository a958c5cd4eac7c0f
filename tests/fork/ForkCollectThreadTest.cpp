// From game scripts alone: a worker forks, or loads a save state of, a graph
// of 3,000 nodes round after round while the main thread runs one full
// collection after another until the worker is done. The collector must
// never walk a copy that is still being filled (an array being resized, a
// member being set): the sanitizer builds catch it as a use after free or a
// race. Every copy comes out whole.
#include "tests/plugins/PluginTestSupport.h"

using namespace twplug;

namespace {

const char* const kGraphGame = R"GAME(
// The walk reaches the nodes through their links first, so the copy of a
// node's second array waits, empty, while the walk goes down its first.
class Node { array<Node@> links; array<Node@> back; int n; }
class Graph : serializable { Node@ head; array<Node@> nodes; }
const uint kNodes = 3000;
Graph@ graph;
string state;
int task = 0;
string result;
lm_lock@ gate = lm_lock();
uint collections = 0;

uint collections_so_far()
{
    gate.lock();
    uint n = collections;
    gate.unlock();
    return n;
}

uint linked(uint i, uint k) { return (i * 7 + k * 101) % kNodes; }

lm_heap_tracker@ tracker;

// The graph is kept out of the collector (a heap tracker holds it), so that
// the collections beside the worker walk its copies alone.
string make()
{
    @tracker = lm_heap_tracker();
    install_heap_filter(true);
    set_thread_heap_tracker(tracker);
    @graph = Graph();
    for (uint i = 0; i < kNodes; i++) {
        Node n;
        n.n = i;
        graph.nodes.insertLast(n);
    }
    for (uint i = 0; i < kNodes; i++) {
        for (uint k = 1; k <= 2; k++)
            graph.nodes[i].links.insertLast(graph.nodes[linked(i, k)]);
        graph.nodes[i].back.insertLast(graph.nodes[linked(i, 3)]);
    }
    @graph.head = graph.nodes[0];
    set_thread_heap_tracker(null);
    install_heap_filter(false);
    state = serialize_object(graph);
    return state.length() > 0 ? "" : "no state";
}

// Round after round, until 12 are done and the main thread has collected
// three times meanwhile, however the two threads are scheduled.
void thread_work(uint)
{
    for (uint round = 0; result == "" && (round < 12 || collections_so_far() < 3); round++) {
        Graph@ copy = cast<Graph>(task == 0 ? fork_object(graph) : deserialize_object(state));
        if (copy is null || copy is graph || copy.nodes.length() != kNodes || copy.head !is copy.nodes[0]) {
            result = "no copy in round " + round;
            return;
        }
        for (uint i = 0; i < kNodes; i++) {
            Node@ n = copy.nodes[i];
            if (n.n != int(i) || n.links.length() != 2 || n.back.length() != 1 ||
                n.links[1] !is copy.nodes[linked(i, 2)] || n.back[0] !is copy.nodes[linked(i, 3)])
                result = "round " + round + ": node " + i + " differs";
        }
    }
}

// The worker goes round by round; this thread collects until it is done.
string play(int what)
{
    task = what;
    result = "";
    collections = 0;

    thread_signal_work(1, false);
    while (!thread_try_wait(1)) {
        collect_all_garbage();
        gate.lock();
        collections++;
        gate.unlock();
    }
    collect_all_garbage();
    @graph = null;
    tracker.purge_heap();
    return result;
}

string fork_beside_collections() { return play(0); }
string load_beside_collections() { return play(1); }
)GAME";

} // namespace

class ForkCollectThreads : public PluginTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        // This game's own thread_work replaces the prelude's.
        StartHost(kGraphGame, true);
        std::string output;
        ASSERT_EQ("", Run("make", &output)) << output;
    }
};

TEST_P(ForkCollectThreads, ACollectionNeverWalksACopyBeingFilled)
{
    std::string output;
    EXPECT_EQ("", Run(GetParam(), &output)) << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, ForkCollectThreads,
                         testing::Values("fork_beside_collections", "load_beside_collections"),
                         [](const testing::TestParamInfo<const char*>& row) { return std::string(row.param); });
