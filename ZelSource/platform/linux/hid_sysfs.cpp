// hidraw nodes as sysfs describes them: <sysfs>/class/hidraw/hidrawN/device/{uevent,report_descriptor},
// the node itself being <dev>/hidrawN.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "ZelSource/ZelText.h"
#include "ZelSource/platform/linux/hid_internal.h"

namespace ZelSource {
namespace hid_detail {

namespace {

// The read buffer's size: a longer file would be cut to its first 4096 bytes before parsing.
constexpr size_t kMaxDescriptorBytes = 4096;  // the kernel's own limit for a report descriptor
constexpr const char* kNodePrefix = "hidraw";

// An empty value counts as unset and gives the fallback, unlike SKYPLATE_DEVICE_DIR, where empty
// means no folder.
std::string RootFromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The environment can move both roots so that the code reads a prepared tree instead of the live
// one.
std::string SysfsRoot() { return RootFromEnvironment("SKYPLATE_SYSFS_ROOT", "/sys"); }
std::string DevRoot() { return RootFromEnvironment("SKYPLATE_DEV_ROOT", "/dev"); }

std::string NodeFolder(const std::string& nodeName) { return SysfsRoot() + "/class/hidraw/" + nodeName; }

// "hidraw12" -> 12; -1 for names of another form.
long NodeNumber(const std::string& name) {
    // The name needs the "hidraw" prefix and then one to nine digits (15 − 6), so strtol cannot
    // overflow. For example, "hidraw12" gives 12, while "hidraw" and "hidrawX" give -1.
    if (name.compare(0, 6, kNodePrefix) != 0 || name.size() == 6 || name.size() > 15) return -1;
    if (!std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    return std::strtol(name.c_str() + 6, nullptr, 10);
}

std::vector<std::string> NodeNames() {
    std::vector<std::string> names;
    DIR* folder = opendir((SysfsRoot() + "/class/hidraw").c_str());
    if (!folder) return names;
    // "." and ".." fail NodeNumber, as does any name that is not a node.
    while (dirent* entry = readdir(folder))
        if (NodeNumber(entry->d_name) >= 0) names.push_back(entry->d_name);
    closedir(folder);
    // Sorting by number puts "hidraw10" after "hidraw2", where a plain string comparison would put
    // it first.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NodeNumber(a) < NodeNumber(b); });
    return names;
}

// Reads at most kMaxDescriptorBytes. Hitting end of file sets the fail state, but gcount still
// gives the bytes actually read, so an empty file reaches the parser as zero bytes.
std::optional<HidCapabilities> ReadDescriptor(const std::string& nodeName) {
    std::ifstream file(NodeFolder(nodeName) + "/device/report_descriptor", std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes(kMaxDescriptorBytes);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return ParseHidReportDescriptor(bytes.data(), bytes.size());
}

// "HID_ID=0003:00007A1C:00001001": bus, vendor, product in hexadecimal.
bool ParseHidId(const std::string& value, InterfaceDescription& description) {
    // Needs two colons: the bus field before the first colon is ignored. In
    // "0003:00007A1C:00001001" the vendor is "00007A1C", giving 0x7A1C, and the product is
    // "00001001", giving 0x1001.
    size_t first = value.find(':');
    size_t second = first == std::string::npos ? std::string::npos : value.find(':', first + 1);
    if (second == std::string::npos) return false;
    auto hex = [](const std::string& text, uint16_t& out) {
        if (text.empty() || text.size() > 8) return false;
        char* end = nullptr;
        unsigned long number = std::strtoul(text.c_str(), &end, 16);
        // end must reach the string's end, so trailing text after the hex digits is refused, as is
        // any value above 0xFFFF.
        if (*end != '\0' || number > 0xFFFF) return false;
        out = static_cast<uint16_t>(number);
        return true;
    };
    return hex(value.substr(first + 1, second - first - 1), description.vendorId) &&
           hex(value.substr(second + 1), description.productId);
}

// Only an accepted HID_ID makes the node usable, and the last HID_ID line decides. HID_NAME fills
// the product text and HID_UNIQ the serial; the manufacturer stays empty for hidraw nodes.
bool ReadUevent(const std::string& nodeName, InterfaceDescription& description) {
    std::ifstream file(NodeFolder(nodeName) + "/device/uevent");
    if (!file) return false;
    bool haveId = false;
    std::string line;
    while (std::getline(file, line)) {
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "HID_ID")
            haveId = ParseHidId(value, description);
        else if (key == "HID_NAME")
            description.product = ZelUtf8ToWide(value);
        else if (key == "HID_UNIQ")
            description.serialNumber = ZelUtf8ToWide(value);
    }
    return haveId;
}

}  // namespace

std::vector<InterfaceDescription> DescribeHidrawNodes() {
    std::vector<InterfaceDescription> nodes;
    for (const std::string& name : NodeNames()) {
        InterfaceDescription description;
        // The order is uevent, then descriptor, then an open test; failing any of them drops the
        // node without an error.
        if (!ReadUevent(name, description)) continue;
        std::optional<HidCapabilities> capabilities = ReadDescriptor(name);
        if (!capabilities) continue;
        description.capabilities = *capabilities;
        // The device node is taken to have the same name under the dev root as its sysfs folder.
        description.path = DevRoot() + "/" + name;
        // As with any interface, one that cannot be opened for reading and writing is not offered.
        int fd = open(description.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        close(fd);
        nodes.push_back(std::move(description));
    }
    return nodes;
}

std::optional<HidCapabilities> HidrawCapabilities(const std::string& devicePath) {
    // Only the last path component is used: "/dev/hidraw3" reads the sysfs descriptor of "hidraw3"
    // whatever folder the path names.
    size_t slash = devicePath.find_last_of('/');
    std::string name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    if (NodeNumber(name) < 0) return std::nullopt;
    return ReadDescriptor(name);
}

}  // namespace hid_detail
}  // namespace ZelSource
