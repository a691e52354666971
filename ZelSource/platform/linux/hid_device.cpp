// An open interface: one descriptor serves reads and writes. A read waits in poll for at most the
// handle's time-out, then reads; a write is tried at once and waits the same way only for room. There is nothing to
// cancel after a time-out.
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

constexpr size_t kMostReportsPerRead = 32;

// The messages waiting on an emulated device's socket, one recvmmsg for all; a message that is empty or
// longer than the room for it is no report of this device and gets length 0. The end of the connection
// reads as empty messages that come with a hang-up.
int ReceiveReports(HidDeviceHandle* handle, uint8_t* buffer, size_t stride, size_t wanted, size_t maxReports,
                   int* lengths, short returned) {
    mmsghdr messages[kMostReportsPerRead] = {};
    iovec parts[kMostReportsPerRead];
    const size_t count = std::min(maxReports, kMostReportsPerRead);
    for (size_t i = 0; i < count; ++i) {
        parts[i] = {buffer + i * stride, wanted};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int n = recvmmsg(handle->fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (n < 0) return -1;
    if (n > 0 && messages[0].msg_len == 0 && (returned & POLLHUP)) {
        errno = ECONNRESET;
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const bool cut = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        lengths[i] = cut ? 0 : static_cast<int>(messages[i].msg_len);
    }
    return n;
}

// A hidraw node gives one report per read; the reports behind the first are read until it would block.
int ReadNodeReports(HidDeviceHandle* handle, uint8_t* buffer, size_t stride, size_t wanted, size_t maxReports,
                    int* lengths) {
    size_t count = 0;
    while (count < maxReports) {
        ssize_t n = read(handle->fd, buffer + count * stride, wanted);
        if (n < 0) {
            if (count == 0) return -1;  // the first was announced ready: its failure counts
            break;                      // would block, or a failure that the next read meets again
        }
        lengths[count++] = static_cast<int>(n);
    }
    return static_cast<int>(count);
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
    int reportLength = 0;
    int count = ReadHidReports(handle, buffer, length, 1, &reportLength);
    return count > 0 ? reportLength : count;
}

int ReadHidReports(HidDeviceHandle* handle, uint8_t* buffer, size_t length, size_t maxReports, int* lengths) {
    if (!handle || !buffer || !lengths || maxReports == 0) {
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
    int received = handle->isSocket ? ReceiveReports(handle, buffer, length, wanted, maxReports, lengths, returned)
                                    : ReadNodeReports(handle, buffer, length, wanted, maxReports, lengths);
    if (received < 0) {
        RecordError(handle);
        return -1;
    }
    // The reports close up behind dropped messages; without report ids in use, a report starts after its 0.
    int kept = 0;
    for (int i = 0; i < received; ++i) {
        uint8_t* report = buffer + static_cast<size_t>(i) * length;
        size_t reportLength = static_cast<size_t>(lengths[i]);
        if (reportLength >= 1 && report[0] == 0) std::memmove(report, report + 1, --reportLength);
        if (reportLength == 0) continue;
        uint8_t* place = buffer + static_cast<size_t>(kept) * length;
        if (place != report) std::memmove(place, report, reportLength);
        lengths[kept++] = static_cast<int>(reportLength);
    }
    return kept;
}

int WriteHidReport(HidDeviceHandle* handle, const uint8_t* buffer, size_t length) {
    if (!handle || !buffer) {
        errno = EINVAL;
        return -1;
    }
    auto writeOnce = [&] {
        return handle->isSocket ? send(handle->fd, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(handle->fd, buffer, length);
    };
    // There is nearly always room: the write goes first, and only a full device waits for room (at most
    // the time-out). A poll before every write cost a system call per report for nothing.
    ssize_t n = writeOnce();
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        short returned = 0;
        int ready = WaitReady(handle, POLLOUT, returned);
        if (ready <= 0) {
            if (ready < 0) RecordError(handle);
            return -1;
        }
        n = writeOnce();
    }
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
