// The advanced settings' reads and writes against a scripted frame: device values to control values and
// back, the pen item rule, the order of the writes and where a failure stops them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "SkyPlateFrame/advanced/AdvancedSettings.h"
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

// A frame as it leaves the factory, but with both TUIO switches apart and the pen on.
ScriptedFrame TypicalFrame() {
    ScriptedFrame frame;
    frame.softwareMode.ipType = 1;
    frame.softwareMode.ipAddress = {127, 0, 0, 1};
    // These spare bytes are non-zero so that the whole-block comparison in the write test catches
    // any byte of the read block that is not sent back as it was read.
    frame.softwareMode.unused5 = {0xAB, 0xCD};
    frame.softwareMode.udpPort = 3333;
    frame.softwareMode.tcpPort = 3000;
    frame.softwareMode.tuioUdpMode = 1;
    frame.softwareMode.win7Mode = 1;
    // The blob limits are far from the fixed values the write sends (0, 0, 0 and 0.05), so a write
    // that kept the frame's values would fail the checks.
    frame.effects.maxBlobs = 10;
    frame.effects.minBlobSize = 0.5f;
    frame.effects.maxBlobSize = 9.0f;
    frame.effects.maxBlobDistance = 50.0f;
    frame.effects.rightClick = 1;
    frame.effects.rightClickDelay = 2000;
    frame.effects.rightClickRange = 0.3f;
    // 599 rather than 600: with truncation to whole hundreds, the double-click speed reads as 5,
    // not 6.
    frame.effects.doubleClickDelay = 599;
    frame.effects.smooth = 2;
    PenConfigItem pen;
    pen.penEnable = 1;
    // The pen item is present with the frame's tag and the pen on, so a plain read writes nothing.
    frame.SetItem(NVM_INDEX_PEN_CFG, pen);
    return frame;
}

TEST(AdvancedSettingsConversion, DevicesValuesToSlidersAndBack) {
    struct Case {
        int32_t delayMs;
        int slider;
    };
    // Each delay maps to its milliseconds divided by 100, truncated. For example, 2099 gives 20,
    // and 0 gives 0.
    for (Case c : {Case{2000, 20}, Case{2099, 20}, Case{800, 8}, Case{3200, 32}, Case{500, 5}, Case{0, 0}})
        EXPECT_EQ(DelaySliderValue(c.delayMs), c.slider) << c.delayMs;
    EXPECT_EQ(DelayFromSlider(32), 3200);

    // Every range the slider can write reads back as the same position (float arithmetic, as stored).
    for (int slider = kClickRangeRange.minimum; slider <= kClickRangeRange.maximum; ++slider)
        EXPECT_EQ(RangeSliderValue(RangeFromSlider(slider)), slider) << slider;
    // The slider position is tenths of the range, so position 3 becomes 0.3f, and 0.3f reads back
    // as 3.
    EXPECT_EQ(RangeFromSlider(3), 0.3f);
    EXPECT_EQ(RangeSliderValue(0.3f), 3);
    EXPECT_EQ(RangeSliderValue(0.25f), 2) << "truncated, not rounded";
}

// A read asks for the software mode, then the effects, then NVM item 2. It sends no set or write
// when every answer is usable.
TEST(AdvancedSettingsRead, ShowsTheFramesValuesAndSendsNoWrite) {
    ScriptedFrame frame = TypicalFrame();
    AdvancedSettings settings(frame.Sender());
    ASSERT_TRUE(settings.ReadSettings());

    const AdvancedControls& shown = settings.Controls();
    EXPECT_TRUE(shown.rightClickSimulation);
    EXPECT_EQ(shown.rightClickDuration, 20);
    // 599 ms truncates to 5.
    EXPECT_EQ(shown.doubleClickSpeed, 5);
    EXPECT_EQ(shown.clickRange, 3);
    EXPECT_EQ(shown.smooth, 2);
    EXPECT_TRUE(shown.penpointRecognizer);
    EXPECT_TRUE(shown.tuioSupport) << "one TUIO output on is enough";
    EXPECT_EQ(frame.Commands(),
              (Commands{PACKET_IDEN_GET_SOFTWARE_MODE_INFO, PACKET_IDEN_GET_EFFECTS, PACKET_IDEN_READ_NVM}));
}

TEST(AdvancedSettingsRead, PenItemRule) {
    // A frame whose item 2 is missing or carries a foreign tag gets it written with the pen off; an item
    // that cannot be read at all is taken as off and left alone.
    for (const char* situation : {"missing", "foreign tag", "no answer"}) {
        SCOPED_TRACE(situation);
        ScriptedFrame frame = TypicalFrame();
        const std::string what = situation;
        if (what == "missing") frame.items.clear();
        // Any tag other than NvmItemRecord::kTag counts as foreign, just like a missing item.
        if (what == "foreign tag") frame.items[NVM_INDEX_PEN_CFG].tag = 0x12345678;
        if (what == "no answer") frame.failingItems.insert(NVM_INDEX_PEN_CFG);

        AdvancedSettings settings(frame.Sender());
        ASSERT_TRUE(settings.ReadSettings());
        EXPECT_FALSE(settings.Controls().penpointRecognizer);
        const auto writes = frame.Sent(PACKET_IDEN_WRITE_NVM);
        // When the item never answers, the read has nothing it could safely overwrite, so the case
        // ends after checking that no write was sent.
        if (what == "no answer") {
            EXPECT_TRUE(writes.empty());
            continue;
        }
        ASSERT_EQ(writes.size(), 1u);
        const NvmItemRecord written = writes[0].As<NvmItemRecord>();
        EXPECT_EQ(written.item, NVM_INDEX_PEN_CFG);
        // The written record carries the item's full length and the record tag, not only the pen
        // flag.
        EXPECT_EQ(written.length, 40u);
        EXPECT_EQ(written.tag, NvmItemRecord::kTag);
        EXPECT_EQ(written.DataAs<PenConfigItem>()->penEnable, 0u);
    }
}

// Each case fails one of the two block reads. The read returns false, logs the failure and leaves
// every control at its default.
TEST(AdvancedSettingsRead, ABlockThatCannotBeReadKeepsTheDefaults) {
    for (uint32_t failing : {PACKET_IDEN_GET_SOFTWARE_MODE_INFO, PACKET_IDEN_GET_EFFECTS}) {
        ScriptedFrame frame = TypicalFrame();
        frame.failing.insert(failing);
        AdvancedSettings settings(frame.Sender());
        // Logging goes to the debugger output, which lands on stderr, so the capture below can see
        // the failure line.
        ScopedLogSettings log(true, 0, ZelSource::LOG_TO_DEBUGGER);
        OutputCapture debugger(STDERR_FILENO);
        EXPECT_FALSE(settings.ReadSettings());
        const std::string lines = debugger.Finish();
        EXPECT_NE(lines.find("Exception - Get response failed! "), std::string::npos) << lines;
        // An unread effects or mode block leaves the slider at its minimum and TUIO off.
        EXPECT_EQ(settings.Controls().rightClickDuration, kRightClickDurationRange.minimum);
        EXPECT_FALSE(settings.Controls().tuioSupport);
        EXPECT_TRUE(frame.Sent(PACKET_IDEN_READ_NVM).empty()) << "stops before the pen item";
    }
}

// These values differ from what TypicalFrame reads in the simulation, duration, speed, smoothing
// and TUIO settings. The range and the pen match it.
AdvancedControls Changed() {
    AdvancedControls controls;
    controls.rightClickSimulation = false;
    controls.penpointRecognizer = true;
    controls.tuioSupport = false;
    controls.rightClickDuration = 32;
    controls.doubleClickSpeed = 7;
    controls.clickRange = 3;
    controls.smooth = 4;
    return controls;
}

TEST(AdvancedSettingsWrite, WritesEveryBlockInOrderWithTheFixedValues) {
    ScriptedFrame frame = TypicalFrame();
    AdvancedSettings settings(frame.Sender());
    ASSERT_TRUE(settings.ReadSettings());
    const SoftwareModeBlock before = frame.softwareMode;
    // Clearing the record here drops the read's requests, so Commands() lists only what the write
    // sends.
    frame.sent.clear();

    settings.WriteSettings(Changed());
    // The write reads the effects block again before setting it. It then writes the pen item and
    // the software mode block, in that order.
    EXPECT_EQ(frame.Commands(), (Commands{PACKET_IDEN_GET_EFFECTS, PACKET_IDEN_SET_EFFECTS, PACKET_IDEN_WRITE_NVM,
                                          PACKET_IDEN_SET_SOFTWARE_MODE_INFO}));
    const EffectsBlock& effects = frame.effects;
    // The blob limits go out as fixed values, whatever the frame held (10, 0.5, 9 and 50 here).
    EXPECT_EQ(effects.maxBlobs, 0);
    EXPECT_EQ(effects.minBlobSize, 0.0f);
    EXPECT_EQ(effects.maxBlobSize, 0.0f);
    EXPECT_EQ(effects.maxBlobDistance, 0.05f);
    EXPECT_EQ(effects.rightClick, 0);
    // Slider 32 becomes 3200 ms, and speed 7 becomes 700 ms.
    EXPECT_EQ(effects.rightClickDelay, 3200);
    EXPECT_EQ(effects.doubleClickDelay, 700);
    EXPECT_EQ(effects.rightClickRange, 0.3f);
    EXPECT_EQ(effects.smooth, 4);

    const NvmItemRecord& pen = frame.items[NVM_INDEX_PEN_CFG];
    EXPECT_EQ(pen.length, 40u);
    EXPECT_EQ(pen.DataAs<PenConfigItem>()->penEnable, 1u);

    // Only the TUIO switches change; everything else goes back as it was read.
    SoftwareModeBlock expected = before;
    // Changed() turns TUIO off, so both outputs are written as 0.
    expected.tuioTcpMode = expected.tuioUdpMode = 0;
    EXPECT_EQ(EncodeBlock(frame.softwareMode), EncodeBlock(expected));

    AdvancedControls tuioOn = Changed();
    tuioOn.tuioSupport = true;
    // Turning TUIO back on sets both outputs to 1, although the frame was read with only UDP on.
    settings.WriteSettings(tuioOn);
    EXPECT_EQ(frame.softwareMode.tuioTcpMode, 1);
    EXPECT_EQ(frame.softwareMode.tuioUdpMode, 1);
}

TEST(AdvancedSettingsWrite, EveryValueTheUserDidNotChangeGoesBackAsTheFrameHeldIt) {
    struct Case {
        const char* what;
        void (*hold)(ScriptedFrame&);
        void (*check)(const ScriptedFrame&);
    };
    // Each case puts an unusual value in the frame. The user then changes only the smoothing, and
    // the unusual value must come back unchanged.
    const Case cases[] = {
        {"a delay between two slider steps", [](ScriptedFrame& f) { f.effects.rightClickDelay = 2050; },
         [](const ScriptedFrame& f) { EXPECT_EQ(f.effects.rightClickDelay, 2050); }},
        {"a range beyond the slider", [](ScriptedFrame& f) { f.effects.rightClickRange = 1.5f; },
         [](const ScriptedFrame& f) { EXPECT_EQ(f.effects.rightClickRange, 1.5f); }},
        {"a range that is no number", [](ScriptedFrame& f) { f.effects.rightClickRange = std::nanf(""); },
         [](const ScriptedFrame& f) { EXPECT_TRUE(std::isnan(f.effects.rightClickRange)); }},
        {"a negative delay", [](ScriptedFrame& f) { f.effects.doubleClickDelay = -500; },
         [](const ScriptedFrame& f) { EXPECT_EQ(f.effects.doubleClickDelay, -500); }},
        {"right-click simulation held as 2", [](ScriptedFrame& f) { f.effects.rightClick = 2; },
         [](const ScriptedFrame& f) { EXPECT_EQ(f.effects.rightClick, 2); }},
        {"TUIO on for one of the two outputs", [](ScriptedFrame&) {},
         [](const ScriptedFrame& f) {
             // TUIO reads as on because UDP is on. Since the user left the box alone, the split
             // between the two outputs survives instead of becoming 1 and 1.
             EXPECT_EQ(f.softwareMode.tuioUdpMode, 1);
             EXPECT_EQ(f.softwareMode.tuioTcpMode, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFrame frame = TypicalFrame();
        c.hold(frame);
        AdvancedSettings settings(frame.Sender());
        ASSERT_TRUE(settings.ReadSettings());
        // The user changes one thing only: the smoothing.
        AdvancedControls controls = settings.Controls();
        controls.smooth = 5;
        settings.WriteSettings(controls);
        EXPECT_EQ(frame.effects.smooth, 5);
        c.check(frame);
        EXPECT_EQ(frame.effects.maxBlobDistance, 0.05f);  // the fixed values all the same
        // The pen stays on, because TypicalFrame's item had it on and the controls kept it.
        EXPECT_EQ(frame.items[NVM_INDEX_PEN_CFG].DataAs<PenConfigItem>()->penEnable, 1u);
    }
    // Out of a slider's range is what the dialog names; NaN reads as outside too.
    EXPECT_TRUE(IsOutsideSlider(RangeSliderValue(1.5f), kClickRangeRange));
    EXPECT_TRUE(IsOutsideSlider(RangeSliderValue(std::nanf("")), kClickRangeRange));
    EXPECT_TRUE(IsOutsideSlider(DelaySliderValue(-500), kDoubleClickSpeedRange));
    EXPECT_FALSE(IsOutsideSlider(RangeSliderValue(0.3f), kClickRangeRange));
}

// Each case fails one request in the write sequence. The failing request is still sent and logged
// with its own line, and nothing after it goes out.
TEST(AdvancedSettingsWrite, AFailureIsLoggedAndStopsTheLaterWrites) {
    struct Case {
        uint32_t failing;
        const char* line;
        Commands sent;
    };
    // A failed effects read stops the write before any set, so the frame is left untouched.
    const Case cases[] = {
        {PACKET_IDEN_GET_EFFECTS, "Get effects failed! ", {PACKET_IDEN_GET_EFFECTS}},
        {PACKET_IDEN_SET_EFFECTS, "Set effections failed! ", {PACKET_IDEN_GET_EFFECTS, PACKET_IDEN_SET_EFFECTS}},
        {PACKET_IDEN_WRITE_NVM,
         "Set multi-config failed! ",
         {PACKET_IDEN_GET_EFFECTS, PACKET_IDEN_SET_EFFECTS, PACKET_IDEN_WRITE_NVM}},
        {PACKET_IDEN_SET_SOFTWARE_MODE_INFO,
         "Set soft-config failed! ",
         {PACKET_IDEN_GET_EFFECTS, PACKET_IDEN_SET_EFFECTS, PACKET_IDEN_WRITE_NVM, PACKET_IDEN_SET_SOFTWARE_MODE_INFO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptedFrame frame = TypicalFrame();
        AdvancedSettings settings(frame.Sender());
        ASSERT_TRUE(settings.ReadSettings());
        frame.sent.clear();
        frame.failing.insert(c.failing);

        ScopedLogSettings log(true, 0, ZelSource::LOG_TO_DEBUGGER);
        OutputCapture debugger(STDERR_FILENO);
        settings.WriteSettings(Changed());
        const std::string lines = debugger.Finish();
        EXPECT_NE(lines.find(std::string("Exception - ") + c.line + " with last error"), std::string::npos) << lines;
        EXPECT_EQ(frame.Commands(), c.sent);
    }
}

TEST(AdvancedSettingsWrite, ASoftwareModeBlockNeverReadIsReadBeforeItIsWritten) {
    // The dialog opened while the frame did not answer; by Done it does. Writing back the zeros of the
    // unread block would turn the frame's ports and touch modes off.
    ScriptedFrame frame = TypicalFrame();
    // The mode block never answers during the read, so the settings hold only the zeros it started
    // with.
    frame.failing.insert(PACKET_IDEN_GET_SOFTWARE_MODE_INFO);
    AdvancedSettings settings(frame.Sender());
    ASSERT_FALSE(settings.ReadSettings());
    frame.failing.clear();
    frame.sent.clear();

    // Before setting the mode block, the write now asks for it first, because it was never read.
    settings.WriteSettings(Changed());
    EXPECT_EQ(frame.Commands(), (Commands{PACKET_IDEN_GET_EFFECTS, PACKET_IDEN_SET_EFFECTS, PACKET_IDEN_WRITE_NVM,
                                          PACKET_IDEN_GET_SOFTWARE_MODE_INFO, PACKET_IDEN_SET_SOFTWARE_MODE_INFO}));
    // Ports and the touch mode come from the fresh read. Only TUIO follows the controls, and
    // Changed() has it off.
    EXPECT_EQ(frame.softwareMode.udpPort, 3333);
    EXPECT_EQ(frame.softwareMode.tcpPort, 3000);
    EXPECT_EQ(frame.softwareMode.win7Mode, 1);
    EXPECT_EQ(frame.softwareMode.tuioUdpMode, 0);

    // Still unreadable: nothing of it is written.
    ScriptedFrame silent = TypicalFrame();
    silent.failing.insert(PACKET_IDEN_GET_SOFTWARE_MODE_INFO);
    AdvancedSettings unread(silent.Sender());
    ASSERT_FALSE(unread.ReadSettings());
    unread.WriteSettings(Changed());
    // With no mode block read, the write sends no software mode set at all.
    EXPECT_TRUE(silent.Sent(PACKET_IDEN_SET_SOFTWARE_MODE_INFO).empty());
}

}  // namespace
}  // namespace skyplate::frame
