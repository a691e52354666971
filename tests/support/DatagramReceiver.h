#pragma once
// Every datagram that reaches a UDP port on 127.0.0.1, received by a thread of its own and stamped with
// its arrival (the kernel's stamp, on the monotonic clock): a TUIO client as the tests need one.
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skyplate::tests {

struct Datagram {
    int64_t arrivedUs;  // steady clock
    std::string bytes;
};

int64_t NowUs();

// When the kernel received a message, on the steady clock (microseconds), from the SO_TIMESTAMPNS stamp
// that recvmsg put into its control data (the socket must have the option on); now when there is none.
int64_t ArrivalUs(const msghdr& message);

// One recvmsg into buffer, with its arrival (ArrivalUs) in arrivedUs; returns what recvmsg returned.
ssize_t ReceiveStamped(int fd, void* buffer, size_t size, int64_t& arrivedUs);

class DatagramReceiver {
public:
    explicit DatagramReceiver(int port);  // 0: an ephemeral port
    ~DatagramReceiver();
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    bool Bound() const { return fd_ >= 0; }
    int Port() const { return port_; }
    // Everything received so far.
    std::vector<Datagram> Received() const;
    // What was received from the first-th datagram on (0: everything).
    std::vector<Datagram> ReceivedFrom(size_t first) const;
    size_t Count() const;
    // Waits until more than `count` datagrams were received; false after timeoutMs.
    bool WaitBeyond(size_t count, unsigned timeoutMs) const;

private:
    void Receive();

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<Datagram> received_;  // under lock_
    std::thread receiver_;
};

}  // namespace skyplate::tests
