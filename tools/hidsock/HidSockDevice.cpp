/*
 * Serves an emulated HID device over a Unix SOCK_SEQPACKET socket: ListenWithMessage binds the
 * socket, creates an eventfd and starts Serve on a thread of its own. Serve polls the eventfd, the
 * listening socket and every connection; each accepted connection first receives the descriptor
 * text, then every message it sends goes to the output handler and the per-connection handler.
 * SendInputReport and SendInputReports write to all connections while holding the same mutex that
 * guards the connection list. PullOut sets the stop flag, signals the eventfd, joins the thread
 * and then closes and unlinks everything, so Listen can run again afterwards.
 */
#include "tools/hidsock/HidSockDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace hidsock {

namespace {

// The eventfd normally ends a wait at once; this timeout limits how long the loop waits if it does
// not.
constexpr int kServeSliceMs = 100;  // the serving thread looks at its stop flag at least this often
// The receive buffer size; a longer SEQPACKET message is cut to this length and its excess is
// discarded.
constexpr size_t kMaxMessage = 4096;
constexpr int kListenBacklog = 8;

// Masks to 16 bits and pads to four uppercase digits: 0x7A1C gives "7A1C" and 1 gives "0001".
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

}  // namespace

// The header line is always sent first; the serial and name lines appear only when their strings
// are non-empty.
std::string Descriptor::Message() const {
    std::string message = "HIDSOCK/1\n";
    message += "vendor=" + Hex4(vendor) + "\n";
    message += "product=" + Hex4(product) + "\n";
    message += "usage_page=" + Hex4(usagePage) + "\n";
    message += "usage=" + Hex4(usage) + "\n";
    message += "input_report=" + std::to_string(inputReport) + "\n";
    message += "output_report=" + std::to_string(outputReport) + "\n";
    message += "feature_report=" + std::to_string(featureReport) + "\n";
    if (!serial.empty()) message += "serial=" + serial + "\n";
    if (!manufacturer.empty()) message += "manufacturer=" + manufacturer + "\n";
    if (!productName.empty()) message += "product_name=" + productName + "\n";
    return message;
}

Device::~Device() { PullOut(); }

bool Device::Listen(const std::string& socketPath, const Descriptor& descriptor) {
    return ListenWithMessage(socketPath, descriptor.Message());
}

bool Device::ListenWithMessage(const std::string& socketPath, const std::string& descriptorMessage) {
    // Any previous socket and thread are stopped first, so calling Listen again replugs the device
    // rather than leaking the old one.
    PullOut();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has to hold the path and its terminating NUL, so a path exactly as long as sun_path
    // is rejected too.
    if (socketPath.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // bind fails on an existing file of that name, so the old file is removed before binding.
    unlink(socketPath.c_str());  // a socket file left by a device that died without pulling out
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, kListenBacklog) != 0) {
        // errno is saved because close may overwrite it before the caller reads it.
        int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        int saved = errno;
        close(fd);
        unlink(socketPath.c_str());
        errno = saved;
        return false;
    }
    // Every field Serve reads is set before the thread starts.
    path_ = socketPath;
    descriptorMessage_ = descriptorMessage;
    listenFd_ = fd;
    // A previous PullOut left this flag true, and Serve would otherwise return at once.
    stopping_ = false;
    try {
        thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        // Closes the listening socket and the eventfd and removes the socket file.
        PullOut();
        errno = EAGAIN;
        return false;
    }
    return true;
}

void Device::SetOutputHandler(OutputHandler handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    handler_ = std::move(handler);
}

void Device::SetConnectionHandlers(ConnectionReportHandler onReport, ConnectionClosedHandler onClosed) {
    connectionReport_ = std::move(onReport);
    connectionClosed_ = std::move(onClosed);
}

void Device::Serve() {
    while (!stopping_) {
        // The poll list is rebuilt on every pass because connections come and go: entry 0 is the
        // wake eventfd, entry 1 the listening socket, and entries 2 onward the connections.
        std::vector<pollfd> waits{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (int fd : connections_) waits.push_back({fd, POLLIN, 0});
        }
        // A timeout or a failed poll just loops back to check the stop flag.
        if (poll(waits.data(), waits.size(), kServeSliceMs) <= 0) continue;
        if (waits[1].revents & POLLIN) AcceptConnection();
        for (size_t i = 2; i < waits.size(); ++i) {
            if (waits[i].revents == 0) continue;
            // Any event without POLLIN, such as a hangup or an error, counts as the connection
            // ending.
            bool open = (waits[i].revents & POLLIN) && ReceiveOutputReport(waits[i].fd);
            if (open) continue;
            // The closed handler runs before close, so the number it gets cannot yet belong to a
            // new connection.
            if (connectionClosed_) connectionClosed_(waits[i].fd);
            CloseConnection(waits[i].fd);
        }
    }
}

void Device::AcceptConnection() {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // A new connection's buffer is empty, so the descriptor always fits.
    if (send(fd, descriptorMessage_.data(), descriptorMessage_.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        close(fd);
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    connections_.push_back(fd);
}

bool Device::ReceiveOutputReport(int fd) {
    std::vector<uint8_t> report(kMaxMessage);
    ssize_t n = recv(fd, report.data(), report.size(), MSG_DONTWAIT);
    // EAGAIN and EINTR mean nothing was read this time, so the connection stays open.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;  // the host closed its end
    report.resize(static_cast<size_t>(n));
    // The handler is copied under the lock and called outside it, so it can call SendInputReport,
    // which takes the same mutex.
    OutputHandler handler;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        handler = handler_;
    }
    if (handler) handler(report);
    if (connectionReport_) connectionReport_(fd, report);
    return true;
}

void Device::CloseConnection(int fd) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
    }
    close(fd);
}

int Device::SendInputReport(const uint8_t* report, size_t length, unsigned waitMs) {
    // The lock is held through every wait, so one call can block for up to waitMs times the number
    // of connections.
    std::lock_guard<std::mutex> guard(mutex_);
    int reached = 0;
    for (int fd : connections_) {
        if (waitMs > 0) {
            pollfd room{fd, POLLOUT, 0};
            // The poll result is not checked; the send is tried either way and simply fails if
            // there is still no room.
            poll(&room, 1, static_cast<int>(waitMs));
        }
        if (send(fd, report, length, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) ++reached;
    }
    return reached;
}

int Device::SendInputReports(const uint8_t* reports, size_t length, size_t count, unsigned waitMs) {
    std::vector<iovec> parts(count);
    std::vector<mmsghdr> messages(count);
    for (size_t i = 0; i < count; ++i) {
        // Each iovec points into the caller's buffer: report i starts at i times length.
        parts[i] = {const_cast<uint8_t*>(reports + i * length), length};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    int reached = 0;
    for (int fd : connections_) {
        size_t sent = 0;
        // sendmmsg may send only part of the batch, so the loop resumes from the first message not
        // yet sent.
        while (sent < messages.size()) {
            int n = sendmmsg(fd, messages.data() + sent, static_cast<unsigned>(messages.size() - sent),
                             MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            pollfd room{fd, POLLOUT, 0};
            // Any error other than a full buffer gives up on this connection.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;              // the host has gone
            if (waitMs == 0 || poll(&room, 1, static_cast<int>(waitMs)) != 1) break;  // full: the rest is lost
        }
        // Only a connection that got every message is counted.
        reached += sent == messages.size();
    }
    return reached;
}

size_t Device::ConnectionCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connections_.size();
}

bool Device::WaitForConnections(size_t count, unsigned timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Checks the count every 2 ms until the deadline.
    while (ConnectionCount() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Safe to call more than once: a second call finds no thread to join and both descriptors set to
// -1.
void Device::PullOut() {
    stopping_ = true;
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        // Only the wake-up matters, so the result of the write is discarded.
        ssize_t ignored = write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }
    // The thread is joined before the connections are closed, so Serve never polls a descriptor
    // that is being closed.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    for (int fd : connections_) close(fd);
    connections_.clear();
    if (listenFd_ >= 0) {
        close(listenFd_);
        // The file is unlinked only when this device was listening, so a repeated PullOut removes
        // nothing else.
        unlink(path_.c_str());
        listenFd_ = -1;
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

}  // namespace hidsock
