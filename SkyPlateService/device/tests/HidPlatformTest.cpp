// hidraw discovery against a fake sysfs tree, and the report descriptor parser.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "SkyPlateService/device/tests/HidDescriptors.h"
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

// Expected longest input, output and feature report lengths and the collections' usage page and
// usage pairs, in the order the parser lists them.
struct ParsedCase {
    const char* name;
    Descriptor bytes;
    uint16_t input, output, feature;
    std::vector<std::pair<uint16_t, uint16_t>> collections;
};

TEST(HidReportDescriptor, CollectionsAndLongestReports) {
    const ParsedCase cases[] = {
        {"frame", FrameDescriptor(), 64, 64, 2, {{0x01, 0x02}, {0x0D, 0x04}, {0xFF00, 0x01}}},
        {"keyboard, no report ids", kKeyboard, 8, 1, 0, {{0x01, 0x06}}},
        {"vendor alone", kVendorCollection, 64, 64, 0, {{0xFF00, 0x01}}},
        // A four-byte usage carries its page; a long item in between is skipped.
        {"extended usage, long item",
         {0x0B, 0x01, 0x00, 0x00, 0xFF, 0xFE, 0x02, 0x10, 0xAA, 0xBB, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
          0xC0},
         4,
         0,
         0,
         {{0xFF00, 0x01}}},
        // Push keeps the 8-bit size; the 16-bit size inside push/pop does not outlive the pop.
        {"push and pop",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0xA4, 0x75, 0x10, 0x81, 0x02, 0xB4, 0x81, 0x02,
          0xC0},
         3,
         0,
         0,
         {{0x01, 0x02}}},
        {"empty", {}, 0, 0, 0, {}},
    };
    for (const ParsedCase& c : cases) {
        // Every case here, the empty descriptor included, must parse; the empty one gives zero
        // lengths and no collections.
        std::optional<HidCapabilities> parsed = ParseHidReportDescriptor(c.bytes.data(), c.bytes.size());
        // An ASSERT inside the loop ends the whole test at the first case that fails.
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->inputReportLength, c.input) << c.name;
        EXPECT_EQ(parsed->outputReportLength, c.output) << c.name;
        EXPECT_EQ(parsed->featureReportLength, c.feature) << c.name;
        ASSERT_EQ(parsed->collections.size(), c.collections.size()) << c.name;
        for (size_t i = 0; i < c.collections.size(); ++i) {
            EXPECT_EQ(parsed->collections[i].usagePage, c.collections[i].first) << c.name;
            EXPECT_EQ(parsed->collections[i].usage, c.collections[i].second) << c.name;
        }
        // The top-level usage page and usage must equal the first collection's; with no collection
        // they are not checked.
        if (!c.collections.empty()) {
            EXPECT_EQ(parsed->usagePage, c.collections[0].first);
            EXPECT_EQ(parsed->usage, c.collections[0].second);
        }
    }
}

TEST(HidReportDescriptor, MalformedDescriptorsAreRefused) {
    const std::pair<const char*, Descriptor> cases[] = {
        {"item data past the end", {0x05, 0x01, 0x75}},
        {"four-byte item cut short", {0x97, 0xFF, 0xFF}},
        {"end collection without collection", {0xC0}},
        {"unclosed collection", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01}},
        {"report id 0", {0x85, 0x00}},
        {"pop without push", {0xB4}},
        {"long item past the end", {0xFE, 0x10, 0x00, 0x01}},
        {"report longer than 65535 bytes", {0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02}},
        {"report size x count past 32 bits", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}},
    };
    // Each malformed descriptor must give an empty optional rather than a partial result.
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(ParseHidReportDescriptor(bytes.data(), bytes.size())) << name;
}

// A sysfs tree and a /dev folder as the kernel lays them out for hidraw nodes.
class FakeSysfs : public ::testing::Test {
protected:
    // The sysfs and /dev roots are redirected into the temp folder, and both folders exist before
    // any node is added, so enumeration always finds an existing hidraw class folder.
    FakeSysfs()
        : sysfsRoot_("SKYPLATE_SYSFS_ROOT", folder_ / "sys"),
          devRoot_("SKYPLATE_DEV_ROOT", folder_ / "dev"),
          noEmulated_("SKYPLATE_DEVICE_DIR", "") {
        std::filesystem::create_directories(folder_ / "dev");
        std::filesystem::create_directories(folder_ / "sys/class/hidraw");
    }

    // Lays out one node: a device folder with uevent and report_descriptor, a class entry whose
    // "device" symlink points at it and, unless withDevNode is false, an empty regular file as its
    // /dev entry; each line of extraUevent must end in a newline.
    void AddNode(const std::string& name, const std::string& hidId, const Descriptor& descriptor,
                 const std::string& extraUevent = "", bool withDevNode = true) {
        std::string device = folder_ / ("sys/devices/" + name);
        std::filesystem::create_directories(device);
        std::ofstream(device + "/uevent") << "DRIVER=hid-generic\nHID_ID=" << hidId << "\n"
                                          << extraUevent << "MODALIAS=hid:b0003\n";
        // Binary mode and write() with an explicit size put every descriptor byte into the file,
        // zero bytes included.
        std::ofstream(device + "/report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
        std::string node = folder_ / ("sys/class/hidraw/" + name);
        std::filesystem::create_directories(node);
        std::filesystem::create_directory_symlink(device, node + "/device");
        // An empty file is enough to be listed and opened; tests that read use a FIFO in its
        // place.
        if (withDevNode) std::ofstream(DevPath(name)) << "";
    }
    std::string DevPath(const std::string& name) const { return folder_ / ("dev/" + name); }

    // Frees the list before returning, so callers get only the paths, in enumeration order.
    std::vector<std::string> EnumeratedPaths(uint16_t product) {
        std::vector<std::string> paths;
        HidDeviceInfo* list = EnumerateHidDevices(product);
        for (HidDeviceInfo* node = list; node; node = node->next) paths.push_back(node->path);
        FreeHidDeviceInfo(list);
        return paths;
    }

    TempFolder folder_;
    ScopedEnvironment sysfsRoot_, devRoot_, noEmulated_;
};

TEST_F(FakeSysfs, OnlyTheFramesVendorCollectionIsListed) {
    // HID_ID is bus:vendor:product in hex; hidraw0 is the only node with the frame's ids, a sound
    // descriptor and a /dev entry.
    AddNode("hidraw0", "0003:00007A1C:00001001", FrameDescriptor(),
            "HID_NAME=Test Frame 65\nHID_PHYS=usb-0000:00:14.0-1/input0\nHID_UNIQ=FR-0001\n");
    AddNode("hidraw1", "0003:00001234:00001001", kVendorCollection);  // another vendor's device
    Descriptor cutShort = FrameDescriptor();
    // Dropping the last three bytes leaves the vendor collection unclosed, which the parser
    // refuses.
    cutShort.resize(cutShort.size() - 3);  // the vendor collection's end is missing
    AddNode("hidraw2", "0003:00007A1C:00001001", cutShort);
    // hidraw10 is still listed by enumeration but not by FindDevicePaths.
    AddNode("hidraw10", "0003:00007A1C:00001001", kKeyboard);  // our ids, but no vendor collection
    AddNode("hidraw3", "0003:00007A1C:00001002", kVendorCollection);
    AddNode("hidraw4", "0003:00007A1C:00001001", kVendorCollection, "", /*withDevNode=*/false);
    AddNode("hidraw5", "garbage", kVendorCollection);

    // Numeric node order; the malformed descriptor, the node without /dev entry and the bad HID_ID are
    // left out.
    EXPECT_EQ(EnumeratedPaths(0x1001), (std::vector<std::string>{DevPath("hidraw0"), DevPath("hidraw10")}));

    // FindDevicePaths appends: the entry already in the vector stays in front.
    std::vector<std::string> paths{"kept"};
    EXPECT_TRUE(FindDevicePaths(kHidProductFrame, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", DevPath("hidraw0")}));
    paths.clear();
    EXPECT_TRUE(FindDevicePaths(kHidProductDriver, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{DevPath("hidraw3")}));
    // With nothing found it returns false and leaves the vector as it was, holding hidraw3's path.
    EXPECT_FALSE(FindDevicePaths(0x1003, paths));
    EXPECT_EQ(paths.size(), 1u);
}

TEST_F(FakeSysfs, NodeTextsAndCapabilities) {
    // product comes from HID_NAME and serialNumber from HID_UNIQ; with no manufacturer line in
    // uevent, manufacturer is empty.
    AddNode("hidraw0", "0003:00007A1C:00001001", FrameDescriptor(), "HID_NAME=Test Frame 65\nHID_UNIQ=FR-0001\n");
    HidDeviceInfo* list = EnumerateHidDevices(kHidProductFrame);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->vendorId, kHidVendorId);
    EXPECT_EQ(list->productId, kHidProductFrame);
    EXPECT_EQ(list->product, L"Test Frame 65");
    EXPECT_EQ(list->serialNumber, L"FR-0001");
    EXPECT_EQ(list->manufacturer, L"");
    EXPECT_EQ(list->next, nullptr);
    FreeHidDeviceInfo(list);

    HidDeviceHandle* handle = OpenHidDevice(DevPath("hidraw0"));
    ASSERT_NE(handle, nullptr);
    // The capabilities come from the sysfs report_descriptor, although the /dev file is empty; the
    // optional holds its own value, so closing the handle first does not affect the checks.
    std::optional<HidCapabilities> capabilities = GetHidCapabilities(handle);
    CloseHidDevice(handle);
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(capabilities->inputReportLength, 64);
    EXPECT_EQ(capabilities->outputReportLength, 64);
    EXPECT_TRUE(capabilities->HasCollection(kHidVendorUsagePage, kHidVendorUsage));
    // hidraw9 has no /dev entry, so opening it fails.
    EXPECT_EQ(OpenHidDevice(DevPath("hidraw9")), nullptr);
}

// Reads on a node: a FIFO stands in for the character device, which hands over one report per read.
TEST_F(FakeSysfs, NodeReadsWithTimeOutAndDropsALeadingZero) {
    // No regular /dev file, so that mkfifo can create a FIFO at that path.
    AddNode("hidraw0", "0003:00007A1C:00001001", FrameDescriptor(), "", /*withDevNode=*/false);
    ASSERT_EQ(mkfifo(DevPath("hidraw0").c_str(), 0600), 0);
    HidDeviceHandle* handle = OpenHidDevice(DevPath("hidraw0"));
    ASSERT_NE(handle, nullptr);
    SetHidDeviceTimeout(handle, 0, 50);

    uint8_t buffer[64];
    EXPECT_EQ(ReadHidReport(handle, buffer, sizeof buffer), -1);  // silence: the time-out
    EXPECT_EQ(errno, ETIMEDOUT);

    // The handle's own write goes into the FIFO and its read takes it back; the read drops the
    // leading zero, so 63 bytes come back starting with 0x10.
    uint8_t report[64] = {0, 0x10, 0x11};
    EXPECT_EQ(WriteHidReport(handle, report, sizeof report), 64);  // into the FIFO, read back below
    EXPECT_EQ(ReadHidReport(handle, buffer, sizeof buffer), 63);
    EXPECT_EQ(buffer[0], 0x10);
    EXPECT_EQ(buffer[1], 0x11);
    CloseHidDevice(handle);
}

// A write is tried at once; only a full node makes it wait for room, up to the time-out.
TEST_F(FakeSysfs, AWriteToAFullNodeWaitsForRoomUpToTheTimeOut) {
    AddNode("hidraw0", "0003:00007A1C:00001001", FrameDescriptor(), "", /*withDevNode=*/false);
    ASSERT_EQ(mkfifo(DevPath("hidraw0").c_str(), 0600), 0);
    HidDeviceHandle* handle = OpenHidDevice(DevPath("hidraw0"));
    ASSERT_NE(handle, nullptr);
    SetHidDeviceTimeout(handle, 0, 50);
    uint8_t report[64] = {0, 0x10};
    int written = 0;
    while (WriteHidReport(handle, report, sizeof report) == 64) ++written;
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GT(written, 0);

    // A longer time-out, so the next write can wait for the reader.
    SetHidDeviceTimeout(handle, 0, 2000);
    std::thread reader([&] {
        // The reader holds off 50 ms so the write below starts against the full FIFO, then takes
        // 128 reports to make room.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uint8_t buffer[64];
        for (int i = 0; i < 128; ++i) ReadHidReport(handle, buffer, sizeof buffer);
    });
    EXPECT_EQ(WriteHidReport(handle, report, sizeof report), 64);  // once the reader made room
    reader.join();
    CloseHidDevice(handle);
}

}  // namespace
}  // namespace skyplate::service::device
