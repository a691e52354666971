#pragma once
// The named keys of the frame's blocks and NVM items, as Message.xml holds them: for each block one list
// of its keys in the order a new file lists them, each key with the field it stands for and the form of
// its text. Whoever reads or writes these keys (the device command tool; the configuration program's
// settings windows) walks the same list with a reader or a writer, so every key is spelled once.
//
// A list is a struct with a Walk(block, keys) template, in the manner of the blocks' Layout; the walker
// gets every key in file order through one of these calls:
//   Number(key, field)      a whole number ("%i", read as 32 bits; the field keeps its low bits) or, for a
//                           float field, a real ("%f")
//   Fraction(key, value)    a 16-bit calibration value v, as the real v / 32767
//   Address(key, bytes)     four bytes as "%d.%d.%d.%d"
//   Identifier(key, bytes)  a device identifier: sixteen upper-case hexadecimal digits
//   Serial(key, bytes)      a serial number: XXXX-XXXX-XXXX-XXXX
//   BlockList(countKey, listKey, count, blocks)  a count and its list of byte values, "3:4:5"
//   Group(enableKey, setMask, bit, walkValues)   the values of one group of the configuration block's
//                           set mask, then the group's enable key
#include "Protocol/CalibrationBlock.h"
#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/InfoBlock.h"
#include "Protocol/NvmItems.h"
#include "Protocol/SoftwareModeBlock.h"

namespace skyplate::protocol {

// The frame's current mode: also written on its own by the commands that get or switch the mode.
inline constexpr const char kFrameModeKey[] = "INFO:SKYPLATEMODE";

// Effects block (PACKET_IDEN_GET_EFFECTS / _SET_EFFECTS).
struct EffectsKeys {
    template <class Block, class Keys>
    static void Walk(Block& b, Keys& keys) {
        keys.Number("INFO:BLOBS:MAXNUMBER", b.maxBlobs);
        keys.Number("INFO:BLOBS:MINBLOBSIZE", b.minBlobSize);
        keys.Number("INFO:BLOBS:MAXBLOBSIZE", b.maxBlobSize);
        keys.Number("INFO:BLOBS:MAXBLOBDIST", b.maxBlobDistance);
        keys.Number("INFO:MOUSEMODE:MOUSERIGHT", b.rightClick);
        keys.Number("INFO:MOUSEMODE:RIGHTCLICKDELAYTIME", b.rightClickDelay);
        keys.Number("INFO:MOUSEMODE:MOUSERDCLICKRANGE", b.rightClickRange);
        keys.Number("INFO:MOUSEMODE:MOUSEDCLICKDELAY", b.doubleClickDelay);
        keys.Number("INFO:DETAILSETTING:SMOOTH:VALUE", b.smooth);
    }
};

// Calibration block (PACKET_IDEN_GET_CALIBRATION / _SET_CALIBRATION): the enable value, the display
// positions, then the touch positions, each in the corner order upper left, lower left, lower right,
// upper right.
struct CalibrationKeys {
    template <class Block, class Keys>
    static void Walk(Block& b, Keys& keys) {
        using C = CalibrationBlock;
        auto& ul = b.corners[C::UPPER_LEFT];
        auto& ll = b.corners[C::LOWER_LEFT];
        auto& lr = b.corners[C::LOWER_RIGHT];
        auto& ur = b.corners[C::UPPER_RIGHT];
        keys.Number("INFO:CALIBRATION:ENABLE", b.enable);
        keys.Fraction("INFO:CALIBRATION:DISSRCUPPERLEFTX", ul.displayX);
        keys.Fraction("INFO:CALIBRATION:DISSRCUPPERLEFTY", ul.displayY);
        keys.Fraction("INFO:CALIBRATION:DISSRCLOWERLEFTX", ll.displayX);
        keys.Fraction("INFO:CALIBRATION:DISSRCLOWERLEFTY", ll.displayY);
        keys.Fraction("INFO:CALIBRATION:DISSRCLOWERRIGHTX", lr.displayX);
        keys.Fraction("INFO:CALIBRATION:DISSRCLOWERRIGHTY", lr.displayY);
        keys.Fraction("INFO:CALIBRATION:DISSRCUPPERRIGHTX", ur.displayX);
        keys.Fraction("INFO:CALIBRATION:DISSRCUPPERRIGHTY", ur.displayY);
        keys.Fraction("INFO:CALIBRATION:TOUCHUPPERLEFTX", ul.touchX);
        keys.Fraction("INFO:CALIBRATION:TOUCHUPPERLEFTY", ul.touchY);
        keys.Fraction("INFO:CALIBRATION:TOUCHLOWERLEFTX", ll.touchX);
        keys.Fraction("INFO:CALIBRATION:TOUCHLOWERLEFTY", ll.touchY);
        keys.Fraction("INFO:CALIBRATION:TOUCHLOWERRIGHTX", lr.touchX);
        keys.Fraction("INFO:CALIBRATION:TOUCHLOWERRIGHTY", lr.touchY);
        keys.Fraction("INFO:CALIBRATION:TOUCHUPPERRIGHTX", ur.touchX);
        keys.Fraction("INFO:CALIBRATION:TOUCHUPPERRIGHTY", ur.touchY);
    }
};

// Software mode block (PACKET_IDEN_GET_SOFTWARE_MODE_INFO / _SET_); bytes 5 and 6 have no key.
struct SoftwareModeKeys {
    template <class Block, class Keys>
    static void Walk(Block& b, Keys& keys) {
        keys.Address("INFO:NETWORK:LOCALHOST", b.ipAddress);
        keys.Number("INFO:MOUSEMODE:MOUSESIMULATOR", b.mouseEnabled);
        keys.Number("INFO:TUIOMODE:WIN7MODE", b.win7Mode);
        keys.Number("INFO:TUIOMODE:UDPMODE", b.tuioUdpMode);
        keys.Number("INFO:TUIOMODE:TCPMODE", b.tuioTcpMode);
        keys.Number("INFO:NETWORK:IPTYPE", b.ipType);
        keys.Number("INFO:NETWORK:TCPFLASHPORT_OUT", b.tcpPort);
        keys.Number("INFO:NETWORK:UDPPORT_OUT", b.udpPort);
    }
};

// Configuration block, the short keys (written from PACKET_IDEN_GET_CONFIG's answer only).
struct ShortConfigKeys {
    template <class Block, class Keys>
    static void Walk(Block& b, Keys& keys) {
        keys.Number("INFO:CONTACTS", b.contacts);
        keys.Number("INFO:LCDTYPE", b.lcdSize);
        keys.Number("INFO:FIRMWAREVERN", b.firmwareVersion);
        keys.Identifier("INFO:PRODUCTID", b.identifier);
    }
};

// Configuration block, the full keys: each group of the set mask with its values and its enable key.
struct FullConfigKeys {
    template <class Block, class Keys>
    static void Walk(Block& b, Keys& keys) {
        keys.Group("INFO:SKYPCONFIG:ID:SETENABLE", b.setMask, ConfigBlock::kSetIdentifier,
                   [&](auto& group) { group.Identifier("INFO:SKYPCONFIG:ID:VALUE", b.identifier); });
        keys.Group("INFO:SKYPCONFIG:VERSION:SETENABLE", b.setMask, ConfigBlock::kSetVersion,
                   [&](auto& group) { group.Number("INFO:SKYPCONFIG:VERSION:VALUE", b.firmwareVersion); });
        keys.Group("INFO:SKYPCONFIG:CONTACTS:SETENABLE", b.setMask, ConfigBlock::kSetContacts,
                   [&](auto& group) { group.Number("INFO:SKYPCONFIG:CONTACTS:VALUE", b.contacts); });
        keys.Group("INFO:SKYPCONFIG:MODULETYPE:SETENABLE", b.setMask, ConfigBlock::kSetLeds, [&](auto& group) {
            group.Number("INFO:SKYPCONFIG:MODULETYPE:LEDSIZE", b.lcdSize);
            group.Number("INFO:SKYPCONFIG:MODULETYPE:LEDX", b.ledX);
            group.Number("INFO:SKYPCONFIG:MODULETYPE:LEDY", b.ledY);
            group.Number("INFO:SKYPCONFIG:MODULETYPE:LEDLINEX", b.lineX);
            group.Number("INFO:SKYPCONFIG:MODULETYPE:LEDLINEY", b.lineY);
            group.Number("INFO:SKYPCONFIG:MODULETYPE:LEDGAPX", b.ledGapX);
            group.Number("INFO:SKYPCONFIG:MODULETYPE:LEDGAPY", b.ledGapY);
        });
    }
};

// Information block (PACKET_IDEN_GET_INFO; written only).
struct InfoKeys {
    template <class Block, class Keys>
    static void Walk(Block& b, Keys& keys) {
        keys.Number("INFO:CONTACTS", b.contacts);
        keys.Serial("INFO:PRODUCTSN", b.serialNumber);
        keys.Number(kFrameModeKey, b.mode);
    }
};

// NVM item 2.
struct PenConfigKeys {
    template <class Block, class Keys>
    static void Walk(Block& b, Keys& keys) {
        keys.Number("INFO:TESSELLOR:ENABLEPEN", b.penEnable);
    }
};

// NVM items 3 to 6, held together as config (item 3), tx (6), rxH (4) and rxW (5).
struct CpldKeys {
    template <class Items, class Keys>
    static void Walk(Items& items, Keys& keys) {
        keys.Number("INFO:CPLD:CPLD_CONFIG:VALID", items.config.valid);
        keys.Number("INFO:CPLD:CPLD_CONFIG:TGPS", items.config.tgps);
        keys.Number("INFO:CPLD:CPLD_CONFIG:RXBLOCKINDEX", items.config.rxBlockIndex);
        keys.Number("INFO:CPLD:CPLD_CONFIG:TXBLOCKINDEX", items.config.txBlockIndex);
        keys.BlockList("INFO:CPLD:CPLD_TX:TXBLOCKSCOUNT", "INFO:CPLD:CPLD_TX:TXBLOCKS", items.tx.count,
                       items.tx.blocks);
        keys.BlockList("INFO:CPLD:CPLD_RX_H:RX_H_BLOCKSCOUNT", "INFO:CPLD:CPLD_RX_H:RX_H_BLOCKS", items.rxH.count,
                       items.rxH.blocks);
        keys.Number("INFO:CPLD:CPLD_RX_H:RX_H_OFFSET", items.rxH.offset);
        keys.Number("INFO:CPLD:CPLD_RX_H:RX_H_DATA_OFFSET", items.rxH.dataOffset);
        keys.BlockList("INFO:CPLD:CPLD_RX_W:RX_W_BLOCKSCOUNT", "INFO:CPLD:CPLD_RX_W:RX_W_BLOCKS", items.rxW.count,
                       items.rxW.blocks);
        keys.Number("INFO:CPLD:CPLD_RX_W:RX_W_OFFSET", items.rxW.offset);
        keys.Number("INFO:CPLD:CPLD_RX_W:RX_W_DATA_OFFSET", items.rxW.dataOffset);
    }
};

}  // namespace skyplate::protocol
