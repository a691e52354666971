/*
 * Receives UDP datagrams on a loopback port in a background thread and stamps each one with a
 * monotonic time in microseconds. A test can then copy the datagrams, count them or wait for more.
 * The constructor binds the socket, reads back the port actually bound (with port 0 the system
 * picks one) and starts the thread. The destructor sets stop_, joins the thread, then closes the
 * socket. Every access to the received list goes through lock_.
 */
#include "tests/tuio/DatagramReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace skyplate::tuiotest {

int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

DatagramReceiver::DatagramReceiver(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int buffer = 4 << 20;  // the test reads in bursts; the service sends about 100 a second
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // If socket or bind fails, fd_ is -1, port_ is not set and no thread starts.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return;
    }
    socklen_t size = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    receiver_ = std::thread([this] { Receive(); });
}

DatagramReceiver::~DatagramReceiver() {
    stop_ = true;
    if (receiver_.joinable()) receiver_.join();
    if (fd_ >= 0) close(fd_);
}

void DatagramReceiver::Receive() {
    char buffer[65536];
    while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        // The 50 ms poll timeout bounds how long the destructor waits for the thread to notice
        // stop_.
        if (poll(&ready, 1, 50) != 1) continue;
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        // The time is taken before the lock, so waiting for a reader does not delay the stamp.
        const int64_t at = NowUs();
        std::lock_guard<std::mutex> guard(lock_);
        received_.push_back({at, std::string(buffer, static_cast<size_t>(n))});
    }
}

std::vector<Datagram> DatagramReceiver::Received() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy, so the caller can read it while the thread keeps appending.
    return received_;
}

size_t DatagramReceiver::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_.size();
}

bool DatagramReceiver::WaitBeyond(size_t count, unsigned timeoutMs) const {
    const int64_t end = NowUs() + int64_t{timeoutMs} * 1000;
    // Waits for strictly more than count datagrams: with count 5, a Count() of 5 keeps it waiting.
    while (Count() <= count) {
        if (NowUs() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace skyplate::tuiotest
