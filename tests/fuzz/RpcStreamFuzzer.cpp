// The RPC request stream on any bytes, cut the way a connection cuts what it receives: the input arrives in
// reads of sizes taken from its first bytes, each read is appended to what is pending, whole requests are
// cut off and parsed, and once nothing more comes the rest is taken as it stands. Beyond what the
// sanitizers catch, it stops when a cut lies outside the bytes pending, when more than a message's worth
// stays pending (a connection would buffer without end), and when a parsed message does not serialize back
// to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Protocol/RpcMessage.h"

using namespace skyplate::protocol;

namespace {

void TakeMessage(const uint8_t* bytes, size_t length) {
    RpcMessageView message;
    if (!ParseRpcMessage(bytes, length, message)) {
        if (length >= static_cast<size_t>(kRpcHeaderLength) && length <= static_cast<size_t>(kRpcMaxMessage))
            std::abort();  // a message of a valid length must parse
        return;
    }
    if (message.payloadLength < 0 || message.payloadLength > kRpcMaxPayload) std::abort();
    if (message.payload != bytes + kRpcHeaderLength) std::abort();
    if (message.kind == RPC_KIND_REQUEST && message.payloadLength >= kRpcRequestHeaderLength) {
        RpcRequestHeader header = ReadRpcRequestHeader(message.payload);
        uint8_t again[kRpcRequestHeaderLength];
        WriteRpcRequestHeader(header, again);
        if (std::memcmp(again, message.payload, sizeof again) != 0) std::abort();
    }
    // What the name keeps (up to its first zero byte) serializes back to the same head.
    std::vector<uint8_t> out(static_cast<size_t>(kRpcHeaderLength + message.payloadLength));
    if (SerializeRpcMessage(message.name, message.kind, message.payload, message.payloadLength, out.data()) !=
        static_cast<int>(out.size()))
        std::abort();
    if (std::memcmp(out.data() + kRpcNameLength, bytes + kRpcNameLength, out.size() - kRpcNameLength) != 0)
        std::abort();
    if (message.name.size() > static_cast<size_t>(kRpcNameLength) ||
        std::memcmp(out.data(), bytes, message.name.size()) != 0)
        std::abort();
}

// Cuts whole requests off the front of pending; with waitedEnough, everything pending is taken.
void Cut(std::vector<uint8_t>& pending, bool waitedEnough) {
    while (!pending.empty()) {
        const size_t end = RpcRequestEnd(pending.data(), pending.size(), kRpcChannelName, waitedEnough);
        if (end > pending.size()) std::abort();
        if (end == 0) {
            if (waitedEnough || pending.size() > static_cast<size_t>(kRpcMaxMessage + kRpcHeaderLength)) std::abort();
            return;
        }
        TakeMessage(pending.data(), end);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(end));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Read sizes from 1 to 2048 bytes (a connection reads at most a message's worth at once).
    const unsigned seed = static_cast<unsigned>(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    std::vector<uint8_t> pending;
    unsigned state = seed | 1;
    for (size_t at = 0; at < size;) {
        state = state * 1103515245u + 12345u;
        const size_t read = std::min<size_t>(size - at, 1 + (state >> 8) % kRpcMaxMessage);
        pending.insert(pending.end(), data + at, data + at + read);
        at += read;
        Cut(pending, false);
    }
    Cut(pending, true);
    return 0;
}
