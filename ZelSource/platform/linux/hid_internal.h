#pragma once
// What the Linux HID files share: the open handle, the two kinds of interface and their discovery.
#include <optional>
#include <string>
#include <vector>
#include "ZelSource/platform/hid.h"

namespace ZelSource {

struct HidDeviceHandle {
    int fd = -1;        // one O_RDWR descriptor or connected socket serves reading and writing
    int cancelFd = -1;  // an eventfd that CancelHidDeviceIo signals to end a waiting read
    bool isSocket = false;
    int blocking = 1;
    unsigned timeoutMs = 0;
    HidCapabilities capabilities;
    std::wstring lastErrorText;
};

namespace hid_detail {

// Everything enumeration learns of one interface.
struct InterfaceDescription {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring serialNumber;
    std::wstring manufacturer;
    std::wstring product;
    HidCapabilities capabilities;
};

constexpr unsigned kDescriptorWaitMs = 1000;  // how long a HIDSOCK device may take to describe itself

// hidraw nodes under the sysfs root, in name order (hidraw2 before hidraw10); nodes whose uevent or
// report descriptor cannot be read or parsed are left out.
std::vector<InterfaceDescription> DescribeHidrawNodes();
// The capabilities of /dev/hidrawN from sysfs; none when its descriptor is missing or malformed.
std::optional<HidCapabilities> HidrawCapabilities(const std::string& devicePath);

// Socket files directly inside SKYPLATE_DEVICE_DIR (unset: kRunDeviceFolder), in file-name order.
std::vector<std::string> HidSockPaths();
// Connects and reads the descriptor message; -1 on failure (errno set, EPROTO for a bad descriptor).
int ConnectHidSock(const std::string& path, InterfaceDescription& description);
// The "HIDSOCK/1" descriptor message; none when it is malformed.
std::optional<InterfaceDescription> ParseHidSockDescriptor(const std::string& message);

bool IsSocketPath(const std::string& path);

}  // namespace hid_detail
}  // namespace ZelSource
