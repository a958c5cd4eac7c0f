// Activation of a read-back state through object kinds made for the test:
// the order of allocation, inflation and the finalizer passes, the object
// table, and every failure reported by its message, undone and survived.
#include "core/lmCheckpoint.h"
#include "tests/support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the registered callbacks, which are plain functions with no place for a test's own
// data. Activate clears it first, so it describes one activation and must be read before the next.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Counted by Toy's default constructor and its destructor. A copied Toy would be counted out
// without being counted in, so toys are made with new and handled by pointer.
int g_live = 0;

// A toy object: its record is an id for the log and a reference to another
// object of its kind (or none).
struct Toy {
    uint32_t name = 0;
    // Not owned: toys may refer to each other in a ring or to themselves, so the destructor leaves
    // it alone.
    void* other = nullptr;
    Toy() { ++g_live; }
    ~Toy() { --g_live; }
};

// The numbers appear in the expected messages ("kind 43 is no kind of object"), so changing one
// means changing those texts too.
enum Kind : uint32_t {
    kToy = 41,           // everything, both finalizers
    kPlain = 42,         // no finalizers
    kNoAllocator = 43,
    kNullAllocator = 44,
    kNoInflator = 45,
    kFailsInflation = 46,
    kFailsA = 47,
    kFailsB = 48,
    kCostly = 49,        // each costs a mebibyte to make
};

// Needs a current entry during allocation, as the logged id comes from it. The toy's fields stay
// at their defaults until Inflate.
void* Allocate(lmCheckpoint& c)
{
    const lmCheckpointEntry* e = c.GetCurrentEntry();
    Log().push_back("alloc " + std::to_string(e->id));
    return new Toy;
}

void* AllocateNull(lmCheckpoint&)
{
    return nullptr;
}

// The budget is asked first: when Spend refuses, Allocate is not reached, so there is neither a
// toy to free nor an alloc line.
void* AllocateCostly(lmCheckpoint& c)
{
    return c.Spend(uint64_t(1) << 20, "costly toys") ? Allocate(c) : nullptr;
}

// Reads in the order State writes after the kind: id, then reference. Logging comes first, so a
// failed inflation still shows; the reference is not tried once the name has failed.
bool Inflate(void* object, lmCheckpoint& c)
{
    Toy* toy = static_cast<Toy*>(object);
    Log().push_back("inflate " + std::to_string(c.GetCurrentEntry()->id));
    return c.read(toy->name) && c.readObject(toy->other);
}

// Serves as inflator and as either finalizer, since they share one signature. It logs nothing.
bool Refuse(void*, lmCheckpoint&)
{
    return false;
}

bool FinalizeA(void*, lmCheckpoint& c)
{
    Log().push_back("A " + std::to_string(c.GetCurrentEntry()->id));
    return true;
}

bool FinalizeB(void*, lmCheckpoint& c)
{
    Log().push_back("B " + std::to_string(c.GetCurrentEntry()->id));
    return true;
}

// Counterpart of Allocate for a failed activation; the failure test counts its log lines against
// the alloc lines.
void Discard(void* object, lmCheckpoint& c)
{
    Log().push_back("discard " + std::to_string(c.GetCurrentEntry()->id));
    delete static_cast<Toy*>(object);
}

void RegisterToys()
{
    // kNoInflator has an allocator and so needs a discarder too. kNullAllocator gets none, as it
    // makes nothing, and kNoAllocator is not registered at all.
    for (uint32_t k : {kToy, kPlain, kNoInflator, kFailsInflation, kFailsA, kFailsB}) {
        lmCheckpoint::RegisterObjectType(k, Allocate, k == kNoInflator ? nullptr : Inflate);
        lmCheckpoint::RegisterTypeDiscarder(k, Discard);
    }
    lmCheckpoint::RegisterObjectType(kNullAllocator, AllocateNull, Inflate);
    lmCheckpoint::RegisterObjectType(kCostly, AllocateCostly, Inflate);
    lmCheckpoint::RegisterTypeDiscarder(kCostly, Discard);
    // Must follow the loop, which gave this kind Inflate; this call replaces that, while the
    // discarder set there stays in use.
    lmCheckpoint::RegisterObjectType(kFailsInflation, Allocate, Refuse);
    // Each failing kind refuses in one pass and keeps the working finalizer in the other, which
    // ties a failure to pass A or pass B.
    for (uint32_t k : {kToy, kFailsA, kFailsB}) {
        lmCheckpoint::RegisterTypeFinalizerA(k, k == kFailsA ? Refuse : FinalizeA);
        lmCheckpoint::RegisterTypeFinalizerB(k, k == kFailsB ? Refuse : FinalizeB);
    }
}

// Most significant byte first: 0x80000000 gives 128, 0, 0, 0. The braces make a string of exactly
// four chars, zero bytes included.
std::string U32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
}

struct Record {
    uint32_t id;
    uint32_t kind;
    uint32_t other;  // the id it refers to
};

// A state of toy records (each kind, its id as name, the id it refers to),
// with priority ids.
std::string State(const std::vector<Record>& records, const std::vector<uint32_t>& priority = {})
{
    // The front is the count, the id and offset pairs, the priority count and the priority ids.
    // Two records without priority ids make 4 + 16 + 4 = 24 bytes of front, then 24 of data.
    std::string front = U32(uint32_t(records.size()));
    std::string data;
    for (const Record& r : records) {
        // The offset is taken before the record is appended and counts from the start of the data,
        // not of the state: 0, 12, 24 and so on.
        front += U32(r.id) + U32(uint32_t(data.size()));
        data += U32(r.kind) + U32(r.id) + U32(r.other);
    }
    front += U32(uint32_t(priority.size()));
    for (uint32_t id : priority)
        front += U32(id);
    return front + data;
}

// n costly toys, ids 1 to n.
std::string Costly(uint32_t n)
{
    std::vector<Record> records;
    for (uint32_t id = 1; id <= n; ++id)
        records.push_back({id, kCostly, 0});
    return State(records);
}

struct Outcome {
    bool ok = false;
    std::string printed;  // standard output
    std::string logged;   // the debug stream's log
};

Outcome Activate(lmCheckpoint& c)
{
    // Clearing and both watches come before the call, so the outcome holds this activation alone.
    // The captured output must be fetched, as googletest allows one capture of standard output at
    // a time.
    Log().clear();
    const twtest::LogWatch log;
    testing::internal::CaptureStdout();
    Outcome out;
    out.ok = c.ActivateCheckpoint();
    out.printed = testing::internal::GetCapturedStdout();
    out.logged = log.New();
    return out;
}

class CheckpointActivation : public testing::Test {
protected:
    void SetUp() override { RegisterToys(); }
    // After a failure Discard has deleted the toys; after a success they are the test's to delete,
    // which is why the tests end with delete loops.
    void TearDown() override { EXPECT_EQ(0, g_live) << "toys left alive"; }
};

} // namespace

TEST_F(CheckpointActivation, ObjectsAreMadeReadAndFinalisedInIdOrder)
{
    struct Row {
        const char* what;
        std::string state;
        std::vector<std::string> log;
    };
    // In the third row each toy names the other, which works because both are allocated before
    // either is inflated. Priority changes the allocation order alone, and pass A ends for all
    // objects before pass B starts.
    const std::vector<Row> table = {
        {"nothing written", std::string(8, '\0'), {}},
        {"a count with its top bit set is none", U32(0x80000000) + U32(0), {}},
        {"priority objects first, inflated in id order",
         State({{1, kToy, 2}, {2, kToy, 1}}, {2}),
         {"alloc 2", "alloc 1", "inflate 1", "inflate 2", "A 1", "A 2", "B 1", "B 2"}},
        {"a kind without finalizers passes both passes",
         State({{1, kPlain, 0}, {2, kToy, 1}}),
         {"alloc 1", "alloc 2", "inflate 1", "inflate 2", "A 2", "B 2"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        lmCheckpoint in(nullptr, nullptr, row.state);
        const Outcome out = Activate(in);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ("", out.printed);
        EXPECT_EQ(row.log, Log());
        for (const lmCheckpointEntry& e : in.GetEntries())
            delete static_cast<Toy*>(e.object);
    }
}

TEST_F(CheckpointActivation, TheObjectTableHoldsTheDirectoryOnly)
{
    // Ids 1 and 5: 2 to 4 read as null, 6 is beyond the table. The ids to
    // read follow the records.
    const std::string records = State({{1, kPlain, 5}, {5, kPlain, 0}});
    std::string probes;
    for (uint32_t id = 0; id <= 6; ++id)
        probes += U32(id);
    lmCheckpoint in(nullptr, nullptr, records + probes);
    ASSERT_TRUE(Activate(in).ok);
    const std::vector<lmCheckpointEntry>& entries = in.GetEntries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(entries[1].object, static_cast<Toy*>(entries[0].object)->other);
    // The front takes 24 bytes and the two records 24, so reading starts at byte 48, on the probe
    // for id 0.
    in.SetReadPosition(uint32_t(records.size()));
    const void* expected[] = {nullptr, entries[0].object, nullptr, nullptr, nullptr, entries[1].object};
    for (uint32_t id = 0; id <= 5; ++id) {
        // Starts non-null, so a null result shows that readObject stored it and did not just leave
        // the variable alone.
        void* object = &in;
        EXPECT_TRUE(in.readObject(object)) << id;
        EXPECT_EQ(expected[id], object) << id;
    }
    // Reads the last probe, id 6. The highest id is 5, so the table's length is 6 and its last
    // valid index 5.
    void* object = nullptr;
    EXPECT_FALSE(in.readObject(object)) << "an id equal to the table's length";
    for (const lmCheckpointEntry& e : entries)
        delete static_cast<Toy*>(e.object);

    // With the largest id, a 32-bit length of highest id plus one would wrap to 0, and a slot for
    // each id would mean four billion of them. The toy's reference to itself must still resolve.
    lmCheckpoint far(nullptr, nullptr, State({{0xFFFFFFFF, kPlain, 0xFFFFFFFF}}));
    ASSERT_TRUE(Activate(far).ok);
    ASSERT_EQ(1u, far.GetEntries().size());
    EXPECT_EQ(far.GetEntries()[0].object, static_cast<Toy*>(far.GetEntries()[0].object)->other);
    delete static_cast<Toy*>(far.GetEntries()[0].object);
}

TEST_F(CheckpointActivation, EveryFailureIsReportedUndoneAndSurvived)
{
    struct Row {
        const char* what;
        std::string state;
        std::string printed;
        // The load's refusal goes to the debug stream; the step of activation
        // that stopped prints on standard output only.
        bool logged;
    };
    // Object 1 is placed at offset 100, while the data is the 4 bytes of one kind.
    const std::string cutOffset = U32(1) + U32(1) + U32(100) + U32(0) + U32(kToy);
    // Ids 1 and 2 at one offset, then a whole record.
    const std::string shared = U32(2) + U32(1) + U32(0) + U32(2) + U32(0) + U32(0) + U32(kToy) + U32(1) + U32(0);
    // Object 1's record is its kind alone; object 2's whole record follows.
    const std::string shortFirst = U32(2) + U32(1) + U32(0) + U32(2) + U32(4) + U32(0) + U32(kToy) + U32(kToy) +
                                   U32(2) + U32(0);
    // Messages are compared to the letter. Where there are two lines, the first is the load's
    // refusal and the second the step that stopped. The record cut short has 4 + 8 + 4 + 12 = 28
    // bytes when whole; keeping 24 drops its reference.
    const std::vector<Row> table = {
        {"empty", "", "", false},
        {"three bytes", std::string(3, '\0'), "", false},
        {"directory cut short", U32(2) + U32(1) + U32(0) + U32(0), "Save state refused: its directory is cut short\n", true},
        {"a count far beyond the data", U32(0x7FFFFFFF) + U32(0), "Save state refused: its directory is cut short\n",
         true},
        {"priority list missing", U32(0), "Save state refused: its priority list is cut short\n", true},
        {"priority list cut short", U32(0) + U32(2) + U32(1), "Save state refused: its priority list is cut short\n",
         true},
        {"a priority id without an entry", State({{1, kToy, 0}}, {2}),
         "Save state refused: a priority object is not in its directory\n", true},
        {"an entry for the null object", State({{0, kToy, 0}}),
         "Save state refused: its directory names the null object\n", true},
        {"kind beyond the data", cutOffset, "Save state refused: the record of object 1 lies outside its data\n", true},
        {"two objects at one record", shared, "Save state refused: objects 1 and 2 share one record\n", true},
        {"a record that would read the next one's bytes", shortFirst,
         "Save state refused: object 1 (kind 41): its record ends before its fields do\ninflation of object failed\n",
         true},
        {"objects costing more than the budget", Costly(65),
         "Save state refused: making its objects would take more than 64 MiB (costly toys)\n"
         "failed to allocate object\n",
         true},
        {"no allocator", State({{1, kToy, 0}, {2, kNoAllocator, 0}}),
         "Save state refused: object 2: its kind 43 is no kind of object this game makes\nno allocator for type\n", true},
        {"priority allocation fails", State({{1, kToy, 0}, {2, kNullAllocator, 0}}, {2}),
         "Save state refused: object 2: its record names what cannot be made from a state\n"
         "failed to allocate priority object\n",
         true},
        {"allocation fails", State({{1, kToy, 2}, {2, kNullAllocator, 0}}),
         "Save state refused: object 2: its record names what cannot be made from a state\nfailed to allocate object\n",
         true},
        {"no inflator", State({{1, kToy, 0}, {2, kNoInflator, 0}}),
         "Save state refused: object 2 (kind 45): its kind has no reader\nno inflator for type id\n", true},
        {"inflation fails", State({{1, kToy, 2}, {2, kFailsInflation, 1}}),
         "Save state refused: object 2 (kind 46): its record holds a value that it cannot take\n"
         "inflation of object failed\n",
         true},
        {"a record cut short", State({{1, kToy, 0}}).substr(0, 24),
         "Save state refused: object 1 (kind 41): its record ends before its fields do\ninflation of object failed\n",
         true},
        {"a reference beyond the table", State({{1, kToy, 7}}),
         "Save state refused: object 1 (kind 41): it names object 7, which the state does not hold\n"
         "inflation of object failed\n",
         true},
        {"finalizer A fails", State({{1, kToy, 2}, {2, kFailsA, 1}}),
         "Save state refused: object 2 (kind 47): it does not agree with the objects it names\nfinlization failed\n",
         true},
        {"finalizer B fails", State({{1, kToy, 2}, {2, kFailsB, 1}}),
         "Save state refused: object 2 (kind 48): it does not agree with the objects it names\nfinlization failed\n",
         true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        lmCheckpoint in(nullptr, nullptr, row.state);
        const Outcome out = Activate(in);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(row.printed, out.printed);
        // The first line is the debug stream's when the load refused the
        // state itself; the step's message never is.
        EXPECT_EQ(row.logged ? row.printed.substr(0, row.printed.find('\n') + 1) : "", out.logged);
        // Whatever was made went through the passes it had not had, then
        // was discarded.
        int made = 0, discarded = 0;
        // Searching backwards from position 0 can match only a prefix, so each comparison adds 1
        // for a line that starts with the word. A null allocation logs nothing and counts on
        // neither side.
        for (const std::string& line : Log()) {
            made += line.rfind("alloc ", 0) == 0;
            discarded += line.rfind("discard ", 0) == 0;
        }
        EXPECT_EQ(made, discarded);
        EXPECT_EQ(0, g_live);
        for (const lmCheckpointEntry& e : in.GetEntries())
            EXPECT_EQ(nullptr, e.object);
    }

    // 64 mebibytes and 64 bytes for each byte of the state: as many costly
    // toys as that pays for load.
    lmCheckpoint within(nullptr, nullptr, Costly(64));
    // This state has 1288 bytes, which adds about 80 KiB to the 64 MiB. A 65th toy would add 20
    // bytes of state but cost a whole mebibyte, hence the failing row above.
    ASSERT_TRUE(Activate(within).ok);
    for (const lmCheckpointEntry& e : within.GetEntries())
        delete static_cast<Toy*>(e.object);
}

TEST_F(CheckpointActivation, ReadersSeeWhatAnObjectWasMadeAs)
{
    const std::string records = State({{1, kPlain, 0}, {2, kToy, 0}});
    lmCheckpoint in(nullptr, nullptr, records + U32(0) + U32(1) + U32(1) + U32(2) + U32(2));
    ASSERT_TRUE(Activate(in).ok);
    in.SetReadPosition(uint32_t(records.size()));
    // Each pair is the kind asked for and the expected answer. A refused read still uses up its 4
    // bytes: after id 1 is refused as kToy, the fourth pair meets id 2, not id 1 again.
    const std::pair<uint32_t, bool> reads[] = {{kToy, true}, {kPlain, true}, {kToy, false}, {kToy, true},
                                               {kPlain, false}};
    for (const auto& r : reads) {
        void* object = nullptr;
        EXPECT_EQ(r.second, in.readObject(object, r.first)) << "null, then ids 1, 1, 2, 2";
    }
    // GetEntries gives const entries but Claim takes a mutable one. The cast is defined because
    // the checkpoint itself is not const.
    lmCheckpointEntry& toy = const_cast<lmCheckpointEntry&>(in.GetEntries()[1]);
    EXPECT_TRUE(lmCheckpoint::Claim(toy));
    EXPECT_FALSE(lmCheckpoint::Claim(toy)) << "one slot only";
    for (const lmCheckpointEntry& e : in.GetEntries())
        delete static_cast<Toy*>(e.object);
}
