// The request handler on its own, without sockets: how the device list fills the answer, and random
// request payloads against a table that holds a packet server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "Protocol/RpcMessage.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "SkyPlateService/rpc/tests/RpcTestClient.h"
#include "SkyPlateService/rpc/tests/TestSeed.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::rpc {
namespace {

using namespace skyplate::protocol;
using testing::Bytes;
using testing::RequestPayload;
using testing::TestSeed;

// The answer to command 1 in an answer area of capacity bytes, exactly as the handler left it.
Bytes ListAnswer(int capacity) {
    const Bytes request = RequestPayload(0, RPC_COMMAND_LIST_DEVICES, 0);
    Bytes answer(static_cast<size_t>(capacity), 0);
    const int length =
        HandleRequest(request.data(), static_cast<int>(request.size()), answer.data(), capacity, kRpcChannelName, 0);
    answer.resize(static_cast<size_t>(length));
    return answer;
}

Bytes Terminated(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<std::string> Identifiers(size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
        char text[17];
        std::snprintf(text, sizeof text, "%016zX", 0x0102030405060000 + i);
        texts.push_back(text);
    }
    return texts;
}

class RpcDeviceList : public ::testing::Test {
protected:
    void TearDown() override { SetRpcDeviceListProvider(nullptr); }
    void Provide(std::vector<std::string> texts) {
        SetRpcDeviceListProvider([texts] { return texts; });
    }
};

TEST_F(RpcDeviceList, EveryTextWithItsColonThenOneZeroByteOrNothing) {
    Provide(Identifiers(3));
    const std::string three = "0102030405060000:0102030405060001:0102030405060002:";
    EXPECT_EQ(ListAnswer(2028), Terminated(three));  // 52 bytes, the zero included

    struct Case {
        const char* what;
        size_t devices;
        int capacity;
        bool fits;
    } cases[] = {
        {"no devices: a single zero byte", 0, 2028, true},
        {"no devices, no room at all", 0, 0, false},
        {"room for the texts but not the zero byte", 3, 51, false},
        {"the last text does not fit", 3, 50, false},
        {"119 devices take 2024 bytes", 119, 2028, true},
        {"120 devices would need 2041 bytes", 120, 2028, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> texts = Identifiers(c.devices);
        Provide(texts);
        std::string whole;
        for (const std::string& text : texts) whole += text + ':';
        const Bytes expected = c.fits ? Terminated(whole) : Bytes{};
        EXPECT_EQ(ListAnswer(c.capacity), expected) << c.what;
    }
}

TEST_F(RpcDeviceList, WithoutProviderTheListIsEmpty) {
    SetRpcDeviceListProvider(nullptr);
    EXPECT_EQ(ListAnswer(2028), Bytes{0});
}

// Random payloads, each in a heap block of exactly its size, with header fields drawn mostly from the
// values that matter. The table holds a packet server that was never opened, so a forwarded request
// fails at once instead of waiting for a frame.
TEST(RpcRequestHandler, RandomPayloadsAnswerWithinTheAnswerArea) {
    skyplate::tests::LogCapture log;  // the handler logs every request; keep it out of the test output
    const unsigned seed = TestSeed();
    SCOPED_TRACE("SKYPLATE_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&random](std::initializer_list<uint32_t> values) {
        return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(random));
    };
    ZelSource::ZelHIDServer closedFrame;
    closedFrame.multiAccess = 1;
    const unsigned key = 36;
    AddRpcServer(key, &closedFrame);
    SetRpcDeviceListProvider([] { return Identifiers(3); });

    for (int round = 0; round < 3000; ++round) {
        const size_t size = std::uniform_int_distribution<size_t>(0, kRpcMaxPayload)(random);
        std::unique_ptr<uint8_t[]> payload(new uint8_t[size == 0 ? 1 : size]);
        for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(random());
        const uint32_t command = pick({1, 5, 6, 16, 18, static_cast<uint32_t>(random())});
        const uint32_t expected = pick({0, 1, 38, 2028, 2029, 0xFFFFFFFF, static_cast<uint32_t>(random())});
        const uint32_t requestKey = pick({key, 0, 2040, static_cast<uint32_t>(random())});
        if (size >= 16) {
            const Bytes header = RequestPayload(requestKey, command, expected);
            std::memcpy(payload.get(), header.data(), 16);
        }
        const int capacity = kRpcMaxPayload;
        std::unique_ptr<uint8_t[]> answer(new uint8_t[capacity]());
        const int length =
            HandleRequest(payload.get(), static_cast<int>(size), answer.get(), capacity, kRpcChannelName, 0);
        ASSERT_GE(length, 0);
        ASSERT_LE(length, capacity);
        if (size < 16 || command == 1) continue;
        const bool refused = requestKey != key || expected > 2028;
        const bool forwarded = command != 5 && command != 6;  // to a frame that never answers
        if (refused || forwarded) {
            ASSERT_EQ(length, 0) << "key " << requestKey << ", command " << command;
        } else {
            ASSERT_EQ(length, static_cast<int>(expected));
        }
    }
    RemoveRpcServer(key);
    SetRpcDeviceListProvider(nullptr);
}

}  // namespace
}  // namespace skyplate::service::rpc
