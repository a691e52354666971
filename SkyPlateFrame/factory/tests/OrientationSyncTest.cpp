// The orientation sync against a scripted frame and a display whose orientation the test sets: what is
// written for a missing, an unchanged and a changed item, and how often it looks.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/factory/OrientationSync.h"
#include "SkyPlateFrame/requests/tests/ScriptedFrame.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::protocol;
using skyplate::tests::OutputCapture;
using skyplate::tests::ScopedLogSettings;
using testing::ScriptedFrame;
using Commands = std::vector<uint32_t>;
constexpr uint32_t kCommand6 = protocol::RPC_COMMAND_SET_CONFIG_EVENT;
// With lastCheck_ at 0, 100000 is far past the 5000 ms interval, so the first SyncAt in each test
// is due.
constexpr uint32_t kStart = 100000;  // a tick count well past the first interval

// Builds an item as a frame might hold it, with marker bytes in its unused area so a test can see
// whether a rewrite keeps them.
OrientationItem StoredItem(int orientation) {
    OrientationItem item;
    item.size = 28;
    item.orientation = orientation;
    item.unused8[0] = 0x5A;  // the frame's own bytes
    item.unused8[19] = 0xA5;
    return item;
}

class OrientationSyncTest : public ::testing::Test {
protected:
    // One sync at tick `now`; the log lines it wrote.
    std::string SyncAt(uint32_t now) {
        ScopedLogSettings log(true, 0, ZelSource::LOG_TO_DEBUGGER);
        OutputCapture debugger(STDERR_FILENO);
        // lastCheck_ is a fixture member, so successive SyncAt calls in one test share it and the
        // interval applies between them.
        SyncOrientation(frame_.Sender(), lastCheck_, now, [this] { return display_; });
        return debugger.Finish();
    }
    std::optional<OrientationItem> Stored() { return frame_.items[NVM_INDEX_ORIENTATION].DataAs<OrientationItem>(); }

    ScriptedFrame frame_;
    int display_ = 0;
    uint32_t lastCheck_ = 0;
};

TEST_F(OrientationSyncTest, AFrameWithoutTheItemGetsAValidOneAndOneLine) {
    // With false the item is absent; with true a record exists under the orientation index but
    // with tag 0x1, and is expected to count as missing too.
    for (bool foreignTag : {false, true}) {
        // The frame is replaced but lastCheck_ remains from the first pass, which is why the
        // second pass syncs 10000 ms later.
        frame_ = ScriptedFrame();
        if (foreignTag) frame_.items[NVM_INDEX_ORIENTATION].tag = 0x1;
        display_ = 3;
        const std::string lines = SyncAt(kStart + (foreignTag ? 10000 : 0));
        EXPECT_EQ(frame_.Commands(), (Commands{PACKET_IDEN_READ_NVM, PACKET_IDEN_WRITE_NVM, kCommand6}));
        const NvmItemRecord& written = frame_.items[NVM_INDEX_ORIENTATION];
        EXPECT_EQ(written.length, 40u);
        ASSERT_TRUE(Stored().has_value());
        EXPECT_TRUE(Stored()->IsValid());
        EXPECT_EQ(Stored()->orientation, 3);
        // A newly created item has zeroed unused bytes, unlike a rewritten one, which keeps the
        // frame's bytes.
        EXPECT_EQ(Stored()->unused8, (std::array<uint8_t, 20>{}));
        size_t updates = 0;
        // Counts every occurrence, moving one past each hit, so a doubled line would fail the
        // check below.
        for (size_t at = 0; (at = lines.find("Information - update orientation 3", at)) != std::string::npos; ++at)
            ++updates;
        EXPECT_EQ(updates, 1u) << lines;
        EXPECT_NE(lines.find("Reset device for either screen solution or display orientation"), std::string::npos);
    }
}

TEST_F(OrientationSyncTest, AnUnchangedOrientationSendsOnlyTheRead) {
    frame_.SetItem(NVM_INDEX_ORIENTATION, StoredItem(1));
    display_ = 1;
    SyncAt(kStart);
    EXPECT_EQ(frame_.Commands(), (Commands{PACKET_IDEN_READ_NVM}));
}

TEST_F(OrientationSyncTest, AChangedOrientationRewritesOnlyThatWord) {
    frame_.SetItem(NVM_INDEX_ORIENTATION, StoredItem(0));
    display_ = 2;
    const std::string lines = SyncAt(kStart);
    EXPECT_EQ(frame_.Commands(), (Commands{PACKET_IDEN_READ_NVM, PACKET_IDEN_WRITE_NVM, kCommand6}));
    OrientationItem expected = StoredItem(2);
    // The stored bytes must equal StoredItem(2): the orientation changes while size and the marker
    // bytes stay as read.
    EXPECT_EQ(EncodeBlock(*Stored()), EncodeBlock(expected));
    EXPECT_EQ(lines.find("update orientation"), std::string::npos) << "only a missing item is announced";
}

TEST_F(OrientationSyncTest, LooksAtMostEvery5000MsAndAgainAfterAFailedRead) {
    // The failing read still counts as a look, so the sync 4999 ms later is too early. At 5000 ms
    // the read succeeds and the missing item is written.
    frame_.failingItems.insert(NVM_INDEX_ORIENTATION);
    display_ = 1;
    SyncAt(kStart);
    EXPECT_EQ(frame_.Commands(), (Commands{PACKET_IDEN_READ_NVM})) << "nothing written without the item";

    frame_.failingItems.clear();
    SyncAt(kStart + 4999);
    EXPECT_EQ(frame_.sent.size(), 1u) << "too early";
    SyncAt(kStart + 5000);
    EXPECT_EQ(frame_.Sent(PACKET_IDEN_WRITE_NVM).size(), 1u);

    // The tick count wraps after 49.7 days; the interval is an unsigned difference.
    frame_.sent.clear();
    display_ = 2;
    // kStart + 9000 is only 4000 ms after the look at kStart + 5000, so nothing is sent even
    // though the display changed.
    SyncAt(kStart + 5000 + 4000);
    EXPECT_TRUE(frame_.sent.empty());
    lastCheck_ = 0;
    // With lastCheck_ back at 0 this sync is due and writes orientation 2; its commands are then
    // cleared.
    SyncAt(0xFFFFF000u);
    frame_.sent.clear();
    // 0xFFFFF000 + 6000 wraps to 1904, and 1904 - 0xFFFFF000 in unsigned arithmetic is 6000, past
    // the interval. The item is therefore read, and being unchanged it is not written.
    SyncAt(0xFFFFF000u + 6000u);
    EXPECT_EQ(frame_.Commands(), (Commands{PACKET_IDEN_READ_NVM}));
}

}  // namespace
}  // namespace skyplate::frame
