/*
 * Moves the four CPLD NVM areas between Message.xml keys and CpldAreas. Reading checks each block
 * list against its count key, so a bad list is refused before anything can be sent. Writing checks
 * every count before it writes any key. The same key tables drive both directions, so a key
 * renamed in a table changes reading and writing together.
 */
#include "SkyPlateService/command/CpldKeys.h"

#include <algorithm>
#include <vector>

#include "SkyPlateService/command/MessageText.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::command {

using protocol::kMaxCpldBlocks;

namespace {

// The keys of one block list: its count and its list.
struct ListKeys {
    const char* count;
    const char* list;
};
// The TX area has only a count and a list, while each RX area adds an offset and a data offset.
constexpr ListKeys kTxKeys{"INFO:CPLD:CPLD_TX:TXBLOCKSCOUNT", "INFO:CPLD:CPLD_TX:TXBLOCKS"};

struct RxKeys {
    ListKeys blocks;
    const char* offset;
    const char* dataOffset;
};
constexpr RxKeys kRxHKeys{{"INFO:CPLD:CPLD_RX_H:RX_H_BLOCKSCOUNT", "INFO:CPLD:CPLD_RX_H:RX_H_BLOCKS"},
                          "INFO:CPLD:CPLD_RX_H:RX_H_OFFSET",
                          "INFO:CPLD:CPLD_RX_H:RX_H_DATA_OFFSET"};
constexpr RxKeys kRxWKeys{{"INFO:CPLD:CPLD_RX_W:RX_W_BLOCKSCOUNT", "INFO:CPLD:CPLD_RX_W:RX_W_BLOCKS"},
                          "INFO:CPLD:CPLD_RX_W:RX_W_OFFSET",
                          "INFO:CPLD:CPLD_RX_W:RX_W_DATA_OFFSET"};

// count and blocks change only on success. Entries beyond the parsed count keep what the array
// held before.
bool ReadList(const MessageFile& message, const ListKeys& keys, uint8_t& count,
              std::array<uint8_t, kMaxCpldBlocks>& blocks) {
    int32_t expected = message.Int(keys.count);
    std::string text = message.Text(keys.list, "");
    std::vector<uint8_t> parsed = ParseBlockList(text);
    // Example: a count key of 3 with the list "3:4:5" passes, while a count of 2 with the same
    // list fails. Casting the size to a signed type keeps a negative count key from ever matching.
    if (parsed.size() > kMaxCpldBlocks || static_cast<int64_t>(parsed.size()) != expected) {
        ZEL_EXCEPTION(L"Block list [%s] holds %d numbers for a count of %d (at most %d), nothing is sent",
                      text.c_str(), static_cast<int>(parsed.size()), expected, static_cast<int>(kMaxCpldBlocks));
        return false;
    }
    // This cannot truncate, because the check above caps the size at kMaxCpldBlocks.
    count = static_cast<uint8_t>(parsed.size());
    std::copy(parsed.begin(), parsed.end(), blocks.begin());
    return true;
}

bool ReadRx(const MessageFile& message, const RxKeys& keys, protocol::CpldRxItem& item) {
    // The offsets are read only when the list is accepted.
    if (!ReadList(message, keys.blocks, item.count, item.blocks)) return false;
    item.offset = message.Byte(keys.offset);
    item.dataOffset = message.Byte(keys.dataOffset);
    return true;
}

// BlockListText reads count bytes from the array, so the caller must keep count at or below
// kMaxCpldBlocks. WriteCpldKeys checks this before calling.
void WriteList(MessageFile& message, const ListKeys& keys, uint8_t count,
               const std::array<uint8_t, kMaxCpldBlocks>& blocks) {
    message.SetInt(keys.count, count);
    message.SetText(keys.list, BlockListText(blocks.data(), count));
}

void WriteRx(MessageFile& message, const RxKeys& keys, const protocol::CpldRxItem& item) {
    WriteList(message, keys.blocks, item.count, item.blocks);
    message.SetInt(keys.offset, item.offset);
    message.SetInt(keys.dataOffset, item.dataOffset);
}

}  // namespace

bool ReadCpldKeys(const MessageFile& message, CpldAreas& areas) {
    // The config item is filled before any list is checked, so a false result can still leave
    // config and earlier areas filled. Because of the && chain, a bad RX_H list leaves RX_W and TX
    // untouched.
    areas.config.valid = message.Byte("INFO:CPLD:CPLD_CONFIG:VALID");
    areas.config.tgps = message.Int("INFO:CPLD:CPLD_CONFIG:TGPS");
    areas.config.rxBlockIndex = message.Byte("INFO:CPLD:CPLD_CONFIG:RXBLOCKINDEX");
    areas.config.txBlockIndex = message.Byte("INFO:CPLD:CPLD_CONFIG:TXBLOCKINDEX");
    return ReadRx(message, kRxHKeys, areas.rxH) && ReadRx(message, kRxWKeys, areas.rxW) &&
           ReadList(message, kTxKeys, areas.tx.count, areas.tx.blocks);
}

bool WriteCpldKeys(MessageFile& message, const CpldAreas& areas) {
    // All three counts are checked before the first SetInt, so a false result leaves the file as
    // it was.
    if (areas.tx.count > kMaxCpldBlocks || areas.rxH.count > kMaxCpldBlocks || areas.rxW.count > kMaxCpldBlocks)
        return false;
    message.SetInt("INFO:CPLD:CPLD_CONFIG:VALID", areas.config.valid);
    message.SetInt("INFO:CPLD:CPLD_CONFIG:TGPS", areas.config.tgps);
    message.SetInt("INFO:CPLD:CPLD_CONFIG:RXBLOCKINDEX", areas.config.rxBlockIndex);
    message.SetInt("INFO:CPLD:CPLD_CONFIG:TXBLOCKINDEX", areas.config.txBlockIndex);
    WriteList(message, kTxKeys, areas.tx.count, areas.tx.blocks);
    WriteRx(message, kRxHKeys, areas.rxH);
    WriteRx(message, kRxWKeys, areas.rxW);
    return true;
}

}  // namespace skyplate::service::command
