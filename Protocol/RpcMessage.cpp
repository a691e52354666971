/*
 * Parses, writes and delimits messages of the local RPC channel. RpcRequestEnd builds the expected
 * request head with SerializeRpcMessage and then searches the received bytes for it, so the two
 * must lay out name and kind identically. The request header reader and writer use the same four
 * words at offsets 0, 4, 8 and 12 of the payload.
 */
#include "Protocol/RpcMessage.h"

#include <algorithm>
#include <cstring>

#include "Protocol/ByteCodec.h"

namespace skyplate::protocol {

bool ParseRpcMessage(const uint8_t* bytes, size_t length, RpcMessageView& message) {
    if (length < static_cast<size_t>(kRpcHeaderLength) || length > static_cast<size_t>(kRpcMaxMessage)) return false;
    const char* name = reinterpret_cast<const char*>(bytes);
    // strnlen stops at 16, so a name without a zero byte reads as all 16 bytes and never runs past
    // the name field.
    message.name.assign(name, strnlen(name, kRpcNameLength));
    message.kind = ReadU32(bytes + kRpcNameLength);
    message.payload = bytes + kRpcHeaderLength;
    // The length check above keeps this within 0..2028.
    message.payloadLength = static_cast<int>(length) - kRpcHeaderLength;
    return true;
}

size_t RpcRequestEnd(const uint8_t* bytes, size_t length, const std::string& channelName, bool waitedEnough) {
    const size_t headLength = kRpcHeaderLength;
    const size_t maxMessage = kRpcMaxMessage;
    uint8_t head[kRpcHeaderLength];
    SerializeRpcMessage(channelName, RPC_KIND_REQUEST, nullptr, 0, head);
    // The next head can start right after the shortest message (a bare head) and no later than the
    // longest one.
    const size_t window = std::min(length, maxMessage + headLength);
    if (window > headLength) {
        // The search starts at byte 20, so the first request's own head is never matched. Two bare
        // 20-byte heads back to back therefore give 20.
        const uint8_t* next = std::search(bytes + headLength, bytes + window, head, head + headLength);
        if (next != bytes + window) return static_cast<size_t>(next - bytes);
    }
    // With more than 2048 bytes and no head found, the request is cut at 2048. This happens once
    // 2068 bytes are present, since a following head would then have fallen in the window, or once
    // the wait is over.
    if (length > maxMessage) return (length >= maxMessage + headLength || waitedEnough) ? maxMessage : 0;
    // Fewer than 36 bytes cannot yet hold the request header, so the function waits unless
    // waitedEnough.
    if (length >= headLength + kRpcRequestHeaderLength || waitedEnough) return length;
    return 0;
}

int SerializeRpcMessage(const std::string& name, uint32_t kind, const uint8_t* payload, int payloadLength,
                        uint8_t* out) {
    if (payloadLength < 0 || payloadLength > kRpcMaxPayload) return -1;
    std::memset(out, 0, kRpcNameLength);
    std::memcpy(out, name.data(), std::min<size_t>(name.size(), kRpcNameLength));
    WriteU32(out + kRpcNameLength, kind);
    if (payloadLength > 0) std::memcpy(out + kRpcHeaderLength, payload, static_cast<size_t>(payloadLength));
    return kRpcHeaderLength + payloadLength;
}

RpcRequestHeader ReadRpcRequestHeader(const uint8_t* payload) {
    RpcRequestHeader header;
    header.serverKey = ReadU32(payload);
    header.command = ReadU32(payload + 4);
    header.expectedLength = ReadU32(payload + 8);
    header.reserved = ReadU32(payload + 12);
    return header;
}

void WriteRpcRequestHeader(const RpcRequestHeader& header, uint8_t* out) {
    WriteU32(out, header.serverKey);
    WriteU32(out + 4, header.command);
    WriteU32(out + 8, header.expectedLength);
    WriteU32(out + 12, header.reserved);
}

}  // namespace skyplate::protocol
