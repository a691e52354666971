// Reads what the host needs from a HID report descriptor: the top-level application collections and the
// longest report of each kind. Only the items that bear on those are interpreted; the rest are skipped.
#include <array>
#include <map>
#include <utility>

#include "ZelSource/platform/hid.h"

namespace ZelSource {

namespace {

// In a short item's prefix, bits 0-1 code the data size, bits 2-3 the type and bits 4-7 the tag.
enum ItemType { MAIN = 0, GLOBAL = 1, LOCAL = 2 };
enum MainTag { INPUT = 0x8, OUTPUT = 0x9, COLLECTION = 0xA, FEATURE = 0xB, END_COLLECTION = 0xC };
enum GlobalTag { USAGE_PAGE = 0x0, REPORT_SIZE = 0x7, REPORT_ID = 0x8, REPORT_COUNT = 0x9, PUSH = 0xA, POP = 0xB };
enum LocalTag { USAGE = 0x0 };
// A long item is prefix 0xFE, a data-size byte, a tag byte, then that many data bytes.
constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint32_t kApplicationCollection = 1;
// A push beyond this depth makes the parse fail.
constexpr size_t kMaxGlobalStack = 16;
// 65535 bytes, in bits: the most that any one report may hold.
constexpr uint64_t kMaxReportBits = 65535ull * 8;

// The global items that a push saves and a pop restores together.
struct GlobalState {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// Bits are summed per kind and report id; without report ids every report has id 0.
struct ReportKey {
    int kind;  // 0 input, 1 output, 2 feature
    uint32_t reportId;
    bool operator<(const ReportKey& other) const {
        return std::make_pair(kind, reportId) < std::make_pair(other.kind, other.reportId);
    }
};

class DescriptorParser {
public:
    std::optional<HidCapabilities> Parse(const uint8_t* bytes, size_t length) {
        size_t at = 0;
        while (at < length) {
            uint8_t prefix = bytes[at];
            if (prefix == kLongItemPrefix) {  // long items carry nothing we need: skip them whole
                // The prefix, size and tag bytes must all be present. For FE 02 t d0 d1, at
                // advances by 5.
                if (at + 2 >= length) return std::nullopt;
                at += 3 + bytes[at + 1];
                if (at > length) return std::nullopt;
                continue;
            }
            static constexpr size_t kDataSizes[4] = {0, 1, 2, 4};
            // Size code 3 means four bytes. For example, 06 00 FF has size code 2, type 1 (global)
            // and tag 0, so it sets usage page 0xFF00.
            size_t size = kDataSizes[prefix & 0x3];
            if (at + 1 + size > length) return std::nullopt;
            uint32_t data = 0;
            // Data is little-endian.
            for (size_t i = 0; i < size; ++i) data |= static_cast<uint32_t>(bytes[at + 1 + i]) << (8 * i);
            if (!Item((prefix >> 2) & 0x3, prefix >> 4, data, size)) return std::nullopt;
            at += 1 + size;
        }
        // An unclosed collection fails the parse.
        if (depth_ != 0) return std::nullopt;
        return Capabilities();
    }

private:
    bool Item(int type, int tag, uint32_t data, size_t size) {
        switch (type) {
            case MAIN:
                return MainItem(tag, data);
            case GLOBAL:
                return GlobalItem(tag, data);
            case LOCAL:
                // Only the first usage before a main item counts; later ones are ignored until the
                // next main item clears haveUsage_.
                if (tag == USAGE && !haveUsage_) {
                    haveUsage_ = true;
                    usage_ = data;
                    usageIsExtended_ = size == 4;
                }
                return true;
            default:
                return true;  // reserved item type
        }
    }

    bool MainItem(int tag, uint32_t data) {
        bool sound = true;
        switch (tag) {
            case INPUT:
                sound = AddReportBits(0);
                break;
            case OUTPUT:
                sound = AddReportBits(1);
                break;
            case FEATURE:
                sound = AddReportBits(2);
                break;
            case COLLECTION:
                // Only top-level application collections are recorded, each with the usage in
                // force before it. Nested collections and other collection types only change the
                // depth.
                if (depth_ == 0 && data == kApplicationCollection) collections_.push_back(CollectionUsage());
                ++depth_;
                break;
            case END_COLLECTION:
                // An end with no open collection fails the item, and with it the parse.
                sound = depth_ > 0;
                --depth_;
                break;
            default:
                break;
        }
        haveUsage_ = false;  // local items last until the next main item
        return sound;
    }

    bool GlobalItem(int tag, uint32_t data) {
        switch (tag) {
            case USAGE_PAGE:
                global_.usagePage = data;
                return true;
            case REPORT_SIZE:
                global_.reportSize = data;
                return true;
            case REPORT_COUNT:
                global_.reportCount = data;
                return true;
            case REPORT_ID:
                // Report ids are 1..255.
                if (data == 0 || data > 255) return false;
                global_.reportId = data;
                // Once any report id appears, every report length gains one byte.
                usesReportIds_ = true;
                return true;
            case PUSH:
                if (stack_.size() >= kMaxGlobalStack) return false;
                stack_.push_back(global_);
                return true;
            case POP:
                if (stack_.empty()) return false;
                global_ = stack_.back();
                stack_.pop_back();
                return true;
            default:
                return true;
        }
    }

    bool AddReportBits(int kind) {
        // Each input, output or feature item adds size times count bits under the current kind and
        // id. Size 8 with count 63 under input id 2 adds 504 bits.
        uint64_t& bits = reportBits_[ReportKey{kind, global_.reportId}];
        bits += static_cast<uint64_t>(global_.reportSize) * global_.reportCount;
        // Both factors are 32-bit values, so their product fits in 64 bits. The limit is checked
        // after every addition.
        return bits <= kMaxReportBits;
    }

    HidCollection CollectionUsage() const {
        HidCollection collection;
        // A four-byte usage carries its own page in the upper half.
        collection.usagePage = static_cast<uint16_t>(usageIsExtended_ ? usage_ >> 16 : global_.usagePage);
        // A collection with no usage before it gets usage 0.
        collection.usage = static_cast<uint16_t>(haveUsage_ ? usage_ & 0xFFFF : 0);
        return collection;
    }

    std::optional<HidCapabilities> Capabilities() const {
        std::array<uint64_t, 3> longest{};
        for (const auto& [key, bits] : reportBits_) {
            // Bits are rounded up to whole bytes and the id byte is added: 504 bits with ids give
            // 64 bytes, and 12 bits without ids give 2.
            uint64_t bytes = (bits + 7) / 8 + (usesReportIds_ ? 1 : 0);
            if (bytes > longest[key.kind]) longest[key.kind] = bytes;
        }
        // With report ids, a report of the full 65535 data bytes becomes 65536 and is rejected
        // here.
        for (uint64_t bytes : longest)
            if (bytes > 0xFFFF) return std::nullopt;
        HidCapabilities capabilities;
        capabilities.inputReportLength = static_cast<uint16_t>(longest[0]);
        capabilities.outputReportLength = static_cast<uint16_t>(longest[1]);
        capabilities.featureReportLength = static_cast<uint16_t>(longest[2]);
        capabilities.collections = collections_;
        if (!collections_.empty()) {
            capabilities.usagePage = collections_.front().usagePage;
            capabilities.usage = collections_.front().usage;
        }
        return capabilities;
    }

    GlobalState global_;
    std::vector<GlobalState> stack_;
    uint32_t usage_ = 0;
    bool haveUsage_ = false;
    bool usageIsExtended_ = false;
    bool usesReportIds_ = false;
    int depth_ = 0;
    std::vector<HidCollection> collections_;
    std::map<ReportKey, uint64_t> reportBits_;
};

}  // namespace

std::optional<HidCapabilities> ParseHidReportDescriptor(const uint8_t* bytes, size_t length) {
    // A null pointer with length 0 parses as an empty descriptor and gives all-zero capabilities.
    if (bytes == nullptr && length != 0) return std::nullopt;
    return DescriptorParser().Parse(bytes, length);
}

// Searches every top-level application collection, not only the first one that usage and usagePage
// describe.
bool HidCapabilities::HasCollection(uint16_t page, uint16_t wanted) const {
    for (const HidCollection& collection : collections)
        if (collection.usagePage == page && collection.usage == wanted) return true;
    return false;
}

}  // namespace ZelSource
