#pragma once
// A strict reader of OSC 1.0 packets for the tests: every size, alignment and padding byte is checked,
// and anything the rules do not allow is an error, not a guess. Only the argument types our outputs use
// (i, f, s) are known; any other is an error too.
#include <cstdint>
#include <string>
#include <vector>

namespace skyplate::tests {

struct OscArgument {
    char type = 0;  // 'i', 'f' or 's'
    int32_t i = 0;
    float f = 0;
    std::string s;
};

struct OscMessage {
    std::string address;
    std::string types;  // without the leading comma
    std::vector<OscArgument> arguments;
};

struct OscBundle {
    uint64_t timeTag = 0;
    std::vector<OscMessage> messages;
};

// Decodes one datagram that must be a bundle of messages (no nested bundles: our outputs never send
// them). False with the reason in error for anything else.
bool DecodeBundle(const std::string& datagram, OscBundle& bundle, std::string& error);

}  // namespace skyplate::tests
