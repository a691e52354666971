// The touch table: each frame replaces only its own 48 entries.
#include <vector>

#include <gtest/gtest.h>

#include "SkyPlateService/engine/TouchTable.h"

namespace skyplate::service::output {

using engine::TouchRecord;
using engine::TouchTable;
namespace {

// The identifier picks the table entry as slot × 48 + place in the slot, so 2 × 48 + 5 lands in
// entry 101. y is fixed at 0.25.
TouchRecord Touch(int identifier, float x = 0.5f) {
    TouchRecord record;
    record.x = x;
    record.y = 0.25f;
    record.identifier = identifier;
    return record;
}

// Lists the indexes of the live entries over all kEntries, in ascending order.
std::vector<int> AliveIndexes(const TouchTable& table) {
    std::vector<int> alive;
    for (int i = 0; i < TouchTable::kEntries; ++i) {
        if (table.entries()[i].alive) alive.push_back(i);
    }
    return alive;
}

TEST(TouchTableTest, PublishReplacesOnlyTheFramesOwnEntries) {
    TouchTable table;
    const TouchRecord first[] = {Touch(0), Touch(47)};
    table.Publish(0, 2, first);
    const TouchRecord slotTwo[] = {Touch(2 * 48 + 5, 0.75f), Touch(2 * 48 + 6)};
    table.Publish(2, 2, slotTwo);
    EXPECT_EQ(AliveIndexes(table), (std::vector<int>{0, 47, 101, 102}));
    EXPECT_EQ(table.entries()[101].record.x, 0.75f);

    const TouchRecord again[] = {Touch(2 * 48 + 7)};
    // Publishing slot 2 again with one record ends entries 101 and 102 and starts 103. A frame
    // replaces all 48 of its own entries, not just the ones it names.
    table.Publish(2, 1, again);
    EXPECT_EQ(AliveIndexes(table), (std::vector<int>{0, 47, 103}));

    // A count of zero with no records empties slot 0 and leaves slot 2 alone.
    table.Publish(0, 0, nullptr);  // the end of a session
    EXPECT_EQ(AliveIndexes(table), (std::vector<int>{103}));
}

TEST(TouchTableTest, RecordsOutsideTheSlotAndUnknownSlotsChangeNothing) {
    TouchTable table;
    const TouchRecord stray[] = {Touch(48), Touch(-1), Touch(300), Touch(3)};
    // Slot 0 owns entries 0 to 47, so identifiers 48, −1 and 300 are skipped and only 3 is kept.
    table.Publish(0, 4, stray);
    EXPECT_EQ(AliveIndexes(table), (std::vector<int>{3}));
    // Publishing to slot 5 or to slot −1 changes nothing.
    table.Publish(5, 1, stray);
    table.Publish(-1, 1, stray);
    EXPECT_EQ(AliveIndexes(table), (std::vector<int>{3}));
}

int64_t gNowUs = 0;
int64_t FakeClock() { return gNowUs; }

TEST(TouchTableTest, SilentFramesLoseTheirTouchesAndComeBackAsNewTouches) {
    gNowUs = 5000000;
    TouchTable table(FakeClock);
    const TouchRecord first[] = {Touch(1)}, second[] = {Touch(48 + 2)};
    table.Publish(0, 1, first);
    table.Publish(1, 1, second);
    // These generations are recorded so the test can later tell a touch that went on from one that
    // came back as new.
    const uint32_t generation = table.entries()[1].generation;
    const uint32_t otherGeneration = table.entries()[50].generation;

    // Frame 2 keeps scanning, frame 1 falls silent. (One thread: no lock needed around the withdrawal.)
    for (int ms = 10; ms <= 400; ms += 10) {
        gNowUs += 10000;
        table.Publish(1, 1, second);
        table.WithdrawSilentFrames(250000);
        // The limit is 250000 µs. Slot 0 was last published at the start, so entry 1 lives while
        // fewer than 250 ms have passed and is withdrawn at 250 ms.
        const bool expectAlive = ms < 250;
        ASSERT_EQ(table.entries()[1].alive != 0, expectAlive) << ms << " ms";
        ASSERT_EQ(table.entries()[50].alive, 1) << ms << " ms";
    }
    EXPECT_EQ(table.entries()[50].generation, otherGeneration) << "frame 2's touch went on unchanged";
    table.Publish(0, 1, first);
    EXPECT_EQ(AliveIndexes(table), (std::vector<int>{1, 50}));
    // Publishing after a withdrawal bumps the generation by one. A touch that went on, such as
    // entry 50, keeps its generation.
    EXPECT_EQ(table.entries()[1].generation, generation + 1) << "back as a new touch";
}

}  // namespace
}  // namespace skyplate::service::output
