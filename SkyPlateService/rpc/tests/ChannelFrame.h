#pragma once
// An emulated frame as the RPC channel sees it: the frame on its HIDSOCK socket, the packet server that
// the service would open on it, and its identifier with the text and key the channel knows it by.
// Registering it in the server table is left to each test, as the service host does it.
#include <memory>
#include <string>

#include "Protocol/DeviceIdentifier.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/device/tests/EmulatedFrame.h"

namespace skyplate::service::rpc::testing {

struct ChannelFrame {
    ChannelFrame(const std::string& socketPath, const protocol::DeviceIdentifier& id)
        : identifier(id),
          text(protocol::DeviceIdentifierText(id)),
          key(static_cast<unsigned>(protocol::DeviceServerKey(id))),
          frame(std::make_unique<device::testing::EmulatedFrame>(socketPath)),
          server(std::make_unique<ZelSource::ZelHIDServer>()) {}
    ~ChannelFrame() {
        server.reset();  // the packet server first: its talk thread reads the frame
        frame.reset();
    }

    // Plugs the frame in and opens its packet server; false when either fails.
    bool Open() { return frame->PlugIn() && server->Open(frame->Path()) && frame->WaitForHost(); }

    protocol::DeviceIdentifier identifier;
    std::string text;
    unsigned key;
    std::unique_ptr<device::testing::EmulatedFrame> frame;
    std::unique_ptr<ZelSource::ZelHIDServer> server;
};

}  // namespace skyplate::service::rpc::testing
