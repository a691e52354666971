#pragma once
// Finding the frame a command works on: every attached frame (product 0x1001) is opened in the order the
// device link lists them and asked for its configuration block (PACKET_IDEN_GET_CONFIG); the device
// identifier text of that block names the frame.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Protocol/ConfigBlock.h"
#include "SkyPlateService/device/ZelHIDServer.h"

namespace skyplate::service::command {

// The destination "First" takes the first frame that answers.
constexpr const char* kFirstFrame = "First";

struct AnsweringFrame {
    std::unique_ptr<ZelSource::ZelHIDServer> server;  // open on the frame
    protocol::ConfigBlock config;                     // its own configuration block
};

// Opens the frame on its own packet server and asks for its configuration block; none when it cannot be
// opened or does not answer.
std::optional<AnsweringFrame> AskFrame(const std::string& path);

// The device identifier texts of every frame that answers, in the order of the paths.
std::vector<std::string> AnsweringFrameTexts(const std::vector<std::string>& paths);

// The first frame that answers and whose identifier text equals the destination exactly (or any, for
// "First"); frames after it are not asked.
std::optional<AnsweringFrame> FindFrame(const std::vector<std::string>& paths, const std::string& destination);

}  // namespace skyplate::service::command
