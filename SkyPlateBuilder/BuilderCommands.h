#pragma once
// The command lines the builder runs. The driver tool and the service program are named with ".exe" as
// installers know them; the process layer runs the program of that name without the suffix.
#include <string>
#include <utility>

namespace skyplate::builder {

// Exit codes of "devcon find".
constexpr unsigned kDevconNoMatch = 100;
constexpr unsigned kDevconMatch = 101;

// "Driver/x64/" on a 64-bit system, else "Driver/x86/".
std::wstring DriverFolder(bool system64Bit);

class BuilderCommands {
public:
    explicit BuilderCommands(std::wstring driverFolder) : folder_(std::move(driverFolder)) {}

    std::wstring FindDriver() const;
    std::wstring InstallDriver() const;
    std::wstring UpdateDriver() const;
    std::wstring FindUsbDevice() const;
    std::wstring RemoveUsbDevice() const;
    std::wstring Rescan() const;
    static std::wstring RemoveService();
    static std::wstring InstallAndStartService();

private:
    std::wstring Devcon(const wchar_t* verb) const;
    std::wstring folder_;
};

}  // namespace skyplate::builder
