/*
 * Turns a DeviceDescription into a uinput device through libevdev and writes events to it.
 * Template builds a libevdev template holding the description's name, fixed bus and ids, EV_SYN,
 * properties, keys and absolute axes. Create builds that template before it opens the uinput node,
 * then asks libevdev to make the device from it. The result is wrapped in UinputDevice, which owns
 * the uinput handle and the descriptor and forwards each Write to libevdev. The Evdev template is
 * freed when Create returns, so only the uinput handle and the descriptor live on. Available only
 * tries to open the node, so a caller can report a missing node or a lack of permission before
 * making any device.
 */
#include "SkyPlateInputBridge/UinputSink.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skyplate::bridge {

namespace {

// With this deleter, every early return from Template and Create frees the template through
// libevdev_free.
struct EvdevDeleter {
    void operator()(libevdev* device) const { libevdev_free(device); }
};
using Evdev = std::unique_ptr<libevdev, EvdevDeleter>;

class UinputDevice : public EventDevice {
public:
    UinputDevice(libevdev_uinput* device, int fd) : device_(device), fd_(fd) {}
    // The uinput device is destroyed while its descriptor is still open; the descriptor is closed
    // only afterwards.
    ~UinputDevice() override {
        libevdev_uinput_destroy(device_);
        close(fd_);
    }
    // A copy would destroy the same uinput device and close the same descriptor twice.
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    // libevdev returns 0 on success and a negative errno on failure; only the success is passed
    // on.
    bool Write(unsigned type, unsigned code, int value) override {
        return libevdev_uinput_write_event(device_, type, code, value) == 0;
    }
    std::string Node() const override {
        const char* node = libevdev_uinput_get_devnode(device_);
        // When libevdev reports no node, Node gives an empty string rather than a null pointer.
        return node ? node : "";
    }

private:
    libevdev_uinput* device_;
    int fd_;  // ours: libevdev leaves a descriptor it was given open
};

// The device as libevdev's template; none when libevdev refuses one of its codes.
Evdev Template(const DeviceDescription& description) {
    Evdev device(libevdev_new());
    if (!device) return nullptr;
    libevdev_set_name(device.get(), description.name.c_str());
    libevdev_set_id_bustype(device.get(), BUS_VIRTUAL);
    libevdev_set_id_vendor(device.get(), 0x7A1C);
    libevdev_set_id_product(device.get(), 0x1002);
    // Once one enable call fails, the && short-circuits and every later call is skipped, so the
    // template is dropped as a whole.
    bool accepted = libevdev_enable_event_type(device.get(), EV_SYN) == 0;
    for (unsigned property : description.properties)
        accepted = accepted && libevdev_enable_property(device.get(), property) == 0;
    for (unsigned key : description.keys)
        accepted = accepted && libevdev_enable_event_code(device.get(), EV_KEY, key, nullptr) == 0;
    for (const AbsoluteAxis& axis : description.axes) {
        // Zero-initialised, so the fuzz, flat and starting value of every axis are 0 and only the
        // range and resolution come from the description.
        input_absinfo info{};
        info.minimum = axis.minimum;
        info.maximum = axis.maximum;
        info.resolution = axis.resolution;
        accepted = accepted && libevdev_enable_event_code(device.get(), EV_ABS, axis.code, &info) == 0;
    }
    return accepted ? std::move(device) : nullptr;
}

}  // namespace

// This opens the node with the same flags as Create and closes it at once; it tests one moment,
// and a later Create can still fail.
bool UinputSink::Available(std::string& error) const {
    const int fd = open(uinputPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + uinputPath_ + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

std::unique_ptr<EventDevice> UinputSink::Create(const DeviceDescription& description, std::string& error) {
    Evdev device = Template(description);
    if (!device) {
        error = "libevdev refused a capability of \"" + description.name + "\"";
        return nullptr;
    }
    const int fd = open(uinputPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + uinputPath_ + ": " + std::strerror(errno);
        return nullptr;
    }
    libevdev_uinput* uinput = nullptr;
    // A failure comes back as a negative errno, which is why the message uses strerror(-result).
    const int result = libevdev_uinput_create_from_device(device.get(), fd, &uinput);
    if (result != 0) {
        error = "cannot create \"" + description.name + "\" through " + uinputPath_ + ": " + std::strerror(-result);
        // Until UinputDevice takes the descriptor it belongs here, so every failure path must
        // close it.
        close(fd);
        return nullptr;
    }
    return std::make_unique<UinputDevice>(uinput, fd);
}

}  // namespace skyplate::bridge
