#pragma once
// Non-volatile items of the frame. Each travels in a 48-byte NvmItemRecord (payload and answer of
// PACKET_IDEN_READ_NVM, payload of PACKET_IDEN_WRITE_NVM); the item's own layout fills the record's data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include "Protocol/ByteCodec.h"

namespace skyplate::protocol {

enum NvmIndex : uint32_t {
    NVM_INDEX_PEN_CFG = 2,
    NVM_INDEX_CPLD_CFG = 3,
    NVM_INDEX_CPLD_RX_H = 4,
    NVM_INDEX_CPLD_RX_W = 5,
    NVM_INDEX_CPLD_TX = 6,
    NVM_INDEX_ORIENTATION = 18,
    NVM_INDEX_FRAME_BOX_MODLE = 21,
    NVM_INDEX_CALIBRATION = 23,
};

struct NvmItemRecord {
    static constexpr size_t kSize = 48;
    static constexpr size_t kDataLength = 36;
    static constexpr uint32_t kTag = 0xFCFC9900;
    static constexpr uint32_t kWrittenLength = 40;

    uint32_t item = 0;
    uint32_t length = 0;
    uint32_t tag = 0;
    std::array<uint8_t, kDataLength> data{};

    // A frame that has no such item answers with another tag; its data then means nothing.
    bool HasValidTag() const { return tag == kTag; }

    // The request of a read: only the item number counts.
    static NvmItemRecord ForRead(uint32_t item);
    // The payload of a write: item number, length 40, the tag and the item's bytes.
    template <class Item>
    static NvmItemRecord ForWrite(uint32_t item, const Item& value) {
        static_assert(Item::kSize <= kDataLength, "an NVM item fits the record's data");
        NvmItemRecord record;
        record.item = item;
        record.length = kWrittenLength;
        record.tag = kTag;
        auto bytes = EncodeBlock(value);
        std::copy(bytes.begin(), bytes.end(), record.data.begin());
        return record;
    }
    // The item's layout from the data of a record with a valid tag; none otherwise.
    template <class Item>
    std::optional<Item> DataAs() const {
        if (!HasValidTag()) return std::nullopt;
        return DecodeBlock<Item>(data.data(), data.size());
    }

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.item);
        io.Field(4, b.length);
        io.Field(8, b.tag);
        io.Field(12, b.data);
    }
};

// Item 2: the pen setting of the command tool. Sessions only check that the frame has the item.
struct PenConfigItem {
    static constexpr size_t kSize = 4;
    uint32_t penEnable = 0;

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.penEnable);
    }
};

// Item 3: the CPLD set-up.
struct CpldConfigItem {
    static constexpr size_t kSize = 7;
    uint8_t valid = 0;
    int32_t tgps = 0;
    uint8_t rxBlockIndex = 0;
    uint8_t txBlockIndex = 0;

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.valid);
        io.Field(1, b.tgps);
        io.Field(5, b.rxBlockIndex);
        io.Field(6, b.txBlockIndex);
    }
};

constexpr size_t kMaxCpldBlocks = 20;

// Items 4 and 5: the CPLD receiver blocks of the height and width edges.
struct CpldRxItem {
    static constexpr size_t kSize = 23;
    uint8_t count = 0;  // at most 20; use BlockCount()
    std::array<uint8_t, kMaxCpldBlocks> blocks{};
    uint8_t offset = 0;
    uint8_t dataOffset = 0;

    size_t BlockCount() const { return count < kMaxCpldBlocks ? count : kMaxCpldBlocks; }

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.count);
        io.Field(1, b.blocks);
        io.Field(21, b.offset);
        io.Field(22, b.dataOffset);
    }
};

// Item 6: the CPLD transmitter blocks.
struct CpldTxItem {
    static constexpr size_t kSize = 21;
    uint8_t count = 0;  // at most 20; use BlockCount()
    std::array<uint8_t, kMaxCpldBlocks> blocks{};

    size_t BlockCount() const { return count < kMaxCpldBlocks ? count : kMaxCpldBlocks; }

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.count);
        io.Field(1, b.blocks);
    }
};

// Item 18: the display orientation that the configuration program keeps in step with the display.
struct OrientationItem {
    static constexpr size_t kSize = 28;
    static constexpr uint32_t kExpectedSize = 28;

    uint32_t size = 0;        // must be 28
    int32_t orientation = 0;  // quarter turns 0..3; 90, 180 and 270 are taken as degrees
    std::array<uint8_t, 20> unused8{};

    bool IsValid() const { return size == kExpectedSize; }
    // 0..3; an invalid item or an orientation of no known form counts as 0.
    int QuarterTurns() const;

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.size);
        io.Field(4, b.orientation);
        io.Field(8, b.unused8);
    }
};

// The orientation that a session applies from the answer to a read of item 18: 0 for a missing item.
int OrientationQuarterTurns(const std::optional<NvmItemRecord>& answer);

// Item 21: the frame box; the host reads only the virtual edge LEDs at each end of the rows.
struct FrameBoxItem {
    static constexpr size_t kSize = 20;
    uint16_t extraY = 0;  // at each end of the Y row
    uint16_t extraX = 0;  // at each end of the X row

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(4, b.extraY);
        io.Field(10, b.extraX);
    }
};

// Item 23: nine calibration points in units of 1/65535 of the active area; all zero = not calibrated.
struct PointCalibrationItem {
    static constexpr size_t kSize = 36;
    static constexpr size_t kPointCount = 9;
    struct Point {
        uint16_t x = 0;
        uint16_t y = 0;
    };
    std::array<Point, kPointCount> points{};

    bool IsCalibrated() const;

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        for (size_t i = 0; i < kPointCount; ++i) {
            io.Field(4 * i, b.points[i].x);
            io.Field(4 * i + 2, b.points[i].y);
        }
    }
};

}  // namespace skyplate::protocol
