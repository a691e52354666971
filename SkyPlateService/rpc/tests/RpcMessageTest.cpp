// The channel's message format: hand-worked cases, then random chunks of every length through the
// parser and back through the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Protocol/RpcMessage.h"
#include "SkyPlateService/rpc/tests/RpcTestClient.h"
#include "SkyPlateService/rpc/tests/TestSeed.h"

namespace skyplate::service::rpc {
namespace {

using namespace skyplate::protocol;
using testing::Bytes;
using testing::RawMessage;
using testing::TestSeed;

// Each case is a whole chunk: a message needs at least its 20 header bytes (a 16-byte name field,
// then a 4-byte kind) and at most 2048 bytes in all, so a 2028-byte payload parses and a 2029-byte
// one does not.
TEST(RpcMessage, ParsesNameKindAndPayload) {
    struct Case {
        const char* what;
        Bytes chunk;
        bool parsed;
        std::string name;
        uint32_t kind;
        size_t payloadLength;
    } cases[] = {
        {"19 bytes are no message", Bytes(19, 'Q'), false, "", 0, 0},
        {"20 bytes, empty payload", RawMessage("QuillantRPC", 1, {}), true, "QuillantRPC", 1, 0},
        {"16-character name without a zero byte", RawMessage("QuillantRPCQuill", 2, {7}), true, "QuillantRPCQuill", 2,
         1},
        {"name ends at its first zero byte", RawMessage(std::string("Quill\0antRPC", 12), 1, {}), true, "Quill", 1, 0},
        {"kind is little-endian", RawMessage("x", 0x04030201, {}), true, "x", 0x04030201, 0},
        {"2048 bytes", RawMessage("QuillantRPC", 1, Bytes(2028, 5)), true, "QuillantRPC", 1, 2028},
        {"2049 bytes are too long", RawMessage("QuillantRPC", 1, Bytes(2029, 5)), false, "", 0, 0},
    };
    for (const Case& c : cases) {
        RpcMessageView message;
        ASSERT_EQ(ParseRpcMessage(c.chunk.data(), c.chunk.size(), message), c.parsed) << c.what;
        if (!c.parsed) continue;
        EXPECT_EQ(message.name, c.name) << c.what;
        EXPECT_EQ(message.kind, c.kind) << c.what;
        // The view's payload points into the chunk itself, 20 bytes in, so the chunk must outlive
        // the view.
        EXPECT_EQ(message.payload, c.chunk.data() + 20) << c.what;
        EXPECT_EQ(static_cast<size_t>(message.payloadLength), c.payloadLength) << c.what;
    }
}

TEST(RpcMessage, WritesNameKindAndPayload) {
    uint8_t out[kRpcMaxMessage];
    const Bytes answer = {0xAB, 0xCD};
    // The 20 header bytes plus the 2 payload bytes make the returned length 22.
    ASSERT_EQ(SerializeRpcMessage("QuillantRPC", RPC_KIND_RESPONSE, answer.data(), 2, out), 22);
    EXPECT_EQ(Bytes(out, out + 22), RawMessage("QuillantRPC", 2, answer));

    // A name longer than 16 characters keeps its first 16, with no zero byte after them.
    ASSERT_EQ(SerializeRpcMessage("QuillantRPC-much-too-long", 2, nullptr, 0, out), 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), "QuillantRPC-much");

    // A negative payload length, or a 2029-byte payload that would make 2049 bytes in all, gives
    // -1 instead of a length.
    EXPECT_EQ(SerializeRpcMessage("QuillantRPC", 2, nullptr, -1, out), -1);
    EXPECT_EQ(SerializeRpcMessage("QuillantRPC", 2, Bytes(2029).data(), 2029, out), -1);
}

TEST(RpcMessage, RequestHeaderFieldsAreLittleEndian) {
    // Key 0x01020304, command 16 and expected length 2028 (0x07EC) are each written low byte
    // first, then four zero reserved bytes; the two payload bytes bring the size to 18.
    const Bytes payload = testing::RequestPayload(0x01020304, 16, 2028, {9, 9});
    ASSERT_EQ(payload.size(), 18u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 16),
              (Bytes{4, 3, 2, 1, 16, 0, 0, 0, 0xEC, 0x07, 0, 0, 0, 0, 0, 0}));
    const RpcRequestHeader header = ReadRpcRequestHeader(payload.data());
    EXPECT_EQ(header.serverKey, 0x01020304u);
    EXPECT_EQ(header.command, 16u);
    EXPECT_EQ(header.expectedLength, 2028u);
    EXPECT_EQ(header.reserved, 0u);
}

// Random chunks, each in a heap block of exactly its own size (the sanitizer build sees any read past
// it). Half start like a real request, so that names and kinds that matter come up too.
TEST(RpcMessage, RandomChunksParseWithinBoundsAndWriteBackAlike) {
    const unsigned seed = TestSeed();
    SCOPED_TRACE("SKYPLATE_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths reach 40 past the largest message, so chunks too long to parse come up as well as
    // those under 20 bytes.
    std::uniform_int_distribution<size_t> length(0, kRpcMaxMessage + 40);
    uint8_t written[kRpcMaxMessage];
    for (int round = 0; round < 20000; ++round) {
        const size_t size = length(random);
        // A zero-size chunk still gets one byte so the pointer is valid, while the parser is told
        // its size is 0.
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[size == 0 ? 1 : size]);
        for (size_t i = 0; i < size; ++i) chunk[i] = static_cast<uint8_t>(byte(random));
        // Even rounds start with a real head of kind 1 to 4, cut to the chunk's size when the
        // chunk is shorter than 20 bytes.
        if (round % 2 == 0) {
            const Bytes head = RawMessage(kRpcChannelName, 1 + round % 4, {});
            std::memcpy(chunk.get(), head.data(), std::min(size, head.size()));
        }

        RpcMessageView message;
        const bool parsed = ParseRpcMessage(chunk.get(), size, message);
        // Parsing depends only on the length: for example, 19 bytes fail, and 20 to 2048 bytes
        // succeed whatever they hold.
        ASSERT_EQ(parsed, size >= 20 && size <= 2048) << "length " << size;
        if (!parsed) continue;
        ASSERT_LE(message.name.size(), 16u);
        ASSERT_EQ(message.name.find('\0'), std::string::npos);
        ASSERT_EQ(std::memcmp(message.name.data(), chunk.get(), message.name.size()), 0);
        // The payload is everything after the header, for example 80 bytes for a 100-byte chunk.
        ASSERT_EQ(message.payloadLength, static_cast<int>(size) - 20);

        // Written back: the same bytes, except that the name's 16 bytes hold zeros after the name.
        ASSERT_EQ(SerializeRpcMessage(message.name, message.kind, message.payload, message.payloadLength, written),
                  static_cast<int>(size));
        // From byte 16 on, the kind and payload come back unchanged; the name field may differ,
        // since the chunk can hold bytes after a zero byte that the writer does not keep.
        ASSERT_EQ(std::memcmp(written + 16, chunk.get() + 16, size - 16), 0);
        // The writer fills the rest of the 16-byte name field with zeros.
        for (size_t i = message.name.size(); i < 16; ++i) ASSERT_EQ(written[i], 0) << "name byte " << i;
    }
}

}  // namespace
}  // namespace skyplate::service::rpc
