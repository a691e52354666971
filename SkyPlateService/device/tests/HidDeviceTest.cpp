// Emulated HID devices through the real discovery and access paths, and ZelHID's rules on top of them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "SkyPlateService/device/ZelHID.h"
#include "SkyPlateService/device/tests/EmulatedFrame.h"
#include "ZelSource/platform/hid.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::device {

using namespace skyplate::tests;
using namespace testing;
namespace {

using namespace ZelSource;
using Message = EmulatedFrame::Message;

// Each test gets its own temp folder, with SKYPLATE_DEVICE_DIR pointing at it and
// SKYPLATE_SYSFS_ROOT pointing at a "no-sysfs" path inside it that is never created, so no hidraw
// node can be found there.
class EmulatedDevices : public ::testing::Test {
protected:
    // folder_ is declared before the two environment members, so it is built first and its Path()
    // already exists in this initializer list; on teardown the variables are restored before the
    // folder goes.
    EmulatedDevices()
        : deviceDir_("SKYPLATE_DEVICE_DIR", folder_.Path()), noHidraw_("SKYPLATE_SYSFS_ROOT", folder_ / "no-sysfs") {}

    // Starts from the emulated frame's descriptor and overrides only vendor, product and usage
    // page; the default page 0xFF00 is the one the frame's vendor collection uses.
    static hidsock::Descriptor Describe(uint16_t vendor, uint16_t product, uint16_t usagePage = 0xFF00) {
        hidsock::Descriptor descriptor = EmulatedFrame::FrameDescriptor();
        descriptor.vendor = vendor;
        descriptor.product = product;
        descriptor.usagePage = usagePage;
        return descriptor;
    }

    // Builds a 64-byte message with head copied to its start and zeros after it, e.g. Report({3,
    // 0x10}) gives 3, 0x10 and then 62 zeros; head must not be longer than 64 bytes.
    static Message Report(std::initializer_list<uint8_t> head) {
        Message report(64, 0);
        std::copy(head.begin(), head.end(), report.begin());
        return report;
    }

    // The frame plugged in and opened with a 1000 ms time-out, once the frame has taken the connection.
    static void PlugInAndOpen(EmulatedFrame& frame, HidDeviceHandle*& handle) {
        // ASSERT_* only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test; the frame must be plugged in before OpenHidDevice can reach its socket.
        ASSERT_TRUE(frame.PlugIn());
        handle = OpenHidDevice(frame.Path());
        ASSERT_NE(handle, nullptr);
        SetHidDeviceTimeout(handle, 0, 1000);
        // Waiting for the host after opening makes sure reports sent next go to this handle.
        ASSERT_TRUE(frame.WaitForHost());
    }

    TempFolder folder_;
    ScopedEnvironment deviceDir_, noHidraw_;
};

// The name prefixes set the folder order a- to h-; only b-frame and d-second are expected in the
// list: the other vendor, the driver's product, the bad and non-HID messages, the plain file and
// the socket left behind are all left out.
TEST_F(EmulatedDevices, EnumerationListsOurVendorAndFindsTheVendorCollection) {
    EmulatedFrame frame(folder_ / "b-frame"), driver(folder_ / "c-driver"), other(folder_ / "a-other"),
        secondCollection(folder_ / "d-second"), badDescriptor(folder_ / "e-bad"), notHid(folder_ / "f-garbage");
    ASSERT_TRUE(frame.PlugIn());
    ASSERT_TRUE(driver.PlugIn(Describe(0x7A1C, 0x1002)));
    ASSERT_TRUE(other.PlugIn(Describe(0x1234, 0x1001)));
    ASSERT_TRUE(secondCollection.PlugIn(Describe(0x7A1C, 0x1001, 0x000D)));
    ASSERT_TRUE(badDescriptor.PlugInWithMessage("HIDSOCK/1\nvendor=7A1C\nproduct=10G1\n"));
    ASSERT_TRUE(notHid.PlugInWithMessage("hello\n"));
    // A regular file in the device folder, not a socket.
    std::ofstream(folder_ / "g-file") << "not a socket";
    {
        // gone is destroyed at the end of this block, so h-gone is a socket file nobody accepts
        // on.
        EmulatedFrame gone(folder_ / "h-gone");  // its socket file stays behind, with nobody listening
        ASSERT_TRUE(gone.PlugIn());
    }

    HidDeviceInfo* list = EnumerateHidDevices(kHidProductFrame);
    std::vector<std::string> listed;
    for (HidDeviceInfo* node = list; node; node = node->next) listed.push_back(node->path);
    ASSERT_EQ(listed, (std::vector<std::string>{frame.Path(), secondCollection.Path()}));
    // The text fields of the first node come from the frame's default descriptor.
    EXPECT_EQ(list->serialNumber, L"0123456789ABCDEF");
    EXPECT_EQ(list->manufacturer, L"Test Bench");
    EXPECT_EQ(list->product, L"Emulated Frame");
    FreeHidDeviceInfo(list);

    std::vector<std::string> paths;
    // Unlike enumeration, FindDevicePaths leaves out d-second, whose collection is on usage page
    // 0x000D rather than the vendor page.
    EXPECT_TRUE(FindDevicePaths(kHidProductFrame, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{frame.Path()}));
    paths.clear();
    EXPECT_TRUE(FindDevicePaths(kHidProductDriver, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{driver.Path()}));
}

// Each case must make OpenHidDevice fail with errno EPROTO; 17A1C is over 0xFFFF, and report
// lengths must be decimal.
TEST_F(EmulatedDevices, DescriptorMessagesThatMakeADeviceUnusable) {
    const std::pair<const char*, std::string> cases[] = {
        {"wrong magic", "HIDSOCK/2\nvendor=7A1C\nproduct=1001\n"},
        {"no vendor", "HIDSOCK/1\nproduct=1001\n"},
        {"vendor past 16 bits", "HIDSOCK/1\nvendor=17A1C\nproduct=1001\n"},
        {"report length not decimal", "HIDSOCK/1\nvendor=7A1C\nproduct=1001\ninput_report=0x40\n"},
        {"empty", ""},
        {"binary", std::string("\0\xFF\x01", 3)},
    };
    for (const auto& [name, message] : cases) {
        // Every case reuses the same socket path; the previous device is destroyed at the end of
        // each iteration, which frees it.
        EmulatedFrame device(folder_ / "device");
        ASSERT_TRUE(device.PlugInWithMessage(message)) << name;
        EXPECT_EQ(OpenHidDevice(device.Path()), nullptr) << name;
        EXPECT_EQ(errno, EPROTO) << name;
    }
    // Keys in any order, unknown keys and lines without "=" pass.
    EmulatedFrame device(folder_ / "device");
    // The vendor is given in lower-case hex and still passes.
    ASSERT_TRUE(device.PlugInWithMessage("HIDSOCK/1\ncolour=blue\nproduct=1001\nnonsense\nvendor=7a1c\n"));
    HidDeviceHandle* handle = OpenHidDevice(device.Path());
    ASSERT_NE(handle, nullptr);
    CloseHidDevice(handle);
}

TEST_F(EmulatedDevices, ReadsDropEmptyAndOversizedMessagesAndSeeTheDeviceGo) {
    EmulatedFrame frame(folder_ / "frame");
    HidDeviceHandle* handle = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlugInAndOpen(frame, handle));

    uint8_t buffer[64];
    // An empty message is dropped and the read returns 0, not -1; a 65-byte message does the same,
    // being longer than the 64-byte buffer.
    frame.SendMessage({});
    EXPECT_EQ(ReadHidReport(handle, buffer, sizeof buffer), 0);
    frame.SendMessage(Message(65, 0x33));
    EXPECT_EQ(ReadHidReport(handle, buffer, sizeof buffer), 0);
    frame.SendMessage(Report({3, 0x10}));
    EXPECT_EQ(ReadHidReport(handle, buffer, sizeof buffer), 64);
    EXPECT_EQ(buffer[1], 0x10);

    frame.PullOut();
    EXPECT_EQ(ReadHidReport(handle, buffer, sizeof buffer), -1);
    // A lost device is told apart from silence by errno not being ETIMEDOUT.
    EXPECT_NE(errno, ETIMEDOUT);
    EXPECT_FALSE(HidDeviceErrorText(handle).empty());
    EXPECT_EQ(WriteHidReport(handle, buffer, sizeof buffer), -1);
    CloseHidDevice(handle);
}

// One read takes every report that is waiting, in order, and drops what is no report between them.
TEST_F(EmulatedDevices, ABatchReadTakesTheReadyReportsInOrder) {
    EmulatedFrame frame(folder_ / "frame");
    HidDeviceHandle* handle = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlugInAndOpen(frame, handle));

    // Sent in order: reports 1 and 2, an oversized message, report 3, report 4, a report with id
    // 0, report 5.
    for (uint8_t i = 1; i <= 5; ++i) {
        frame.SendMessage(Report({3, i}));
        if (i == 2) frame.SendMessage(Message(65, 0x33));  // too long: dropped
        if (i == 4) frame.SendMessage(Report({0, 0x44}));  // no report id: one byte shorter
    }
    uint8_t buffer[4][64];
    int lengths[4] = {};
    // Four slots of 64 bytes each; the first read uses its four messages on reports 1, 2, 3 and
    // the dropped one, so it returns 3.
    ASSERT_EQ(ReadHidReports(handle, buffer[0], 64, 4, lengths), 3) << "four messages, one of them dropped";
    EXPECT_EQ((std::vector<int>{buffer[0][1], buffer[1][1], buffer[2][1]}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ((std::vector<int>(lengths, lengths + 3)), (std::vector<int>{64, 64, 64}));
    ASSERT_EQ(ReadHidReports(handle, buffer[0], 64, 4, lengths), 3);
    // The id-0 report lost its leading zero, so 0x44 is at byte 0 of its slot and its length is
    // 63.
    EXPECT_EQ((std::vector<int>{buffer[0][1], buffer[1][0], buffer[2][1]}), (std::vector<int>{4, 0x44, 5}));
    EXPECT_EQ((std::vector<int>(lengths, lengths + 3)), (std::vector<int>{64, 63, 64}));

    frame.PullOut();
    // Once the frame is gone, the batch read fails as a whole with -1.
    EXPECT_EQ(ReadHidReports(handle, buffer[0], 64, 4, lengths), -1);
    CloseHidDevice(handle);
}

// Opens the frame through ZelHID with a 40 ms I/O time-out, so reads with no report end quickly;
// the time-out is set before Enable and EnsureOpen.
class ZelHIDOnFrame : public EmulatedDevices {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame_.PlugIn());
        hid_.SetIoTimeout(kShortTimeoutMs);
        hid_.Enable();
        ASSERT_TRUE(hid_.EnsureOpen(frame_.Path()));
        ASSERT_TRUE(frame_.WaitForHost());
    }

    static constexpr unsigned kShortTimeoutMs = 40;
    // folder_ belongs to the base class, which is built first, so it can be used here.
    EmulatedFrame frame_{folder_ / "frame"};
    ZelHID hid_;
    uint8_t buffer_[64] = {};
};

TEST_F(ZelHIDOnFrame, OnlyWholeReportsAreReadAndWritten) {
    frame_.SendMessage(Report({3, 0x42}));
    // A buffer of the wrong size returns 0 without taking the report, so the 64-byte read below
    // still gets it.
    EXPECT_EQ(hid_.Read(buffer_, 63), 0);  // leaves the report where it is
    EXPECT_EQ(hid_.Read(buffer_, 65), 0);
    EXPECT_EQ(hid_.Read(buffer_, 64), 64);
    EXPECT_EQ(buffer_[1], 0x42);

    uint8_t report[64] = {4, 16};
    // A 10-byte write returns 0 and sends nothing: the frame sees exactly one request, the 64-byte
    // one.
    EXPECT_EQ(hid_.Write(report, 10), 0);
    EXPECT_EQ(hid_.Write(report, 64), 64);
    ASSERT_TRUE(frame_.WaitForRequests(1));
    EXPECT_EQ(frame_.Requests(), (std::vector<Message>{Report({4, 16})}));
}

TEST_F(ZelHIDOnFrame, AReportStartingWithZeroLosesThatByte) {
    // Byte 0 is zero and bytes 1 to 63 hold 1 to 63; the read returns 63 bytes, which equal bytes
    // 1 to 63.
    Message report = Report({0});
    for (size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i);
    frame_.SendMessage(report);
    EXPECT_EQ(hid_.Read(buffer_, 64), 63);
    EXPECT_TRUE(std::equal(report.begin() + 1, report.end(), buffer_));
}

TEST_F(ZelHIDOnFrame, SixTimeOutsInARowCloseTheDeviceFiveDoNot) {
    // kMaxFailures time-outs in a row leave the device open and enabled.
    for (int i = 0; i < ZelHID::kMaxFailures; ++i) EXPECT_EQ(hid_.Read(buffer_, 64), 0);
    EXPECT_TRUE(hid_.IsOpened());
    EXPECT_TRUE(hid_.IsEnabled());
    EXPECT_FALSE(hid_.IsClosed());

    // A report between the time-outs starts the count again.
    frame_.SendMessage(Report({3}));
    EXPECT_EQ(hid_.Read(buffer_, 64), 64);
    for (int i = 0; i < ZelHID::kMaxFailures; ++i) EXPECT_EQ(hid_.Read(buffer_, 64), 0);
    EXPECT_TRUE(hid_.IsOpened());

    // The next consecutive time-out, number kMaxFailures + 1, closes and disables the device, and
    // Capabilities() becomes false.
    EXPECT_EQ(hid_.Read(buffer_, 64), 0);
    EXPECT_FALSE(hid_.IsOpened());
    EXPECT_FALSE(hid_.IsEnabled());
    EXPECT_TRUE(hid_.IsClosed());
    EXPECT_FALSE(hid_.Capabilities());

    // Closed: nothing is read until the owner enables and opens it again.
    frame_.SendMessage(Report({3}));
    EXPECT_EQ(hid_.Read(buffer_, 64), 0);
    // The frame sends to the hosts it has taken in: let it drop the closed one and take the new one first.
    ASSERT_TRUE(WaitUntil([&] { return frame_.HostCount() == 0; }, 2000));
    // Closing also disabled it, so Enable is needed before EnsureOpen can open it again.
    hid_.Enable();
    ASSERT_TRUE(hid_.EnsureOpen(frame_.Path()));
    ASSERT_TRUE(frame_.WaitForHost());
    frame_.SendMessage(Report({3, 7}));
    EXPECT_EQ(hid_.Read(buffer_, 64), 64);
    EXPECT_EQ(buffer_[1], 7);
}

// The talk thread's read holds the I/O lock while it waits; a writer must not have to wait it out.
TEST_F(ZelHIDOnFrame, AWriteCutsAWaitingReadShort) {
    // A ZelHID of its own with a long I/O time-out, so that the reader is still waiting when the
    // write asks for the lock.
    ZelHID hid;
    hid.SetIoTimeout(3 * ZelHID::kLockWaitMs);  // longer than a writer waits for the lock
    hid.Enable();
    ASSERT_TRUE(hid.EnsureOpen(frame_.Path()));
    int readResult = -1;
    std::thread reader([&] { readResult = hid.Read(buffer_, 64); });
    // Timing-based: 50 ms is meant to let the reader take the lock and start waiting before the
    // write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it wait for input
    uint8_t report[64] = {4, 22};
    EXPECT_EQ(hid.Write(report, 64), 64);
    // join makes the reader's write to readResult visible here.
    reader.join();
    EXPECT_EQ(readResult, 0);  // cancelled, not failed
    EXPECT_TRUE(hid.IsOpened());
}

// The frame is pulled out before any I/O, so every read and write that follows fails.
TEST_F(ZelHIDOnFrame, AFrameThatGoesIsClosedAfterSixFailures) {
    frame_.PullOut();
    // kMaxFailures failed reads return 0 and leave the device open.
    for (int i = 0; i < ZelHID::kMaxFailures; ++i) EXPECT_EQ(hid_.Read(buffer_, 64), 0);
    EXPECT_FALSE(hid_.IsClosed());
    uint8_t report[64] = {4};
    EXPECT_EQ(hid_.Write(report, 64), 0);  // writes count too
    EXPECT_TRUE(hid_.IsClosed());
    // The capture is made right before EnsureOpen, so the log checked below is the failed open's.
    LogCapture log;
    EXPECT_FALSE(hid_.EnsureOpen(frame_.Path()));
    // Only the text up to "[0x" is matched; the error code that follows is not.
    EXPECT_TRUE(log.Contains("Exception - Unable to open device " + frame_.Path() + " with last error [0x"));
}

}  // namespace
}  // namespace skyplate::service::device
