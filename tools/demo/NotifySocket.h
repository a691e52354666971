#pragma once
// The service manager's side of NOTIFY_SOCKET: a datagram socket bound at a path, for whatever runs the
// service itself (the demonstration script through SkyPlateNotifyListener, the test rig).
#include <optional>
#include <string>

namespace skyplate::tools {

class NotifySocket {
public:
    // Binds at the path (anything there before is removed); Bound() tells whether it worked.
    explicit NotifySocket(const std::string& path);
    ~NotifySocket();  // closes and removes the path
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // The next datagram within timeoutMs (-1: however long it takes); none on timeout or when a signal
    // interrupted the wait.
    std::optional<std::string> Receive(int timeoutMs);

private:
    std::string path_;
    int fd_ = -1;
};

// The STATUS= value of a notification datagram ("\n"-separated assignments); empty when it has none.
std::string StatusOf(const std::string& datagram);

}  // namespace skyplate::tools
