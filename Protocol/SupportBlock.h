#pragma once
// Support block, 42 bytes: answer of PACKET_IDEN_GET_MIN_SUPPORT. The minimum host version the firmware
// needs, then a zero-terminated description whose ":"-separated first field names the sensing technology.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skyplate::protocol {

enum class SensingTechnology { Infrared, Camera };

struct SupportBlock {
    static constexpr size_t kSize = 42;
    static constexpr size_t kDescriptionOffset = 4;
    static constexpr size_t kDescriptionLength = kSize - kDescriptionOffset;  // terminator included

    int32_t minimumHostVersion = 0;  // major x 10 + minor
    std::array<uint8_t, kDescriptionLength> description{};

    // The text up to its terminator; a block without one gives all 38 bytes.
    std::string DescriptionText() const;
    // Cuts the text to 37 characters so that it always keeps its terminator.
    void SetDescriptionText(const std::string& text);
    // The text split at every ":", empty fields dropped.
    std::vector<std::string> DescriptionFields() const;
    // Camera when the first field is exactly "camera"; anything else (also no field) is infrared.
    SensingTechnology Technology() const;

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.minimumHostVersion);
        io.Field(kDescriptionOffset, b.description);
    }
};

}  // namespace skyplate::protocol
