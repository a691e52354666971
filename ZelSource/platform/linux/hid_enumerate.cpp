// Enumeration over both kinds of interface, and the search for the frame's vendor collection.
#include <unistd.h>

#include "ZelSource/platform/linux/hid_internal.h"

namespace ZelSource {

using hid_detail::InterfaceDescription;

namespace {

constexpr size_t kMaxTextCharacters = 511;  // what a device's string descriptor can hold

std::wstring DeviceText(std::wstring text) {
    if (text.size() > kMaxTextCharacters) text.resize(kMaxTextCharacters);
    return text;
}

std::vector<InterfaceDescription> DescribeAllInterfaces() {
    std::vector<InterfaceDescription> interfaces = hid_detail::DescribeHidrawNodes();
    for (const std::string& path : hid_detail::HidSockPaths()) {
        InterfaceDescription description;
        int fd = hid_detail::ConnectHidSock(path, description);
        if (fd < 0) continue;  // not listening, or not describing itself: not a device
        close(fd);
        interfaces.push_back(std::move(description));
    }
    return interfaces;
}

}  // namespace

HidDeviceInfo* EnumerateHidDevices(uint16_t productId) {
    HidDeviceInfo* first = nullptr;
    HidDeviceInfo** tail = &first;
    for (InterfaceDescription& found : DescribeAllInterfaces()) {
        if (found.vendorId != kHidVendorId || found.productId != productId) continue;
        auto* node = new HidDeviceInfo;
        node->path = std::move(found.path);
        node->vendorId = found.vendorId;
        node->productId = found.productId;
        node->serialNumber = DeviceText(std::move(found.serialNumber));
        node->manufacturer = DeviceText(std::move(found.manufacturer));
        node->product = DeviceText(std::move(found.product));
        *tail = node;
        tail = &node->next;
    }
    return first;
}

void FreeHidDeviceInfo(HidDeviceInfo* list) {
    while (list) {
        HidDeviceInfo* next = list->next;
        delete list;
        list = next;
    }
}

bool FindDevicePaths(uint16_t productId, std::vector<std::string>& paths) {
    bool added = false;
    HidDeviceInfo* list = EnumerateHidDevices(productId);
    for (HidDeviceInfo* node = list; node; node = node->next) {
        // As the design has it: open the interface and ask it, so that what qualifies is what opens.
        HidDeviceHandle* handle = OpenHidDevice(node->path);
        if (!handle) continue;
        std::optional<HidCapabilities> capabilities = GetHidCapabilities(handle);
        CloseHidDevice(handle);
        if (capabilities && capabilities->HasCollection(kHidVendorUsagePage, kHidVendorUsage)) {
            paths.push_back(node->path);
            added = true;
        }
    }
    FreeHidDeviceInfo(list);
    return added;
}

}  // namespace ZelSource
