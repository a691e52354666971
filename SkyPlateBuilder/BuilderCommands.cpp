#include "SkyPlateBuilder/BuilderCommands.h"

namespace skyplate::builder {

namespace {
const wchar_t* const kHidHardwareId = L"HID\\ZorvaDAvaza";
// The frame needs no kernel driver of its own: its "driver" is the udev rule that opens its hidraw nodes to
// the service, shipped beside devcon where a driver information file would be.
const wchar_t* const kDriverFile = L"ZorvaDAvaza.rules";
const wchar_t* const kUsbHardwareId = L"USB\\VID_7A1C&PID_1001";
const wchar_t* const kServiceProgram = L"SkyPlateService.exe";
}  // namespace

std::wstring DriverFolder(bool system64Bit) { return system64Bit ? L"Driver/x64/" : L"Driver/x86/"; }

std::wstring BuilderCommands::Devcon(const wchar_t* verb) const { return folder_ + L"devcon.exe " + verb; }

std::wstring BuilderCommands::FindDriver() const { return Devcon(L"find ") + kHidHardwareId; }

std::wstring BuilderCommands::InstallDriver() const {
    return Devcon(L"install ") + folder_ + kDriverFile + L" " + kHidHardwareId;
}

std::wstring BuilderCommands::UpdateDriver() const {
    return Devcon(L"update ") + folder_ + kDriverFile + L" " + kHidHardwareId;
}

std::wstring BuilderCommands::FindUsbDevice() const { return Devcon(L"find ") + kUsbHardwareId; }

std::wstring BuilderCommands::RemoveUsbDevice() const { return Devcon(L"remove ") + L"\"" + kUsbHardwareId + L"\""; }

std::wstring BuilderCommands::Rescan() const { return Devcon(L"rescan "); }

std::wstring BuilderCommands::RemoveService() { return std::wstring(kServiceProgram) + L" /Uninstall"; }

std::wstring BuilderCommands::InstallAndStartService() { return std::wstring(kServiceProgram) + L" /InstallAndStart"; }

}  // namespace skyplate::builder
