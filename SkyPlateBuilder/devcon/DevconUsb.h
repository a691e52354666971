#pragma once
// Presence of USB devices, from sysfs.
#include <string>

namespace skyplate::devcon {

// "USB\VID_7A1C&PID_1001" (any letter case; further "&..." parts ignored) to its vendor and product.
bool ParseUsbHardwareId(const std::string& hardwareId, unsigned& vendor, unsigned& product);

// Whether a USB device with that vendor and product is attached: SKYPLATE_SYSFS_DIR (tests) or /sys, then
// bus/usb/devices/*/idVendor and idProduct.
bool IsUsbDevicePresent(unsigned vendor, unsigned product);

}  // namespace skyplate::devcon
