// The bridge's devices through the kernel's uinput: frame 1's touchscreen appears under /dev/input with
// the capabilities a desktop needs (read back with libevdev), and a tap written by the translator is read
// back from its event node. The reader grabs the node first, so that the tap never reaches a desktop that
// may run on the machine. Skips, with the reason, where uinput is missing or cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "SkyPlateInputBridge/UinputSink.h"
#include "SkyPlateInputBridge/tests/BridgeTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace skyplate::bridge {
namespace {

using namespace testing;
struct EvdevDeleter {
    void operator()(libevdev* device) const { libevdev_free(device); }
};

TEST(Uinput, TouchscreenAppearsWithItsCapabilitiesAndATapIsReadBack) {
    UinputSink sink;
    std::string why;
    if (!sink.Available(why)) GTEST_SKIP() << why;
    std::vector<std::string> log;
    ReportTranslator translator(sink, {}, [&](const std::string& line) { log.push_back(line); });
    ASSERT_TRUE(translator.Start()) << (log.empty() ? "" : log.back());
    // "frame 1's touchscreen at /dev/input/eventN"
    std::string node;
    for (const std::string& line : log)
        if (line.rfind("frame 1's touchscreen at ", 0) == 0) node = line.substr(line.rfind(' ') + 1);
    ASSERT_FALSE(node.empty()) << "the kernel named no event node";
    int fd = -1;
    skyplate::tests::WaitUntil([&] { return (fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 3000);
    ASSERT_GE(fd, 0) << node << " did not appear";
    libevdev* raw = nullptr;
    ASSERT_EQ(libevdev_new_from_fd(fd, &raw), 0);
    std::unique_ptr<libevdev, EvdevDeleter> device(raw);
    ASSERT_EQ(libevdev_grab(device.get(), LIBEVDEV_GRAB), 0) << "the tap would reach the desktop";

    EXPECT_STREQ(libevdev_get_name(device.get()), "SkyPlate Touch Frame 1");
    EXPECT_TRUE(libevdev_has_property(device.get(), INPUT_PROP_DIRECT));
    for (unsigned key : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_QUINTTAP})
        EXPECT_TRUE(libevdev_has_event_code(device.get(), EV_KEY, key)) << key;
    EXPECT_EQ(libevdev_get_num_slots(device.get()), Touchscreen::kSlots);
    for (unsigned axis : {ABS_X, ABS_Y, ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_TOUCH_MAJOR, ABS_MT_TOUCH_MINOR}) {
        ASSERT_TRUE(libevdev_has_event_code(device.get(), EV_ABS, axis)) << axis;
        EXPECT_EQ(libevdev_get_abs_maximum(device.get(), axis), 32767) << axis;
    }

    for (const auto& burst : {Burst({Down(0, 16000, 8000)}), Burst({Up(0, 16000, 8000)})})
        for (const Report& report : burst) translator.OnReport(1, report.data(), report.size(), 0);
    Lines lines;
    input_event event{};
    const auto lifted = [&] {
        return std::find(lines.begin(), lines.end(), "EV_KEY BTN_TOUCH 0") != lines.end() &&
               lines.back() == "EV_SYN SYN_REPORT 0";
    };
    while (!lifted()) {
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 3000), 1) << "events so far: " << lines.size();
        while (libevdev_next_event(device.get(), LIBEVDEV_READ_FLAG_NORMAL, &event) == LIBEVDEV_READ_STATUS_SUCCESS) {
            lines.push_back(EventLine({"", event.type, event.code, event.value}).substr(2));
        }
    }
    const std::vector<ContactTrack> tracks = ReplayContacts(lines);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(tracks[0].lifted);
    ASSERT_FALSE(tracks[0].positions.empty());
    libevdev_grab(device.get(), LIBEVDEV_UNGRAB);
    close(fd);
}

}  // namespace
}  // namespace skyplate::bridge
