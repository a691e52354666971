#pragma once
// Telling udev about changed rules. The program is SKYPLATE_UDEVADM when set (tests), else udevadm on PATH.

namespace skyplate::devcon {

bool ReloadUdevRules();       // udevadm control --reload
bool TriggerHidrawDevices();  // udevadm trigger --subsystem-match=hidraw: existing nodes get the new rules

}  // namespace skyplate::devcon
