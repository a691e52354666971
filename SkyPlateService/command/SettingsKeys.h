#pragma once
// The command tool's reader and writer of Message.xml keys. Both walk the key lists of the blocks
// (Protocol/BlockKeys.h), so a key is spelled once and written in file order.
// Reading: missing keys give 0 or the stated fallback text. Writing: every key of the list, in its order.
#include <array>
#include <cstdint>
#include <string>

#include "Protocol/BlockKeys.h"
#include "SkyPlateService/command/MessageFile.h"

namespace skyplate::service::command {

// A calibration key holds the fraction value / 32767. A fraction is stored as fraction x 32767 computed in
// float and truncated, held to 0..32767 (the full range) so that no key can overflow the 16-bit field.
uint16_t CornerValue(float fraction);
float CornerFraction(uint16_t value);

// Fills a block from the keys of a list.
class KeyReader {
public:
    explicit KeyReader(const MessageFile& message) : message_(message) {}
    // False once a block list did not hold exactly as many numbers as its count key, or more than 20.
    bool Accepted() const { return accepted_; }

    void Number(const char* key, int32_t& field) { field = message_.Int(key); }
    void Number(const char* key, uint32_t& field) { field = static_cast<uint32_t>(message_.Int(key)); }
    void Number(const char* key, uint8_t& field) { field = message_.Byte(key); }
    void Number(const char* key, float& field) { field = message_.Real(key); }
    void Fraction(const char* key, uint16_t& field) { field = CornerValue(message_.Real(key)); }
    // Up to four dotted decimal numbers (fallback "0"); bytes that no number reaches stay 0.
    void Address(const char* key, std::array<uint8_t, 4>& field);
    // Exactly 16 characters (fallback "0"), else the identifier and its group are left as they are (logged);
    // a pair that is not hexadecimal becomes the byte 0 (logged).
    void Identifier(const char* key, protocol::DeviceIdentifier& field);
    void BlockList(const char* countKey, const char* listKey, uint8_t& count,
                   std::array<uint8_t, protocol::kMaxCpldBlocks>& blocks);
    // Takes the group only when its enable key reads nonzero, and then sets its bit in the set mask.
    template <class WalkValues>
    void Group(const char* enableKey, uint16_t& setMask, uint16_t bit, WalkValues walkValues) {
        if (message_.Int(enableKey) == 0) return;
        groupTaken_ = true;
        walkValues(*this);
        if (groupTaken_) setMask |= bit;
    }

private:
    const MessageFile& message_;
    bool accepted_ = true;
    bool groupTaken_ = true;
};

// Writes the keys of a list from a block.
class KeyWriter {
public:
    explicit KeyWriter(MessageFile& message) : message_(message) {}

    void Number(const char* key, int32_t field) { message_.SetInt(key, field); }
    void Number(const char* key, uint32_t field) { message_.SetInt(key, static_cast<int32_t>(field)); }
    void Number(const char* key, uint8_t field) { message_.SetInt(key, field); }
    void Number(const char* key, float field) { message_.SetReal(key, field); }
    void Fraction(const char* key, uint16_t field) { message_.SetReal(key, CornerFraction(field)); }
    void Address(const char* key, const std::array<uint8_t, 4>& field);
    void Identifier(const char* key, const protocol::DeviceIdentifier& field);
    void Serial(const char* key, const std::array<uint8_t, 8>& field);
    void BlockList(const char* countKey, const char* listKey, uint8_t count,
                   const std::array<uint8_t, protocol::kMaxCpldBlocks>& blocks);
    // Every enable key is written as 0: a file read back must not set anything by itself.
    template <class WalkValues>
    void Group(const char* enableKey, uint16_t, uint16_t, WalkValues walkValues) {
        walkValues(*this);
        message_.SetInt(enableKey, 0);
    }

private:
    MessageFile& message_;
};

// False when the reader did not accept the keys (see KeyReader::Accepted): nothing may then be sent.
template <class Keys, class Block>
bool ReadKeys(const MessageFile& message, Block& block) {
    KeyReader reader(message);
    Keys::Walk(block, reader);
    return reader.Accepted();
}

template <class Keys, class Block>
void WriteKeys(MessageFile& message, const Block& block) {
    KeyWriter writer(message);
    Keys::Walk(block, writer);
}

// Clears the set mask, then takes every group whose enable key is nonzero into the block and sets its
// mask bit. Groups that are not enabled keep the frame's values.
void ApplyFullConfigKeys(const MessageFile& message, protocol::ConfigBlock& block);

// The CPLD items (NVM items 3 to 6) of commands 18 and 19, one area per item; each starts zero.
struct CpldAreas {
    protocol::CpldConfigItem config;  // item 3
    protocol::CpldRxItem rxH;         // item 4
    protocol::CpldRxItem rxW;         // item 5
    protocol::CpldTxItem tx;          // item 6
};

// False (logged) when a block list does not hold exactly as many numbers as its count key, or more than
// 20: nothing may then be sent to the frame.
inline bool ReadCpldKeys(const MessageFile& message, CpldAreas& areas) {
    return ReadKeys<protocol::CpldKeys>(message, areas);
}
// False, with nothing written, when an area's count is above 20: its list cannot be written.
bool WriteCpldKeys(MessageFile& message, const CpldAreas& areas);

}  // namespace skyplate::service::command
