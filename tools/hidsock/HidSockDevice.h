#pragma once
// The device side of an emulated HID interface: a SOCK_SEQPACKET socket that the host's device layer
// finds in SKYPLATE_DEVICE_DIR and treats as a hidraw node.
//
// On every new connection the device first sends its descriptor message, then each message is one
// report: input reports go to every open connection (dropped for a connection whose socket buffer stays
// full, so that a host that stops reading never stalls the device), output reports arrive from any
// connection. Closing the connections and removing the socket file is the device being pulled out.
//
// Standard library and POSIX only, so that the frame emulator and the tests can both stand on it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hidsock {

// The "HIDSOCK/1" descriptor message: ids and usages in hexadecimal, report lengths in decimal counting
// the report id byte.
struct Descriptor {
    uint16_t vendor = 0x7A1C;
    uint16_t product = 0x1001;
    uint16_t usagePage = 0xFF00;
    uint16_t usage = 0x0001;
    int inputReport = 64;
    int outputReport = 64;
    int featureReport = 0;
    std::string serial;
    std::string manufacturer;
    std::string productName;

    std::string Message() const;
};

class Device {
public:
    // Called on the device's own thread for every output report; it may send input reports.
    using OutputHandler = std::function<void(const std::vector<uint8_t>& report)>;

    Device() = default;
    ~Device();  // pulls the device out
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Creates the socket file (replacing a file of that name) and serves connections on a thread of its
    // own. False (errno set) when the socket cannot be made or the thread cannot start. The message form
    // sends any text as the descriptor, a malformed one included.
    bool Listen(const std::string& socketPath, const Descriptor& descriptor);
    bool ListenWithMessage(const std::string& socketPath, const std::string& descriptorMessage);

    void SetOutputHandler(OutputHandler handler);

    // For a device that tells its hosts apart: called on the device's own thread with the connection a
    // report came on (a number no other open connection has), and once when a host closes its connection
    // (not when the device is pulled out). Set before Listen.
    using ConnectionReportHandler = std::function<void(int connection, const std::vector<uint8_t>& report)>;
    using ConnectionClosedHandler = std::function<void(int connection)>;
    void SetConnectionHandlers(ConnectionReportHandler onReport, ConnectionClosedHandler onClosed);

    // Sends one message to every open connection, waiting at most waitMs for room in each (0: a full
    // connection loses the message at once). Returns the number of connections that got it.
    int SendInputReport(const uint8_t* report, size_t length, unsigned waitMs = 0);
    int SendInputReport(const std::vector<uint8_t>& report, unsigned waitMs = 0) {
        return SendInputReport(report.data(), report.size(), waitMs);
    }

    // Sends count messages of length bytes each, laid out one after the other from reports, to every open
    // connection with as few system calls as room allows (sendmmsg), waiting at most waitMs for room
    // whenever a connection is full: a host is woken once for a packet's reports rather than once for
    // each. Returns the number of connections that got them all.
    int SendInputReports(const uint8_t* reports, size_t length, size_t count, unsigned waitMs = 0);

    size_t ConnectionCount() const;
    // Waits at most timeoutMs for at least count open connections.
    bool WaitForConnections(size_t count, unsigned timeoutMs) const;
    bool IsListening() const { return listenFd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Closes every connection, stops listening and removes the socket file. Listen may follow (plugged in
    // again).
    void PullOut();

private:
    void Serve();
    void AcceptConnection();
    // Receives one message; false when the connection has ended.
    bool ReceiveOutputReport(int fd);
    void CloseConnection(int fd);

    std::string path_;
    std::string descriptorMessage_;
    int listenFd_ = -1;
    int wakeFd_ = -1;  // an eventfd that ends the serving thread's wait
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    mutable std::mutex mutex_;  // guards connections_ and handler_
    std::vector<int> connections_;
    OutputHandler handler_;
    ConnectionReportHandler connectionReport_;  // set before the serving thread starts, then only read
    ConnectionClosedHandler connectionClosed_;
};

}  // namespace hidsock
