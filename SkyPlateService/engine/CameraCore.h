#pragma once
// The camera core libIrisbank.so, loaded by a camera session when its frame names "camera" as its sensing
// technology. The session creates one screen from a fixed configuration text, hands it every touch packet
// and releases it at its end.
#include <cstddef>
#include <cstdint>
#include <string>

namespace skyplate::service::engine {

extern const char* const kCameraCoreFileName;  // "libIrisbank.so"
extern const char* const kCameraTechnology;    // "camera"

// One touch as the camera core writes it: 25 packed bytes.
struct CameraTouchRecord {
    static constexpr size_t kSize = 25;
    int32_t x = 0;        // 0..32767 across the active area
    int32_t y = 0;        // 0..32767 down the active area
    int8_t identity = 0;  // the touch's stable identity
    int32_t width = 0;    // 0..32767 of the active area's width
    int32_t height = 0;   // 0..32767 of its height

    // The record at the start of bytes (offsets 0, 4, 8, 17, 21; bytes 9..16 are not read).
    static CameraTouchRecord Read(const uint8_t* bytes);
};

// The camera core's exports in binding order; only create, update and release are called.
struct CameraCoreTable {
    using Unused = int (*)(void*);
    void* (*SkyPlateCreateScreen)(const char* configuration) = nullptr;
    // (screen, packet bytes, length, output array of 25-byte records): the number of touches, <= 0 for none.
    int (*SkyplateUpdateBlobs)(void* screen, const uint8_t* packet, int length, uint8_t* records) = nullptr;
    Unused SkyplateUpdatePloygons = nullptr;
    void (*SkyplateReleaseScreen)(void* screen) = nullptr;
    Unused SkyplateCalibration = nullptr;
    Unused SkyplateSetAttribute = nullptr;
    Unused SkyplateGetAttribute = nullptr;
    Unused SkyplateSupportScreen = nullptr;
};

// For the technology "camera": loads libIrisbank.so (each call adds a reference; it is never unloaded) and
// binds its eight exports into the table. Any other technology binds nothing. False when nothing or not
// every export was bound.
bool BindCameraCore(const std::string& technology, CameraCoreTable& table);
// The binding for a library of any file name.
bool BindCameraCoreFile(const std::string& fileName, CameraCoreTable& table);

// The fixed configuration text the service creates every camera screen with.
std::string CameraConfigurationText();

}  // namespace skyplate::service::engine
