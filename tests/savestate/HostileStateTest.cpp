// States shaped to make the loader spend: many objects at one record,
// records laid inside one another, objects that cost far more to make than
// their records' bytes. Each is refused with its line, leaves nothing
// behind, and (outside the sanitizers) is refused in a child that may map
// no more than the load's stated budget with room to spare.
#include "core/lmCheckpoint.h"
#include "effects/lmFluid.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SaveStateTestSupport.h"
#include "tests/savestate/StateBudget.h"
#include "tests/support/AddressLimit.h"

#include <utility>
#include <vector>

using namespace twsave;

namespace {

const char* const kGame = R"(
class Root : serializable { int n = 0; }
)";

// A state from a directory of (id, offset) pairs and the bytes of the
// records, which the offsets index.
std::string Laid(const std::vector<std::pair<uint32_t, uint32_t>>& directory, const Bytes& records)
{
    Bytes out;
    out.u32(uint32_t(directory.size()));
    for (const auto& entry : directory)
        out.u32(entry.first).u32(entry.second);
    out.u32(0);
    out.add(records);
    return out.bytes;
}

} // namespace

class HostileStates : public SaveStateHost {
protected:
    void SetUp() override
    {
        SaveStateHost::SetUp();
        ASSERT_TRUE(BuildGame(kGame));
        // The wind file is read once per process: not inside a captured load.
        lmFluid primer(1, 1);
        (void)primer;
    }

    // The root record (id 1) and the root (id 2), then the hostile records
    // from id 3 on; offsets of those count from `Front().size()`.
    Bytes Front() { return RootRecord(2).add(Value("Root").u32(7)); }
    std::vector<std::pair<uint32_t, uint32_t>> FrontDirectory() { return {{1, 0}, {2, 8}}; }
    Bytes Value(const char* type) { return Bytes().u32(1).indexed(PositionOf(type)); }

    // Count records of the same bytes, one after the other.
    std::string Many(uint32_t count, const Bytes& record)
    {
        auto directory = FrontDirectory();
        Bytes records = Front();
        for (uint32_t i = 0; i < count; ++i) {
            directory.emplace_back(3 + i, uint32_t(records.size()));
            records.add(record);
        }
        return Laid(directory, records);
    }

    // Count ids at the one record.
    std::string AtOne(uint32_t count, const Bytes& record)
    {
        auto directory = FrontDirectory();
        Bytes records = Front();
        for (uint32_t i = 0; i < count; ++i)
            directory.emplace_back(3 + i, uint32_t(records.size()));
        records.add(record);
        return Laid(directory, records);
    }

    // Count string records each starting inside the one before, each string
    // running to the end of the data.
    std::string Nested(uint32_t count)
    {
        auto directory = FrontDirectory();
        Bytes records = Front();
        const Bytes header = Value("string");
        const uint32_t step = uint32_t(header.size()) + 4;
        const uint32_t first = uint32_t(records.size());
        const uint32_t end = first + count * step;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = first + i * step;
            directory.emplace_back(3 + i, at);
            records.add(header).u32(end - (at + step));
        }
        return Laid(directory, records);
    }
};

TEST_F(HostileStates, EachShapeIsRefusedWithItsLinesWithinItsBudget)
{
    struct Row {
        const char* what;
        std::string state;
        std::string printed;
    };
    const std::string text(131000, 'x');
    const Bytes grid = Value("lm_fluid").u32(48).u32(32);
    const std::string kInflation = "inflation of object failed\n";
    const std::string kAllocation = "failed to allocate object\n";
    std::vector<Row> table = {
        {"16,381 ids at one string of 131 KB", AtOne(16381, Value("string").str(text)),
         "Save state refused: objects 3 and 4 share one record\n"},
        {"16 ids at one wind grid", AtOne(16, grid), "Save state refused: objects 3 and 4 share one record\n"},
        {"18,000 strings each laid inside the one before", Nested(18000),
         "Save state refused: object 3 (string): its record ends before its fields do\n" + kInflation},
        {"a wind grid of a million cells", Many(1, Value("lm_fluid").u32(1024).u32(1024)),
         "Save state refused: a wind grid of 1024 x 1024 cells; each side takes 1 to 64\n" + kInflation},
        {"a thousand particle engines", Many(1000, Value("lm_particle_engine")), ""},
        {"ten thousand scenes", Many(10000, Value("lm_scene")), ""},
        {"a thousand of the largest wind grids", Many(1000, Value("lm_fluid").u32(64).u32(64)), ""},
    };
    table[4].printed = LoadBudgetLine(table[4].state.size(), "lm_particle_engine") + kAllocation;
    table[5].printed = LoadBudgetLine(table[5].state.size(), "lm_scene") + kAllocation;
    table[6].printed = LoadBudgetLine(table[6].state.size(), "wind grids") + kInflation;

    // Measured first, while this process has mapped little: memory that
    // earlier loads freed would be room the child does not have to map.
    // The load may map its budget, twice the state (its copy), and 64 MiB
    // more for what it builds from its records' bytes.
    if (twtest::AddressLimit::Applies()) {
        PositionOf("Root");  // the type index, made once
        for (const Row& row : table) {
            SCOPED_TRACE(row.what);
            const uint64_t room = LoadBudget(row.state.size()) + 2 * row.state.size() + (uint64_t(64) << 20);
            EXPECT_TRUE(twtest::AddressLimit::RunWithin(room, [&] {
                asIScriptObject* root = lmScript::DeserializeGame(row.state);
                return root == nullptr;
            })) << "the load took more than " << (room >> 20) << " MiB";
        }
    }

    // The first pass makes what the engine keeps for good; the second checks
    // that nothing else stays.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : table) {
            SCOPED_TRACE(row.what);
            const long before = LiveScriptBlocks();
            std::string printed;
            asIScriptObject* root = Load(row.state, &printed);
            EXPECT_EQ(nullptr, root);
            EXPECT_EQ(row.printed, printed);
            if (root)
                root->Release();
            CollectAll();
            if (pass == 1) {
                EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
            }
        }
    }
}

// A state within the budget loads, however many costly objects it holds.
TEST_F(HostileStates, CostlyObjectsWithinTheBudgetLoad)
{
    const std::string state = Many(16, Value("lm_fluid").u32(64).u32(64));
    std::string printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;
    EXPECT_EQ("", printed);
    root->Release();
    CollectAll();
}
