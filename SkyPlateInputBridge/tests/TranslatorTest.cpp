// From the service's output reports to input events, against a recording sink: taps, slots that stay with
// their contacts, lifts that the reports leave out, the pointer's buttons, silence and disconnection, one
// touchscreen per frame, and reports that are dropped.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>

#include "SkyPlateInputBridge/BridgeOptions.h"
#include "SkyPlateInputBridge/tests/BridgeTestSupport.h"

namespace skyplate::bridge {
namespace {

using namespace testing;
// The touchscreen of frame index 0 is named with the number 1, and frame index 2 is "Frame 3".
const std::string kFrame1 = "SkyPlate Touch Frame 1";
const std::string kPointer = "SkyPlate Pointer";

// The translator uses default options, its log lines go into log_, and every report is stamped
// with now_, so silence comes only from moving now_ on.
class Translation : public ::testing::Test {
protected:
    // Start must succeed before any report is sent; it makes the pointer and the touchscreens that
    // the options ask for at start.
    void SetUp() override { ASSERT_TRUE(translator_.Start()); }

    void Send(const std::vector<Report>& reports, int writer = 1) {
        // Every report of a burst gets the same timestamp and writer, as it would from one write
        // of the service.
        for (const Report& report : reports) translator_.OnReport(writer, report.data(), report.size(), now_);
    }
    void Send(const Report& report, int writer = 1) { Send(std::vector<Report>{report}, writer); }
    // The events of the device since the last call; forgets those of every device.
    Lines Take(const std::string& device) {
        Lines lines = EventLines(sink_, device);
        // Clear drops the events of every device, so a Take of one device also discards the
        // others' events.
        sink_.Clear();
        return lines;
    }

    RecordingSink sink_;
    std::vector<std::string> log_;
    ReportTranslator::Options options_;
    // Declared after the sink, the log and the options, so those are constructed before the
    // translator that is given them.
    ReportTranslator translator_{sink_, options_, [this](const std::string& line) { log_.push_back(line); }};
    uint32_t now_ = 5000;
};

TEST_F(Translation, TapIsDownPositionAndUpWithOneTrackingId) {
    Send(Burst({Down(3, 1000, 2000, 300, 500)}));
    // Width 300 and height 500 become MAJOR 500 and MINOR 300, and at 769 the defaults 300 and 200
    // become MAJOR 300 and MINOR 200: the larger side is the major. One contact gives
    // BTN_TOOL_FINGER.
    EXPECT_EQ(Take(kFrame1),
              (Lines{"EV_ABS ABS_MT_SLOT 0", "EV_ABS ABS_MT_TRACKING_ID 0", "EV_ABS ABS_MT_POSITION_X 1000",
                     "EV_ABS ABS_MT_POSITION_Y 2000", "EV_ABS ABS_MT_TOUCH_MAJOR 500", "EV_ABS ABS_MT_TOUCH_MINOR 300",
                     "EV_ABS ABS_X 1000", "EV_ABS ABS_Y 2000", "EV_KEY BTN_TOUCH 1", "EV_KEY BTN_TOOL_FINGER 1",
                     "EV_SYN SYN_REPORT 0"}));
    Send(Burst({Down(3, 1000, 2000, 300, 500)}));
    EXPECT_EQ(Take(kFrame1), Lines{}) << "a contact that stands still makes no events";
    Send(Burst({Up(3, 1000, 2000)}));
    // There is no ABS_MT_SLOT, because slot 0 is still the one last named, and ABS_X/ABS_Y are not
    // sent again for a lift.
    EXPECT_EQ(Take(kFrame1), (Lines{"EV_ABS ABS_MT_TRACKING_ID -1", "EV_KEY BTN_TOUCH 0", "EV_KEY BTN_TOOL_FINGER 0",
                                    "EV_SYN SYN_REPORT 0"}));
    Send(Burst({Down(3, 1000, 2000)}));
    const Lines again = Take(kFrame1);
    ASSERT_GE(again.size(), 2u);
    // Tracking ids go on counting: 0 went to the first touch, so this one gets 1.
    EXPECT_EQ(again[0], "EV_ABS ABS_MT_TRACKING_ID 1") << "the next touch gets a new tracking id";
    EXPECT_TRUE(log_.empty());
}

TEST_F(Translation, ContactsKeepTheirSlotsWhenTheReportsSwapThem) {
    Send(Burst({Down(1, 100, 100), Down(2, 900, 900)}));
    Take(kFrame1);
    Send(Burst({Down(2, 910, 900), Down(1, 110, 100)}));
    // Identifiers 1 and 2 got slots 0 and 1 in arrival order, and swapping the items changes
    // nothing about that. Only x moved, so only POSITION_X is written, and ABS_X follows the
    // oldest contact, slot 0's, to 110.
    EXPECT_EQ(Take(kFrame1), (Lines{"EV_ABS ABS_MT_SLOT 0", "EV_ABS ABS_MT_POSITION_X 110", "EV_ABS ABS_MT_SLOT 1",
                                    "EV_ABS ABS_MT_POSITION_X 910", "EV_ABS ABS_X 110", "EV_SYN SYN_REPORT 0"}));
}

TEST_F(Translation, ContactMissingFromABurstIsLiftedAndItsTrackingIdNotReused) {
    Send(Burst({Down(1, 100, 100), Down(2, 900, 900)}));
    Take(kFrame1);
    // The lift-offs of a scan come as a burst of their own and leave the others down.
    Send(Burst({Up(1, 100, 100)}));
    // When slot 0 frees, the single-touch emulation moves to contact 2 at 900,900, and the tool
    // goes from DOUBLETAP to FINGER, with the release written before the press.
    EXPECT_EQ(Take(kFrame1),
              (Lines{"EV_ABS ABS_MT_SLOT 0", "EV_ABS ABS_MT_TRACKING_ID -1", "EV_ABS ABS_X 900", "EV_ABS ABS_Y 900",
                     "EV_KEY BTN_TOOL_DOUBLETAP 0", "EV_KEY BTN_TOOL_FINGER 1", "EV_SYN SYN_REPORT 0"}));
    // Contact 2 left without a lifted item; contact 4 came down: slot 0 is free, slot 1 still the kernel's.
    Send(Burst({Down(4, 500, 500)}));
    // Contact 4 takes slot 0, not slot 1, which the kernel still holds down in this frame. Ids 0
    // and 1 are in use or used, so it gets 2, and slot 0 was the last one named, so no ABS_MT_SLOT
    // comes first. After that, slot 1 is lifted because contact 2 was missing from the burst.
    EXPECT_EQ(Take(kFrame1),
              (Lines{"EV_ABS ABS_MT_TRACKING_ID 2", "EV_ABS ABS_MT_POSITION_X 500", "EV_ABS ABS_MT_POSITION_Y 500",
                     "EV_ABS ABS_MT_TOUCH_MAJOR 300", "EV_ABS ABS_MT_TOUCH_MINOR 200", "EV_ABS ABS_MT_SLOT 1",
                     "EV_ABS ABS_MT_TRACKING_ID -1", "EV_ABS ABS_X 500", "EV_ABS ABS_Y 500", "EV_SYN SYN_REPORT 0"}));
    // Twelve contacts take two reports; the burst's count in the first.
    std::vector<protocol::DriverContact> twelve;
    // Identifiers 10 to 21 at x 1000 to 2100 make twelve items, one report more than ten.
    for (int id = 10; id < 22; ++id) twelve.push_back(Down(id, uint16_t(id * 100), 300));
    Send(Burst(twelve));
    const Lines lines = Take(kFrame1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EV_ABS ABS_MT_TRACKING_ID -1"), 1) << "contact 4 lifted";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("EV_ABS ABS_MT_POSITION_X", 0) == 0; }),
              12);
    EXPECT_EQ(lines.back(), "EV_SYN SYN_REPORT 0");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EV_SYN SYN_REPORT 0"), 1) << "one frame of events per burst";
}

// Button bit 1 is BTN_LEFT and bit 2 is BTN_RIGHT. The repeated report changes nothing and writes
// nothing, and the position is sent only once.
TEST_F(Translation, RightClickOfTheMouseStateMachineIsAPressAndReleaseAtTheAnchor) {
    // A touch held still: left press, release, and one scan later the right click where it was.
    Send(MouseReport(1, 16383, 8191));
    Send(MouseReport(1, 16383, 8191));
    Send(MouseReport(0, 16383, 8191));
    Send(MouseReport(2, 16383, 8191));
    Send(MouseReport(0, 16383, 8191));
    EXPECT_EQ(Take(kPointer),
              (Lines{"EV_ABS ABS_X 16383", "EV_ABS ABS_Y 8191", "EV_KEY BTN_LEFT 1", "EV_SYN SYN_REPORT 0",
                     "EV_KEY BTN_LEFT 0", "EV_SYN SYN_REPORT 0", "EV_KEY BTN_RIGHT 1", "EV_SYN SYN_REPORT 0",
                     "EV_KEY BTN_RIGHT 0", "EV_SYN SYN_REPORT 0"}));
}

TEST_F(Translation, MalformedReportsAreDroppedWithALogLineAndPressNothing) {
    Report wrongId = MouseReport(1, 10, 10);
    wrongId[0] = 5;
    Report wrongLength = MouseReport(1, 10, 10);
    wrongLength[1] = 8;
    Report unknownKind = MouseReport(1, 10, 10);
    unknownKind[2] = 9;
    Report contactsCutShort = Burst({Down(1, 10, 10)})[0];
    // Cut to 60 bytes, the report cannot hold its full length of items.
    contactsCutShort.resize(60);
    Report continuesNothing = Burst({Down(1, 10, 10)})[0];
    // A count of 0 marks a continuation, but no burst is open for it to continue.
    continuesNothing[2 + 101] = 0;
    const std::vector<std::pair<std::string, Report>> cases = {
        {"empty", {}},
        {"wrong report id", wrongId},
        {"wrong payload length", wrongLength},
        {"unknown kind", unknownKind},
        {"contacts cut short", contactsCutShort},
        {"continues no burst", continuesNothing},
    };
    int writer = 10;
    for (const auto& [name, report] : cases) {
        log_.clear();
        Send(report, ++writer);  // a writer of its own, so that each one's first drop is logged
        EXPECT_EQ(log_.size(), 1u) << name;
    }
    // The message is built only when the expectation fails, so front() is called only when there
    // is an event.
    EXPECT_TRUE(sink_.Events().empty()) << EventLine(sink_.Events().front());
}

TEST_F(Translation, SilenceAndDisconnectionLiftEverythingAndReleaseTheButtons) {
    Send(Burst({Down(1, 100, 100)}), 1);
    Send(MouseReport(1, 200, 200), 2);
    // Identifier 50 falls in the second block of 48 identifiers, that of frame 2, in the way
    // 2*48+5 goes to frame 3 below.
    Send(Burst({Down(50, 100, 100)}), 3);  // frame 2, from a writer that goes on
    sink_.Clear();
    now_ += ReportTranslator::kSilenceMs - 1;
    Send(Burst({Down(50, 100, 100)}), 3);
    translator_.LiftSilent(now_);
    EXPECT_TRUE(sink_.Events().empty()) << "not silent for long enough yet";
    now_ += 1;
    // At exactly kSilenceMs without a report, writers 1 and 2 count as silent: the limit includes
    // its own value.
    translator_.LiftSilent(now_);
    EXPECT_TRUE(EventLines(sink_, "SkyPlate Touch Frame 2").empty()) << "writer 3 spoke 1 ms before";
    // Silence releases the held left button without sending a position.
    EXPECT_EQ(EventLines(sink_, kPointer), (Lines{"EV_KEY BTN_LEFT 0", "EV_SYN SYN_REPORT 0"}));
    EXPECT_EQ(Take(kFrame1), (Lines{"EV_ABS ABS_MT_TRACKING_ID -1", "EV_KEY BTN_TOUCH 0", "EV_KEY BTN_TOOL_FINGER 0",
                                    "EV_SYN SYN_REPORT 0"}));
    // Disconnection lifts writer 3's contacts at once, without waiting for silence.
    translator_.OnDisconnected(3);
    EXPECT_EQ(EventLines(sink_, "SkyPlate Touch Frame 2"), (Lines{"EV_ABS ABS_MT_TRACKING_ID -1", "EV_KEY BTN_TOUCH 0",
                                                                  "EV_KEY BTN_TOOL_FINGER 0", "EV_SYN SYN_REPORT 0"}));
}

TEST(TranslationFrames, OneTouchscreenPerFrameNamedByItsNumberWithTheResolutionOfItsSize) {
    RecordingSink sink;
    ReportTranslator::Options options;
    // One touchscreen at start gives the pointer and frame 1; frameSizes is keyed by frame index,
    // so index 2 sizes "Frame 3".
    options.touchscreensAtStart = 1;
    options.frameSizes[2] = {1430, 805};
    std::vector<std::string> log;
    ReportTranslator translator(sink, options, [&](const std::string& line) { log.push_back(line); });
    ASSERT_TRUE(translator.Start());
    ASSERT_EQ(sink.Devices().size(), 2u);
    EXPECT_EQ(sink.Devices()[0].name, kPointer);
    EXPECT_EQ(sink.Devices()[1].name, kFrame1);
    // 101 makes frame 3 on demand, 5 goes to frame 1, and 250 belongs to no frame and is only
    // logged.
    for (const Report& report : Burst({Down(2 * 48 + 5, 100, 100), Down(5, 200, 200), Down(250, 1, 1)}))
        translator.OnReport(1, report.data(), report.size(), 0);
    ASSERT_EQ(sink.Devices().size(), 3u);
    const DeviceDescription third = sink.Devices()[2];
    EXPECT_EQ(third.name, "SkyPlate Touch Frame 3");
    const auto axis = [&](unsigned code) {
        return *std::find_if(third.axes.begin(), third.axes.end(),
                             [&](const AbsoluteAxis& a) { return a.code == code; });
    };
    // Resolutions are rounded to the nearest unit: 32767/1430 is 22.9, so 23, and 32767/805 is
    // 40.7, so 41.
    EXPECT_EQ(axis(ABS_MT_POSITION_X).resolution, 23);  // 32767 / 1430 mm
    EXPECT_EQ(axis(ABS_MT_POSITION_Y).resolution, 41);  // 32767 / 805 mm
    EXPECT_EQ(axis(ABS_MT_POSITION_X).maximum, 32767);
    // at(1) because at(0) is ABS_MT_SLOT 0; each touchscreen counts its own tracking ids from 0.
    EXPECT_EQ(EventLines(sink, "SkyPlate Touch Frame 3").at(1), "EV_ABS ABS_MT_TRACKING_ID 0");
    EXPECT_EQ(EventLines(sink, kFrame1).at(1), "EV_ABS ABS_MT_TRACKING_ID 0");
    ASSERT_EQ(log.size(), 1u) << "identifier 250 belongs to no frame";
    EXPECT_NE(log[0].find("250"), std::string::npos) << log[0];
}

TEST(BridgeCommandLine, OptionsAndTheirRefusals) {
    BridgeOptions options;
    std::string error;
    ASSERT_TRUE(
        ParseBridgeOptions({"--dir", "/tmp/d", "--frames", "2", "--size", "1:1430x805", "--name", "x"}, options, error))
        << error;
    EXPECT_EQ(options.folder, "/tmp/d");
    EXPECT_EQ(options.name, "x");
    EXPECT_EQ(options.translation.touchscreensAtStart, 2);
    // The command line numbers frames from 1, so "--size 1:..." is stored under index 0.
    EXPECT_EQ(options.translation.frameSizes.at(0).widthMm, 1430);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--frames", "6"},
                                                                                     {"--size", "0:10x10"},
                                                                                     {"--size", "1:10x"},
                                                                                     {"--name", "../x"},
                                                                                     {"--bogus", "1"},
                                                                                     {"--dir"},
                                                                                     {"--dir", ""}}) {
        // Each refusal parses into fresh options, so whatever a failed parse left behind cannot
        // reach the next case.
        BridgeOptions refused;
        error.clear();
        EXPECT_FALSE(ParseBridgeOptions(bad, refused, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace skyplate::bridge
