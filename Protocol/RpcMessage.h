#pragma once
// The message format of the local RPC channel, spoken by the service's server and the configuration
// program's client alike. The layout carries no length: the service finds where a request ends in the
// TCP stream by the head of the next one (RpcRequestEnd below).
//
//   offset 0   16 bytes  channel name, ASCII, padded with zero bytes (all 16 used when none is zero)
//   offset 16   4 bytes  kind: 1 = request, 2 = response (little-endian, like every integer here)
//   offset 20   n bytes  payload, 0 <= n <= 2028
//
// A request's payload starts with a 16-byte header (server key, command, expected answer length,
// reserved) followed by the device payload; a response's payload is the answer itself, empty when
// there is none.
#include <cstddef>
#include <cstdint>
#include <string>

namespace skyplate::protocol {

constexpr const char* kRpcChannelName = "QuillantRPC";
constexpr const char* kRpcAddress = "127.0.0.1";
constexpr int kRpcPort = 28875;

constexpr int kRpcNameLength = 16;
constexpr int kRpcHeaderLength = 20;
constexpr int kRpcMaxMessage = 2048;
constexpr int kRpcMaxPayload = kRpcMaxMessage - kRpcHeaderLength;  // 2028
constexpr int kRpcRequestHeaderLength = 16;
constexpr int kRpcMaxDevicePayload = 255;  // carried on to the frame as one length byte

enum RpcKind : uint32_t { RPC_KIND_REQUEST = 1, RPC_KIND_RESPONSE = 2 };

// Commands that the service answers itself; any other command is a device packet identifier.
enum RpcCommand : uint32_t {
    RPC_COMMAND_LIST_DEVICES = 1,
    RPC_COMMAND_GET_MULTI_ACCESS = 5,
    RPC_COMMAND_SET_CONFIG_EVENT = 6,
    RPC_COMMAND_FRAME_HEALTH = 7,  // the frame's health figures (FrameHealthReport.h); added beside the others
};

// One received message. payload points into the caller's buffer and lives as long as it does.
struct RpcMessageView {
    std::string name;  // the text up to the first zero byte, at most 16 characters
    uint32_t kind = 0;
    const uint8_t* payload = nullptr;
    int payloadLength = 0;
};

// False for a chunk shorter than 20 bytes or longer than 2048 (no message at all); the kind and name are
// left for the caller to judge.
bool ParseRpcMessage(const uint8_t* bytes, size_t length, RpcMessageView& message);

// Where the first request of a received stream ends, in bytes; 0 while it may still be incomplete.
// A request ends where the next request head begins (the 16-byte padded channel name and kind 1), and
// is at most 2048 bytes long. The last request in the stream counts as whole once it holds its request
// header (36 bytes), or at any length once waitedEnough: a malformed short message is then answered
// as before instead of waiting for bytes that never come.
size_t RpcRequestEnd(const uint8_t* bytes, size_t length, const std::string& channelName, bool waitedEnough);

// Writes name (at most its first 16 characters, zero-padded), kind and payload into out, which holds
// at least 20 + payloadLength bytes. Returns the message length, or -1 when payloadLength is negative or
// over 2028 (nothing written).
int SerializeRpcMessage(const std::string& name, uint32_t kind, const uint8_t* payload, int payloadLength,
                        uint8_t* out);

// The fixed head of a request payload.
struct RpcRequestHeader {
    uint32_t serverKey = 0;       // sum of the frame's eight identifier bytes
    uint32_t command = 0;         // RpcCommand, or a device packet identifier
    uint32_t expectedLength = 0;  // answer bytes the requester wants, at most 2028
    uint32_t reserved = 0;        // 0 from senders, ignored by the service
};

// Reads the header of a payload of at least 16 bytes.
RpcRequestHeader ReadRpcRequestHeader(const uint8_t* payload);
// Writes it into the first 16 bytes of out.
void WriteRpcRequestHeader(const RpcRequestHeader& header, uint8_t* out);

}  // namespace skyplate::protocol
