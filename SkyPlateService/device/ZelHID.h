#pragma once
// One HID collection of a device, opened by path, with reads and writes that give up after a time-out.
// More than five failed reads or writes in a row close it: with a frame that reports at least once a
// second, that happens only when the frame has gone, and the packet server reports it pulled out.
//
// Read and Write exclude each other through the I/O lock (the talk thread reads while request senders
// on other threads write); a writer cuts short the wait of a read that holds the lock, so that a request
// to a quiet device goes out at once. EnsureOpen is serialised by the open lock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SkyPlateService/device/FairTimedMutex.h"
#include "SkyPlateService/device/ZelIO.h"
#include "ZelSource/ZelObj.h"
#include "ZelSource/platform/hid.h"

namespace ZelSource {

class ZelHID : public ZelObj, public ZelIO {
public:
    static constexpr unsigned kLockWaitMs = 2000;
    static constexpr unsigned kIoTimeoutMs = 1000;
    static constexpr int kMaxFailures = 5;  // one more closes the device

    ZelHID() = default;
    ~ZelHID() override;  // closes the device
    ZelHID(const ZelHID&) = delete;
    ZelHID& operator=(const ZelHID&) = delete;

    virtual int Enable();                             // [1] allows Read and Write; returns enabled
    virtual void Close();                             // [2] releases the device, clears enabled, sets closed
    virtual int EnsureOpen(const std::string& path);  // [3] opens unless open; non-zero when open
    virtual int OpenPath(const std::string& path);    // [4] 1 when opened with its capabilities
    // Whole reports only: a length other than the input report length reads nothing and returns 0, as
    // does a disabled device, a lock not had within 2000 ms or a failed read.
    int Read(uint8_t* buffer, int length) override;
    // Every whole report that is ready, at most maxReports, in one read (ReadHidReports): report i at
    // buffer + i * length, its length in lengths[i]. Returns how many; 0 as Read does.
    int ReadReady(uint8_t* buffer, int length, int maxReports, int* lengths);
    // The same with the output report length.
    int Write(const uint8_t* buffer, int length) override;

    bool IsEnabled() const { return enabled_.load() != 0; }
    bool IsOpened() const { return opened_.load() != 0; }
    // Set at the end of every Close; the packet server clears it once it has seen it.
    bool IsClosed() const { return closed_.load() != 0; }
    void ClearClosed() { closed_ = 0; }
    // Ends a read that waits for input (it returns 0), from any thread: lets the reader's owner stop it
    // without waiting out the time-out.
    void CancelIo();
    std::optional<HidCapabilities> Capabilities();
    std::wstring LastErrorText();
    // The time-out of reads and writes for devices opened from now on (1000 ms unless changed).
    void SetIoTimeout(unsigned milliseconds) { ioTimeoutMs_ = milliseconds; }

private:
    struct DeviceCloser {
        void operator()(HidDeviceHandle* handle) const { CloseHidDevice(handle); }
    };
    using DevicePtr = std::unique_ptr<HidDeviceHandle, DeviceCloser>;

    // One read (input) or write under the I/O lock, with the length check and the failure count.
    int Exchange(bool input, int length, const std::function<int(HidDeviceHandle*)>& transfer);
    // Counts a failure under the I/O lock and closes the device after more than five in a row.
    void CountFailure();
    int ReportLength(bool input) const;

    std::atomic<int> enabled_{0};
    std::atomic<int> opened_{0};
    std::atomic<int> closed_{0};
    std::atomic<unsigned> ioTimeoutMs_{kIoTimeoutMs};
    FairTimedMutex openLock_;
    FairTimedMutex ioLock_;
    std::mutex deviceLock_;  // held while device_ changes, so that CancelIo can reach it without the I/O lock
    // Under the I/O lock:
    int failureCount_ = 0;
    DevicePtr device_;  // changes also under deviceLock_
    std::optional<HidCapabilities> capabilities_;
};

}  // namespace ZelSource
