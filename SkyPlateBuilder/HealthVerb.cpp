/*
 * Checks the options, connects to the service's RPC channel, asks each frame the service lists for
 * its health report, decodes the answer and prints it as text or as one JSON line. A frame with no
 * report is logged to stderr and skipped, so the rest are still printed, but the result drops to
 * 0.
 */
#include "SkyPlateBuilder/HealthVerb.h"

#include <cstdio>

#include "Protocol/FrameHealthReport.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/health/FrameHealthView.h"
#include "SkyPlateFrame/rpc/RpcChannel.h"

namespace skyplate::builder {

int PrintFrameHealth(const std::vector<std::string>& arguments) {
    bool json = false;
    for (const std::string& option : arguments) {
        // Any argument other than "--json" stops the verb before it connects; repeating "--json"
        // is accepted.
        if (option != "--json") {
            std::fprintf(stderr, "Builder : /Health takes only --json, not \"%s\"\n", option.c_str());
            return 0;
        }
        json = true;
    }
    frame::rpc::RpcChannel channel;
    if (!channel.Connected()) {
        std::fputs("Builder : the service does not answer on its RPC channel\n", stderr);
        return 0;
    }
    int result = 1;
    for (const std::string& frame : channel.Frames()) {
        // The request carries an empty payload and allows an answer up to the protocol's largest
        // RPC payload.
        const auto answer = channel.Request(frame, protocol::RPC_COMMAND_FRAME_HEALTH, {}, protocol::kRpcMaxPayload);
        // No answer and an answer that does not decode as a health report lead to the same message
        // below.
        const auto report = answer ? protocol::DecodeFrameHealthReport(answer->data(), answer->size()) : std::nullopt;
        if (!report) {
            std::fprintf(stderr, "Builder : no health figures for frame %s (a camera frame, or not set up yet)\n",
                         frame.c_str());
            result = 0;
            continue;
        }
        // ReportJson gets a newline added here so each frame is one line; ReportText is printed as
        // it comes.
        const std::string text = json ? frame::health::ReportJson(frame, *report) + "\n"
                                      : frame::health::ReportText(frame, *report);
        std::fputs(text.c_str(), stdout);
    }
    return result;
}

}  // namespace skyplate::builder
