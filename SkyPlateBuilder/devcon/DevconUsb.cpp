/*
 * Parses USB hardware ids of the form USB\VID_xxxx&PID_yyyy and looks in sysfs for an attached
 * device with the same vendor and product. Both the id fields and the sysfs idVendor and idProduct
 * files go through ParseHex4, so each side accepts exactly four hex digits. The sysfs root is
 * SKYPLATE_SYSFS_DIR when set and non-empty, else /sys.
 */
#include "SkyPlateBuilder/devcon/DevconUsb.h"

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace skyplate::devcon {

namespace {
bool ParseHex4(const std::string& text, size_t at, unsigned& value) {
    if (text.size() < at + 4) return false;
    std::string digits = text.substr(at, 4);
    // strtoul alone would accept a sign, spaces or a 0x prefix; this check limits the field to
    // four plain hex digits.
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    value = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

bool ReadHexFile(const std::filesystem::path& path, unsigned& value) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return false;
    // The word must be exactly four digits: "7a1c" gives 0x7A1C, "7a1c9" fails; operator>> has
    // already dropped the trailing newline.
    return ParseHex4(text, 0, value) && text.size() == 4;
}

std::string SysfsRoot() {
    const char* root = std::getenv("SKYPLATE_SYSFS_DIR");
    return root && *root ? root : "/sys";
}
}  // namespace

bool ParseUsbHardwareId(const std::string& hardwareId, unsigned& vendor, unsigned& product) {
    // USB\VID_xxxx&PID_yyyy
    if (hardwareId.size() < 21 || strncasecmp(hardwareId.c_str(), "USB\\VID_", 8) != 0 ||
        strncasecmp(hardwareId.c_str() + 12, "&PID_", 5) != 0)
        return false;
    // Offset 21 is just past the product digits, so "USB\VID_7A1C&PID_1001&REV_0100" passes and
    // "USB\VID_7A1C&PID_10012" fails.
    if (hardwareId.size() > 21 && hardwareId[21] != '&') return false;
    return ParseHex4(hardwareId, 8, vendor) && ParseHex4(hardwareId, 17, product);
}

bool IsUsbDevicePresent(unsigned vendor, unsigned product) {
    std::error_code error;
    // With the error_code overload, a missing devices folder ends the loop at once and gives false
    // instead of throwing.
    for (const auto& device : std::filesystem::directory_iterator(SysfsRoot() + "/bus/usb/devices", error)) {
        unsigned deviceVendor = 0;
        unsigned deviceProduct = 0;
        if (ReadHexFile(device.path() / "idVendor", deviceVendor) &&
            ReadHexFile(device.path() / "idProduct", deviceProduct) && deviceVendor == vendor &&
            deviceProduct == product)
            return true;
    }
    return false;
}

}  // namespace skyplate::devcon
