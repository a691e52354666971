// An open interface: one descriptor serves reads and writes; each waits in poll for at most the
// handle's time-out, then does one read or write. There is nothing to cancel after a time-out.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ZelSource/platform/last_error.h"
#include "ZelSource/platform/linux/hid_internal.h"

namespace ZelSource {

namespace {

void RecordError(HidDeviceHandle* handle) {
    int code = errno;
    handle->lastErrorText = SystemErrorText(code);
    errno = code;
}

constexpr int kCancelled = 2;

// 1 ready, 0 timed out (errno ETIMEDOUT), kCancelled, -1 failed or the device has gone (errno set).
// Only reads listen for a cancel: a writer must not take the token meant for the reader.
int WaitReady(HidDeviceHandle* handle, short events, short& returned) {
    pollfd waits[2] = {{handle->fd, events, 0}, {handle->cancelFd, POLLIN, 0}};
    nfds_t count = events == POLLIN ? 2 : 1;
    int timeout = handle->blocking ? -1 : static_cast<int>(std::min<unsigned>(handle->timeoutMs, 0x7FFFFFFF));
    int ready;
    do {
        ready = poll(waits, count, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) errno = ETIMEDOUT;
    if (ready <= 0) return ready;
    if (count == 2 && (waits[1].revents & POLLIN)) {
        uint64_t token;
        ssize_t ignored = read(handle->cancelFd, &token, sizeof token);
        (void)ignored;
        return kCancelled;
    }
    returned = waits[0].revents;
    if (returned & events) return 1;
    errno = (returned & POLLNVAL) ? EBADF : ECONNRESET;  // hung up or failed without data
    return -1;
}

// One message from an emulated device. An empty message is told from the end of the connection by the
// hang-up that accompanies the end.
int ReceiveReport(HidDeviceHandle* handle, uint8_t* buffer, size_t length, short returned) {
    ssize_t n = recv(handle->fd, buffer, length, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) return -1;
    if (n == 0 && (returned & POLLHUP)) {
        errno = ECONNRESET;
        return -1;
    }
    if (n == 0 || static_cast<size_t>(n) > length) return 0;  // not a report of this device: dropped
    return static_cast<int>(n);
}

int ConnectSocket(const std::string& path, HidCapabilities& capabilities) {
    hid_detail::InterfaceDescription description;
    int fd = hid_detail::ConnectHidSock(path, description);
    capabilities = description.capabilities;
    return fd;
}

// A hidraw node, described by sysfs: one that sysfs cannot describe is of no use.
int OpenNode(const std::string& path, HidCapabilities& capabilities) {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    std::optional<HidCapabilities> described = hid_detail::HidrawCapabilities(path);
    if (!described) {
        close(fd);
        errno = EPROTO;
        return -1;
    }
    capabilities = *described;
    return fd;
}

}  // namespace

HidDeviceHandle* OpenHidDevice(const std::string& path) {
    auto* handle = new HidDeviceHandle;
    handle->isSocket = hid_detail::IsSocketPath(path);
    handle->fd = handle->isSocket ? ConnectSocket(path, handle->capabilities) : OpenNode(path, handle->capabilities);
    if (handle->fd >= 0) handle->cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handle->cancelFd >= 0) return handle;
    CloseHidDevice(handle);
    return nullptr;
}

void CloseHidDevice(HidDeviceHandle* handle) {
    if (!handle) return;
    int code = errno;
    if (handle->fd >= 0) close(handle->fd);
    if (handle->cancelFd >= 0) close(handle->cancelFd);
    delete handle;
    errno = code;
}

void CancelHidDeviceIo(HidDeviceHandle* handle) {
    if (!handle) return;
    uint64_t one = 1;
    ssize_t ignored = write(handle->cancelFd, &one, sizeof one);
    (void)ignored;
}

void SetHidDeviceTimeout(HidDeviceHandle* handle, int blocking, unsigned timeoutMs) {
    if (!handle) return;
    handle->blocking = blocking;
    handle->timeoutMs = timeoutMs;
}

int ReadHidReport(HidDeviceHandle* handle, uint8_t* buffer, size_t length) {
    if (!handle || !buffer) {
        errno = EINVAL;
        return -1;
    }
    size_t wanted = std::min<size_t>(length, handle->capabilities.inputReportLength);
    short returned = 0;
    int ready = WaitReady(handle, POLLIN, returned);
    if (ready == kCancelled) return 0;
    if (ready <= 0) {
        if (ready < 0) RecordError(handle);
        return -1;
    }
    int count;
    if (handle->isSocket) {
        count = ReceiveReport(handle, buffer, wanted, returned);
    } else {
        ssize_t n = read(handle->fd, buffer, wanted);
        count = n < 0 ? -1 : static_cast<int>(n);
    }
    if (count < 0) {
        RecordError(handle);
        return -1;
    }
    if (count >= 1 && buffer[0] == 0) {  // no report id in use: the report starts after the 0
        std::memmove(buffer, buffer + 1, static_cast<size_t>(count - 1));
        --count;
    }
    return count;
}

int WriteHidReport(HidDeviceHandle* handle, const uint8_t* buffer, size_t length) {
    if (!handle || !buffer) {
        errno = EINVAL;
        return -1;
    }
    short returned = 0;
    int ready = WaitReady(handle, POLLOUT, returned);
    if (ready <= 0) {
        if (ready < 0) RecordError(handle);
        return -1;
    }
    ssize_t n = handle->isSocket ? send(handle->fd, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : write(handle->fd, buffer, length);
    if (n < 0) {
        RecordError(handle);
        return -1;
    }
    return static_cast<int>(n);
}

std::optional<HidCapabilities> GetHidCapabilities(const HidDeviceHandle* handle) {
    if (!handle) return std::nullopt;
    return handle->capabilities;
}

std::wstring HidDeviceErrorText(const HidDeviceHandle* handle) { return handle ? handle->lastErrorText : L""; }

}  // namespace ZelSource
