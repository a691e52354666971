/*
 * Records every UDP datagram sent to a loopback port, each with the time the kernel received it on
 * the steady clock. The constructor binds the socket, turns on kernel receive stamps and starts
 * one thread running Receive. That thread polls, reads each datagram through ReceiveStamped and
 * appends it to received_ under lock_. Readers copy from that list under the same lock, and
 * WaitBeyond polls Count until the list grows.
 */
#include "tests/support/DatagramReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace skyplate::tests {

int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Only the first control message is looked at; without a stamp the result is simply the time of
// this call.
int64_t ArrivalUs(const msghdr& message) {
    int64_t at = NowUs();
    const cmsghdr* stamp = CMSG_FIRSTHDR(&message);
    if (stamp && stamp->cmsg_level == SOL_SOCKET && stamp->cmsg_type == SO_TIMESTAMPNS) {
        // The stamp is wall-clock time: moved onto the monotonic clock by the two clocks' distance now.
        timespec arrived{}, wall{};
        std::memcpy(&arrived, CMSG_DATA(stamp), sizeof arrived);
        clock_gettime(CLOCK_REALTIME, &wall);
        // Example: wall {5 s, 1000000 ns}, arrived {4 s, 999000000 ns} gives 1000000 +
        // (-998000000)/1000 = 2000 µs late, so the arrival is 2 ms before now.
        const int64_t late =
            (int64_t{wall.tv_sec} - arrived.tv_sec) * 1000000 + (wall.tv_nsec - arrived.tv_nsec) / 1000;
        at -= late;
    }
    return at;
}

// arrivedUs is set even when recvmsg fails; the control buffer has room for exactly one timespec
// stamp.
ssize_t ReceiveStamped(int fd, void* buffer, size_t size, int64_t& arrivedUs) {
    char control[CMSG_SPACE(sizeof(timespec))];
    iovec data{buffer, size};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd, &message, 0);
    arrivedUs = ArrivalUs(message);
    return got;
}

DatagramReceiver::DatagramReceiver(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int buffer = 4 << 20;  // the test reads in bursts; the service sends about 100 a second
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The kernel stamps each datagram as it arrives: a busy machine that keeps this thread waiting does
    // not move the stamps.
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return;
    }
    // With port 0 the kernel chose the port, so it is read back here for Port().
    socklen_t size = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    // The thread starts last, after fd_ and port_ hold their final values.
    receiver_ = std::thread([this] { Receive(); });
}

DatagramReceiver::~DatagramReceiver() {
    stop_ = true;
    // The thread checks stop_ after each poll of at most 50 ms; closing the socket only after the
    // join keeps it from using a closed descriptor.
    if (receiver_.joinable()) receiver_.join();
    if (fd_ >= 0) close(fd_);
}

void DatagramReceiver::Receive() {
    // 65536 bytes hold any IPv4 UDP payload, so no datagram is cut short.
    char buffer[65536];
    while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1) continue;
        int64_t at = 0;
        const ssize_t n = ReceiveStamped(fd_, buffer, sizeof buffer, at);
        // Errors and empty datagrams are not recorded.
        if (n <= 0) continue;
        std::lock_guard<std::mutex> guard(lock_);
        received_.push_back({at, std::string(buffer, static_cast<size_t>(n))});
    }
}

std::vector<Datagram> DatagramReceiver::Received() const { return ReceivedFrom(0); }

std::vector<Datagram> DatagramReceiver::ReceivedFrom(size_t first) const {
    std::lock_guard<std::mutex> guard(lock_);
    // A start at or past the end yields an empty list, not an error.
    if (first >= received_.size()) return {};
    return std::vector<Datagram>(received_.begin() + static_cast<std::ptrdiff_t>(first), received_.end());
}

size_t DatagramReceiver::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_.size();
}

// Checks Count every 5 ms; pass the Count seen before an action to wait for at least one new
// datagram.
bool DatagramReceiver::WaitBeyond(size_t count, unsigned timeoutMs) const {
    const int64_t end = NowUs() + int64_t{timeoutMs} * 1000;
    while (Count() <= count) {
        if (NowUs() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace skyplate::tests
