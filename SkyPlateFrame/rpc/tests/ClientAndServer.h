#pragma once
// The configuration program's RPC client in front of the service's real RPC server and an emulated frame
// ("0102030405060708", key 36, answering its configuration block), as the client tests share it. The
// server listens on a free loopback port, or with servicePort on the service's own 127.0.0.1:28875 (only
// inside a network namespace of its own).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/DeviceIdentifier.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "SkyPlateService/rpc/RpcServer.h"
#include "SkyPlateService/rpc/tests/ChannelFrame.h"
#include "tests/support/Files.h"
#include "tests/support/Network.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace skyplate::frame::rpc::testing {

using Bytes = std::vector<uint8_t>;

inline const protocol::DeviceIdentifier kFrame = {1, 2, 3, 4, 5, 6, 7, 8};  // "0102030405060708", key 36
inline const Bytes kConfigBlock = [] {
    Bytes block(38, 0);
    block[1] = 26;
    for (int i = 0; i < 8; ++i) block[2 + i] = kFrame[i];
    block[35] = 55;
    return block;
}();

class ClientAndServer : public ::testing::Test {
protected:
    explicit ClientAndServer(bool servicePort) : servicePort_(servicePort) {}

    void SetUp() override {
        if (servicePort_ && !skyplate::tests::InPrivateNetworkNamespace())
            GTEST_SKIP() << "needs a network namespace with loopback only (label netns)";
        frame_ = std::make_unique<service::rpc::testing::ChannelFrame>(folder_ / "frame", kFrame);
        frame_->frame->Answer(protocol::PACKET_IDEN_GET_CONFIG, kConfigBlock);
        ASSERT_TRUE(frame_->Open());
        frame_->server->multiAccess = 1;
        service::rpc::AddRpcServer(frame_->key, frame_->server.get());
        service::rpc::SetRpcDeviceListProvider([this] { return std::vector<std::string>{frame_->text}; });
        ASSERT_TRUE(servicePort_ ? service::rpc::StartRpcServer()
                                 : service::rpc::StartRpcServer(protocol::kRpcAddress, 0));
        port_ = service::rpc::RpcServerPort();
        ASSERT_TRUE(CreateRpcClient(protocol::kRpcAddress, port_));
        SelectRpcDevice(frame_->text);
    }

    void TearDown() override {
        DestroyRpcClient();
        service::rpc::StopRpcServer();
        service::rpc::SetRpcDeviceListProvider(nullptr);
        if (frame_) service::rpc::RemoveRpcServer(frame_->key, frame_->server.get());
    }

    const bool servicePort_;
    skyplate::tests::LogCapture log_;  // first of the members that threads use: it outlives every thread that logs
    skyplate::tests::TempFolder folder_;
    skyplate::tests::ScopedEnvironment deviceDir_{"SKYPLATE_DEVICE_DIR", folder_.Path()};
    std::unique_ptr<service::rpc::testing::ChannelFrame> frame_;
    int port_ = 0;
};

}  // namespace skyplate::frame::rpc::testing
