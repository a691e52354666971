#pragma once
// The control channel's language: one command per line, one reply line per command, "ok ..." or
// "error ...". A command goes to frame 0 unless it starts with "@N" (frame N). The README lists the
// commands.
//
// Thread-safe: several control connections may run commands at once; each frame and the driver device
// guard their own state.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tools/emulator/DriverDevice.h"
#include "tools/emulator/FrameDevice.h"

namespace skyplate::emulator {

class ControlCommands {
public:
    ControlCommands(std::vector<std::unique_ptr<FrameDevice>>& frames, DriverDevice* driver)
        : frames_(frames), driver_(driver) {}

    std::string Execute(const std::string& line);
    // Set by "quit"; the program ends when it sees it.
    bool QuitRequested() const { return quit_.load(); }
    void RequestQuit() { quit_ = true; }

private:
    using Words = std::vector<std::string>;
    std::string RunFrameCommand(FrameDevice& frame, const Words& words);
    std::string RunDriverCommand(const Words& words);
    std::string Fingers(FrameDevice& frame, const Words& words);
    std::string Play(FrameDevice& frame, const Words& words);
    std::string Wait(FrameDevice& frame, const Words& words);
    std::string Fault(FrameDevice& frame, const Words& words);
    std::string Sent(FrameDevice& frame, const Words& words);
    std::string Status(FrameDevice& frame);

    std::vector<std::unique_ptr<FrameDevice>>& frames_;
    DriverDevice* driver_;
    std::atomic<bool> quit_{false};
};

}  // namespace skyplate::emulator
