// Emulated HID devices: SOCK_SEQPACKET sockets in SKYPLATE_DEVICE_DIR. The device speaks first, with a
// descriptor message ("HIDSOCK/1" and key=value lines); every later message is one report.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ZelSource/ZelText.h"
#include "ZelSource/platform/linux/hid_internal.h"

namespace ZelSource {
namespace hid_detail {

namespace {

// The magic line, newline included: ParseHidSockDescriptor compares the message's first bytes with
// it and reads key=value lines from the byte just after it.
constexpr const char* kDescriptorMagic = "HIDSOCK/1\n";
// The largest descriptor message accepted; recv is given exactly this much room, and MSG_TRUNC
// reveals any message that was longer.
constexpr size_t kMaxDescriptorMessage = 4096;

// Only one to eight digits of the base pass, with no sign, blank or "0x", so strtoul cannot wrap
// and the limit check is exact. For example, "1a2b" in base 16 gives 6699, which passes, while
// "10000" in base 16 gives 65536, which exceeds 0xFFFF and fails.
bool ParseNumber(const std::string& text, int base, unsigned long limit, unsigned long& out) {
    if (text.empty() || text.size() > 8) return false;
    for (char c : text)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    out = std::strtoul(text.c_str(), nullptr, base);
    return out <= limit;
}

// The field is written only when the text passes, so a rejected value leaves the earlier value in
// place.
bool SetUint16(const std::string& text, int base, uint16_t& field) {
    unsigned long value;
    if (!ParseNumber(text, base, 0xFFFF, value)) return false;
    field = static_cast<uint16_t>(value);
    return true;
}

// Waits for the descriptor message; false with errno set on a time-out, a closed connection or a bad one.
bool ReceiveDescriptor(int fd, InterfaceDescription& description) {
    // Waits at most kDescriptorWaitMs for the device's first message; a poll failure returns false
    // with poll's errno.
    pollfd wait{fd, POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(kDescriptorWaitMs));
    if (ready <= 0) {
        if (ready == 0) errno = ETIMEDOUT;
        return false;
    }
    std::string message(kMaxDescriptorMessage, '\0');
    // With MSG_TRUNC a sequenced-packet socket reports the message's full length even when it is
    // longer than the buffer, so n above 4096 means the descriptor did not fit. An n of 0 means
    // the connection closed.
    ssize_t n = recv(fd, &message[0], message.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n <= 0 || static_cast<size_t>(n) > message.size()) {
        // Keeps recv's own errno for a failed call; an empty or oversized message becomes EPROTO.
        errno = n < 0 ? errno : EPROTO;
        return false;
    }
    // Shrinks the buffer to the bytes received so the parser never sees the trailing zeros.
    message.resize(static_cast<size_t>(n));
    std::optional<InterfaceDescription> parsed = ParseHidSockDescriptor(message);
    if (!parsed) {
        errno = EPROTO;
        return false;
    }
    description = *parsed;
    return true;
}

}  // namespace

// Walks the lines after the magic line and skips lines without '='. Keys it does not know are
// ignored, and a repeated key overwrites the earlier one. A number that fails to parse rejects the
// whole message. Vendor, product, usage page and usage are hexadecimal; report lengths are
// decimal. A value is everything after the first '=', so a text value may itself hold '='.
std::optional<InterfaceDescription> ParseHidSockDescriptor(const std::string& message) {
    if (message.compare(0, std::strlen(kDescriptorMagic), kDescriptorMagic) != 0) return std::nullopt;
    InterfaceDescription description;
    HidCollection collection;
    HidCapabilities& capabilities = description.capabilities;
    bool haveVendor = false, haveProduct = false;
    size_t at = std::strlen(kDescriptorMagic);
    while (at < message.size()) {
        size_t end = message.find('\n', at);
        // The last line may lack a newline; it then runs to the end of the message.
        if (end == std::string::npos) end = message.size();
        std::string line = message.substr(at, end - at);
        // When the last line had no newline, at becomes size + 1, which also ends the loop.
        at = end + 1;
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        // Stays true for the text keys and for unknown keys, which never reject the message.
        bool sound = true;
        if (key == "vendor")
            sound = haveVendor = SetUint16(value, 16, description.vendorId);
        else if (key == "product")
            sound = haveProduct = SetUint16(value, 16, description.productId);
        else if (key == "usage_page")
            sound = SetUint16(value, 16, collection.usagePage);
        else if (key == "usage")
            sound = SetUint16(value, 16, collection.usage);
        else if (key == "input_report")
            sound = SetUint16(value, 10, capabilities.inputReportLength);
        else if (key == "output_report")
            sound = SetUint16(value, 10, capabilities.outputReportLength);
        else if (key == "feature_report")
            sound = SetUint16(value, 10, capabilities.featureReportLength);
        else if (key == "serial")
            description.serialNumber = ZelUtf8ToWide(value);
        else if (key == "manufacturer")
            description.manufacturer = ZelUtf8ToWide(value);
        else if (key == "product_name")
            description.product = ZelUtf8ToWide(value);
        if (!sound) return std::nullopt;
    }
    // Both ids are required; usage, usage page and report lengths may be left out.
    if (!haveVendor || !haveProduct) return std::nullopt;
    // The one collection built from usage_page and usage becomes both the top-level usage and the
    // only entry in collections. A key left out keeps the value a default-constructed
    // HidCollection has.
    capabilities.usagePage = collection.usagePage;
    capabilities.usage = collection.usage;
    capabilities.collections = {collection};
    return description;
}

bool IsSocketPath(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a socket counts. A path that cannot be stat'ed
    // counts as no socket.
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::vector<std::string> HidSockPaths() {
    std::vector<std::string> paths;
    // Unset: the run folder where the input bridge plays the driver device on an installed system. Set
    // but empty: no emulated devices at all.
    const char* folderName = std::getenv("SKYPLATE_DEVICE_DIR");
    if (!folderName) folderName = kRunDeviceFolder;
    // Reached only when the variable is set to the empty string: no folder is searched.
    if (!*folderName) return paths;
    DIR* folder = opendir(folderName);
    if (!folder) return paths;
    // readdir also returns "." and ".."; IsSocketPath rejects them because they are directories. A
    // relative folder name gives relative paths.
    while (dirent* entry = readdir(folder)) {
        std::string path = std::string(folderName) + "/" + entry->d_name;
        if (IsSocketPath(path)) paths.push_back(path);
    }
    closedir(folder);
    // All paths share the same folder prefix, so sorting the full strings orders them by file
    // name.
    std::sort(paths.begin(), paths.end());
    return paths;
}

int ConnectHidSock(const std::string& path, InterfaceDescription& description) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path as long as the field itself is
    // refused.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The socket is non-blocking: connect does not wait, and the wait for the descriptor happens
    // in ReceiveDescriptor's poll.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A local connect completes at once or fails at once (EAGAIN when the device's backlog is full).
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !ReceiveDescriptor(fd, description)) {
        // close may overwrite errno; it is saved so the caller sees why the connect or the
        // descriptor failed.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // The path is filled in only on success, after the parsed description has replaced the
    // caller's.
    description.path = path;
    return fd;
}

}  // namespace hid_detail
}  // namespace ZelSource
