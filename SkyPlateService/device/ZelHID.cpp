#include "SkyPlateService/device/ZelHID.h"

#include "ZelSource/ZelLog.h"

namespace ZelSource {

ZelHID::~ZelHID() { ZelHID::Close(); }

int ZelHID::Enable() {
    if (enabled_ == 0) enabled_ = 1;
    return enabled_;
}

void ZelHID::Close() {
    ioLock_.Lock();  // holders keep it for at most one I/O time-out
    closed_ = 0;
    capabilities_.reset();
    {
        std::lock_guard<std::mutex> guard(deviceLock_);
        device_.reset();
    }
    opened_ = 0;
    failureCount_ = 0;
    enabled_ = 0;
    closed_ = 1;
    ioLock_.Unlock();
}

int ZelHID::EnsureOpen(const std::string& path) {
    if (opened_) return opened_;
    FairTimedLock guard(openLock_, kLockWaitMs);
    // A second caller that waited for the first finds the device open and keeps it.
    if (guard.OwnsLock() && !opened_) opened_ = OpenPath(path);
    return opened_;
}

int ZelHID::OpenPath(const std::string& path) {
    DevicePtr device(OpenHidDevice(path));
    if (!device) {
        ZEL_EXCEPTION_ERR(L"Unable to open device %s", path.c_str());
        return 0;
    }
    SetHidDeviceTimeout(device.get(), 0, ioTimeoutMs_);
    std::optional<HidCapabilities> capabilities = GetHidCapabilities(device.get());
    ioLock_.Lock();
    {
        std::lock_guard<std::mutex> guard(deviceLock_);
        device_ = std::move(device);
    }
    capabilities_ = capabilities;
    ioLock_.Unlock();
    return capabilities ? 1 : 0;
}

int ZelHID::ReportLength(bool input) const {
    if (!capabilities_) return -1;
    return input ? capabilities_->inputReportLength : capabilities_->outputReportLength;
}

void ZelHID::CountFailure() {
    if (++failureCount_ > kMaxFailures) {
        failureCount_ = 0;
        Close();
    }
}

int ZelHID::Exchange(bool input, int length, const std::function<int(HidDeviceHandle*)>& transfer) {
    // A reader waiting for input holds the I/O lock for up to a time-out; a writer, once in line, ends
    // that wait, and the fair lock hands it the device next.
    std::function<void()> onQueued;
    if (!input) onQueued = [this] { CancelIo(); };
    FairTimedLock guard(ioLock_, kLockWaitMs, onQueued);
    if (!guard.OwnsLock() || !enabled_ || length <= 0 || length != ReportLength(input)) return 0;
    int count = transfer(device_.get());
    if (count < 0) {
        CountFailure();
        return 0;
    }
    if (count > 0) failureCount_ = 0;  // failures close the device only in a row, with no report between
    return count;
}

int ZelHID::Read(uint8_t* buffer, int length) {
    if (!buffer) return 0;
    return Exchange(true, length, [&](HidDeviceHandle* device) {
        return ReadHidReport(device, buffer, static_cast<size_t>(length));
    });
}

int ZelHID::ReadReady(uint8_t* buffer, int length, int maxReports, int* lengths) {
    if (!buffer || !lengths || maxReports <= 0) return 0;
    return Exchange(true, length, [&](HidDeviceHandle* device) {
        return ReadHidReports(device, buffer, static_cast<size_t>(length), static_cast<size_t>(maxReports), lengths);
    });
}

int ZelHID::Write(const uint8_t* buffer, int length) {
    if (!buffer) return 0;
    return Exchange(false, length, [&](HidDeviceHandle* device) {
        return WriteHidReport(device, buffer, static_cast<size_t>(length));
    });
}

void ZelHID::CancelIo() {
    std::lock_guard<std::mutex> guard(deviceLock_);
    CancelHidDeviceIo(device_.get());
}

std::optional<HidCapabilities> ZelHID::Capabilities() {
    FairTimedLock guard(ioLock_, kLockWaitMs);
    return guard.OwnsLock() ? capabilities_ : std::nullopt;
}

std::wstring ZelHID::LastErrorText() {
    FairTimedLock guard(ioLock_, kLockWaitMs);
    return guard.OwnsLock() ? HidDeviceErrorText(device_.get()) : std::wstring();
}

}  // namespace ZelSource
