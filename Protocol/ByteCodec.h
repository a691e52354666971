#pragma once
// Little-endian, unaligned access to the fields of device blocks. The frame packs its 32-bit values
// at odd offsets, so every value is read and written byte by byte.
//
// Each block describes its layout once, as a static template Layout(block, io) that names every
// field with its offset; BlockReader and BlockWriter walk that one list in either direction.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace skyplate::protocol {

inline uint16_t ReadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}
inline void WriteU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void WriteU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads fields from a block of bytes that the caller has checked to be long enough.
class BlockReader {
public:
    explicit BlockReader(const uint8_t* bytes) : bytes_(bytes) {}

    void Field(size_t offset, uint8_t& value) { value = bytes_[offset]; }
    void Field(size_t offset, uint16_t& value) { value = ReadU16(bytes_ + offset); }
    void Field(size_t offset, uint32_t& value) { value = ReadU32(bytes_ + offset); }
    void Field(size_t offset, int32_t& value) { value = static_cast<int32_t>(ReadU32(bytes_ + offset)); }
    void Field(size_t offset, float& value) {
        uint32_t bits = ReadU32(bytes_ + offset);
        std::memcpy(&value, &bits, sizeof value);
    }
    template <size_t N>
    void Field(size_t offset, std::array<uint8_t, N>& value) {
        std::memcpy(value.data(), bytes_ + offset, N);
    }

private:
    const uint8_t* bytes_;
};

// Writes fields into a zero-filled block.
class BlockWriter {
public:
    explicit BlockWriter(uint8_t* bytes) : bytes_(bytes) {}

    void Field(size_t offset, const uint8_t& value) { bytes_[offset] = value; }
    void Field(size_t offset, const uint16_t& value) { WriteU16(bytes_ + offset, value); }
    void Field(size_t offset, const uint32_t& value) { WriteU32(bytes_ + offset, value); }
    void Field(size_t offset, const int32_t& value) { WriteU32(bytes_ + offset, static_cast<uint32_t>(value)); }
    void Field(size_t offset, const float& value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        WriteU32(bytes_ + offset, bits);
    }
    template <size_t N>
    void Field(size_t offset, const std::array<uint8_t, N>& value) {
        std::memcpy(bytes_ + offset, value.data(), N);
    }

private:
    uint8_t* bytes_;
};

// A block from the first Block::kSize bytes of an answer; none when fewer bytes are given.
template <class Block>
std::optional<Block> DecodeBlock(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < Block::kSize) return std::nullopt;
    Block block{};
    BlockReader reader(bytes);
    Block::Layout(block, reader);
    return block;
}

template <class Block>
std::array<uint8_t, Block::kSize> EncodeBlock(const Block& block) {
    std::array<uint8_t, Block::kSize> bytes{};
    BlockWriter writer(bytes.data());
    Block::Layout(block, writer);
    return bytes;
}

}  // namespace skyplate::protocol
