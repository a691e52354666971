#pragma once
// HID discovery and access: the frames, the virtual driver device and any other HID interface of our
// vendor, found by product id and collection, opened, and read and written with time-outs.
//
// On Linux an interface is either a hidraw node (found under <sysfs root>/class/hidraw, opened as
// <dev root>/hidrawN) or an emulated device: a SOCK_SEQPACKET socket directly inside the folder named
// by SKYPLATE_DEVICE_DIR (or the run folder), which sends a "HIDSOCK/1" descriptor message on every new connection and
// then one message per report. Callers never see which of the two a path is.
//
// The roots come from the environment at each call, so that tests can point them at a tree of their own:
//   SKYPLATE_SYSFS_ROOT  default "/sys"
//   SKYPLATE_DEV_ROOT    default "/dev"
//   SKYPLATE_DEVICE_DIR  default kRunDeviceFolder; set but empty: no emulated devices
//
// Thread safety: enumeration uses only local state and may run on any thread. One handle must not be
// read, written or closed by two threads at once (ZelHID serialises its use).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZelSource {

constexpr uint16_t kHidVendorId = 0x7A1C;         // every device of the system
constexpr uint16_t kHidProductFrame = 0x1001;     // the touch frame
constexpr uint16_t kHidProductDriver = 0x1002;    // the virtual driver device
constexpr uint16_t kHidVendorUsagePage = 0xFF00;  // the vendor collection that the host talks to
constexpr uint16_t kHidVendorUsage = 1;

// Where emulated devices are looked for when SKYPLATE_DEVICE_DIR is not set: the input bridge, which plays
// the virtual driver device on an installed system, listens here.
constexpr const char* kRunDeviceFolder = "/run/skyplate/devices";

// One node of an enumeration result. Texts are empty when the device has none.
struct HidDeviceInfo {
    std::string path;  // /dev/hidrawN or the socket's path
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring serialNumber;  // hidraw: HID_UNIQ; emulated: "serial"
    std::wstring manufacturer;  // hidraw: none; emulated: "manufacturer"
    std::wstring product;       // hidraw: HID_NAME; emulated: "product_name"
    HidDeviceInfo* next = nullptr;
};

// The present interfaces of vendor 0x7A1C with the given product id: hidraw nodes in name order, then
// emulated devices in file-name order. Interfaces that cannot be read or described are skipped. The
// list (nullptr when empty) is released with FreeHidDeviceInfo.
HidDeviceInfo* EnumerateHidDevices(uint16_t productId);
void FreeHidDeviceInfo(HidDeviceInfo* list);

// Appends the path of every present interface of vendor 0x7A1C and the product id that holds an
// application collection with usage page 0xFF00 and usage 1, in enumeration order. True when at least
// one was appended.
bool FindDevicePaths(uint16_t productId, std::vector<std::string>& paths);

struct HidCollection {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

// What an interface says of itself. Report lengths count the report id byte when report ids are in use
// and are the longest report of each kind. Usage and usage page are those of the first application
// collection; a hidraw node may hold several, all of which are listed in collections.
struct HidCapabilities {
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    std::vector<HidCollection> collections;

    bool HasCollection(uint16_t usagePage, uint16_t usage) const;
};

// Capabilities from a HID report descriptor; none when it is malformed (an item past the end, an end
// of collection without its collection, an unclosed collection, report id 0, a pop without push,
// reports longer than 65535 bytes).
std::optional<HidCapabilities> ParseHidReportDescriptor(const uint8_t* bytes, size_t length);

// An open interface. Opaque: only the functions below use it.
struct HidDeviceHandle;

// Opens a path for reading and writing; none on failure (errno tells why; a bad HIDSOCK descriptor
// reads as EPROTO). A new handle is blocking: reads and writes wait until they can complete (or, for a
// read, until CancelHidDeviceIo), however long that takes, so owners set a time-out with
// SetHidDeviceTimeout.
HidDeviceHandle* OpenHidDevice(const std::string& path);
void CloseHidDevice(HidDeviceHandle* handle);  // nullptr is ignored

// blocking 0: each read or write waits at most timeoutMs for the device.
void SetHidDeviceTimeout(HidDeviceHandle* handle, int blocking, unsigned timeoutMs);
// Ends the read that waits on the handle, or else the next one, which returns 0 at once. May be called
// from any thread while the handle is open; a worker's owner uses it to stop the worker without waiting
// out the time-out.
void CancelHidDeviceIo(HidDeviceHandle* handle);

// Reads one input report of at most min(length, input report length) bytes. Returns its length, or -1
// on a time-out (errno ETIMEDOUT), an error or a device that has gone (the error text is kept). A report
// whose first byte is 0 (no report id in use) loses that byte and is returned one byte shorter. Returns 0
// when nothing was read: a cancelled read, or a message that was dropped because it was empty or longer
// than the buffer (it is not a report of this device).
int ReadHidReport(HidDeviceHandle* handle, uint8_t* buffer, size_t length);
// Reads every input report that is ready, as one wake-up: waits as ReadHidReport does for the first, then
// takes the reports that have arrived behind it without waiting (one recvmmsg on an emulated device), at
// most maxReports. Report i lands at buffer + i * length, at most min(length, input report length) bytes
// of it, with its length in lengths[i] (a leading 0 dropped as above). Returns the number of reports, 0
// when nothing was read, -1 as ReadHidReport. Messages that are no report of this device are dropped.
int ReadHidReports(HidDeviceHandle* handle, uint8_t* buffer, size_t length, size_t maxReports, int* lengths);
// Writes one output report of length bytes, byte 0 the report id. Returns the bytes written, or -1 on a
// time-out, an error or a device that has gone.
int WriteHidReport(HidDeviceHandle* handle, const uint8_t* buffer, size_t length);

std::optional<HidCapabilities> GetHidCapabilities(const HidDeviceHandle* handle);
// The system's text for the handle's last failure (cut at the first line break); empty when none.
std::wstring HidDeviceErrorText(const HidDeviceHandle* handle);

}  // namespace ZelSource
