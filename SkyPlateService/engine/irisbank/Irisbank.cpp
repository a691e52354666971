/*
 * Turns camera touch packets into 25-byte records, following the layout in Irisbank.h.
 * SkyPlateCreateScreen parses the configuration text into a CameraScreen that holds two output
 * ranges and a record cap. SkyplateUpdateBlobs reads that screen without changing it: it checks
 * the whole packet, then scales x and y into the ranges and writes at most the capped number of
 * records. SkyplateReleaseScreen deletes the screen. The remaining exports only return 0.
 */
#include "SkyPlateService/engine/irisbank/Irisbank.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// An x or y above this makes the whole packet malformed, and it is also the divisor in Scale.
constexpr int32_t kPacketRange = 32767;  // x and y of the touch packets run 0..32767
constexpr int kPacketRecordBytes = 9;

struct CameraScreen {
    int32_t screenX = kPacketRange;
    int32_t screenY = kPacketRange;
    int maxBlobCount = IRISBANK_MAX_TOUCHES;
};

// The whole text must parse as base 10, so "12a" and "" fail. errno catches a value that overflows
// long. A line ending in '\r' also fails here, because the '\r' stays in the value.
bool ParseInteger(const std::string& text, long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

// Applies one "key=value" line; false when it is malformed or its value is out of range.
bool ApplySetting(CameraScreen& screen, const std::string& line) {
    const size_t equals = line.find('=');
    long value = 0;
    // The value is everything after the first '=', so "a=b=1" fails because "b=1" is not an
    // integer. An '=' at position 0 means an empty key, which is refused.
    if (equals == std::string::npos || equals == 0 || !ParseInteger(line.substr(equals + 1), value)) return false;
    const std::string key = line.substr(0, equals);
    if (key == "screenX" || key == "screenY") {
        if (value < 1 || value > kPacketRange) return false;
        (key == "screenX" ? screen.screenX : screen.screenY) = static_cast<int32_t>(value);
    } else if (key == "maxBlobCount") {
        if (value < 1 || value > IRISBANK_MAX_TOUCHES) return false;
        screen.maxBlobCount = static_cast<int>(value);
    }
    return true;
}

uint16_t ReadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

void WriteI32(uint8_t* at, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The result is truncated. For example, 16383 with a range of 1920 gives 16383 × 1920 / 32767 =
// 959.97, which becomes 959.
int32_t Scale(uint16_t value, int32_t range) {
    return static_cast<int32_t>(static_cast<int64_t>(value) * range / kPacketRange);
}

}  // namespace

extern "C" {

void* SkyPlateCreateScreen(const char* configuration) {
    if (configuration == nullptr) return nullptr;
    CameraScreen settings;
    const std::string text(configuration);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Empty lines, including the one after a trailing '\n', are skipped. One bad line discards
        // the whole configuration.
        if (!line.empty() && !ApplySetting(settings, line)) return nullptr;
        start = end + 1;
    }
    // If allocation fails this also returns nullptr, so callers cannot tell it apart from a
    // rejected configuration.
    return new (std::nothrow) CameraScreen(settings);
}

int SkyplateUpdateBlobs(void* screen, const uint8_t* packet, int length, uint8_t* records) {
    if (screen == nullptr || packet == nullptr || records == nullptr || length < IRISBANK_PACKET_BYTES) return 0;
    const CameraScreen& settings = *static_cast<const CameraScreen*>(screen);
    // count is at most 7 and length is at least 64. The last record therefore ends at byte 1 + 9 ×
    // 7 = 64, so every read stays within the checked length.
    const int count = packet[0];
    if (count > IRISBANK_MAX_TOUCHES) return 0;
    // The whole packet is checked before anything is written: a malformed one reports no touch at all.
    for (int i = 0; i < count; ++i) {
        const uint8_t* touch = packet + 1 + kPacketRecordBytes * i;
        if (ReadU16(touch + 1) > kPacketRange || ReadU16(touch + 3) > kPacketRange) return 0;
    }
    // A packet with 5 touches and maxBlobCount 3 writes the first 3 records and returns 3. The two
    // touches that are dropped were still validated above.
    const int reported = count < settings.maxBlobCount ? count : settings.maxBlobCount;
    for (int i = 0; i < reported; ++i) {
        const uint8_t* touch = packet + 1 + kPacketRecordBytes * i;
        uint8_t* record = records + IRISBANK_RECORD_BYTES * i;
        // Zeroing the record first leaves bytes 9 to 16, between the identity and the width, as
        // zero.
        std::memset(record, 0, IRISBANK_RECORD_BYTES);
        WriteI32(record, Scale(ReadU16(touch + 1), settings.screenX));
        WriteI32(record + 4, Scale(ReadU16(touch + 3), settings.screenY));
        record[8] = touch[0];
        // Unlike x and y, width and height are copied without scaling.
        WriteI32(record + 17, ReadU16(touch + 5));
        WriteI32(record + 21, ReadU16(touch + 7));
    }
    return reported;
}

// Deleting a null pointer does nothing, so a failed create can be released.
void SkyplateReleaseScreen(void* screen) { delete static_cast<CameraScreen*>(screen); }

int SkyplateUpdatePloygons(void*) { return 0; }
int SkyplateCalibration(void*) { return 0; }
int SkyplateSetAttribute(void*) { return 0; }
int SkyplateGetAttribute(void*) { return 0; }
int SkyplateSupportScreen(void*) { return 0; }

}  // extern "C"
