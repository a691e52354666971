/*
 * Opens each listed frame path on a new packet server and asks it for its configuration block.
 * AskFrame does this for one path, and both the listing and the search call it for every path, so
 * frames are reopened and asked again on each call. A frame that cannot be opened or does not
 * answer is skipped without a log here.
 */
#include "SkyPlateService/command/FrameSelection.h"

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/command/FrameLink.h"

namespace skyplate::service::command {

using protocol::ConfigBlock;

std::optional<AnsweringFrame> AskFrame(const std::string& path) {
    auto server = std::make_unique<ZelSource::ZelHIDServer>();
    if (!server->Open(path)) return std::nullopt;
    std::optional<ConfigBlock> config = AskBlock<ConfigBlock>(*server, protocol::PACKET_IDEN_GET_CONFIG);
    if (!config) return std::nullopt;
    // The open server moves into the result, so the command can go on using the connection that
    // answered.
    return AnsweringFrame{std::move(server), *config};
}

std::vector<std::string> AnsweringFrameTexts(const std::vector<std::string>& paths) {
    std::vector<std::string> texts;
    for (const std::string& path : paths)
        if (std::optional<AnsweringFrame> frame = AskFrame(path)) texts.push_back(frame->config.IdentifierText());
    return texts;
}

std::optional<AnsweringFrame> FindFrame(const std::vector<std::string>& paths, const std::string& destination) {
    for (const std::string& path : paths) {
        std::optional<AnsweringFrame> frame = AskFrame(path);
        // For "First" any answering frame matches. A frame that does not match is dropped when its
        // optional leaves scope.
        if (frame && (destination == kFirstFrame || frame->config.IdentifierText() == destination)) return frame;
    }
    return std::nullopt;
}

}  // namespace skyplate::service::command
