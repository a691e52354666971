/*
 * Binds the camera core's exports by name into a table, decodes its 25-byte touch records and
 * builds the fixed configuration text a screen is created from. Binding happens only for the
 * "camera" technology, and the library is loaded through LoadForGood and not released here.
 */
#include "SkyPlateService/engine/CameraCore.h"

#include <cstdio>

#include "Protocol/ByteCodec.h"
#include "SkyPlateService/engine/LoadedLibraries.h"

namespace skyplate::service::engine {

const char* const kCameraCoreFileName = "libIrisbank.so";
const char* const kCameraTechnology = "camera";

CameraTouchRecord CameraTouchRecord::Read(const uint8_t* bytes) {
    CameraTouchRecord record;
    record.x = static_cast<int32_t>(protocol::ReadU32(bytes));
    record.y = static_cast<int32_t>(protocol::ReadU32(bytes + 4));
    // A single signed byte, unlike the four-byte fields around it.
    record.identity = static_cast<int8_t>(bytes[8]);
    record.width = static_cast<int32_t>(protocol::ReadU32(bytes + 17));
    record.height = static_cast<int32_t>(protocol::ReadU32(bytes + 21));
    return record;
}

bool BindCameraCoreFile(const std::string& fileName, CameraCoreTable& table) {
    ZelSource::ZelLibrary* library = LoadForGood(fileName);
    if (!library) return false;
    // The && chain stops at the first missing export, leaving earlier exports bound and later ones
    // null.
    return BindExport(*library, "SkyPlateCreateScreen", table.SkyPlateCreateScreen) &&
           BindExport(*library, "SkyplateUpdateBlobs", table.SkyplateUpdateBlobs) &&
           BindExport(*library, "SkyplateUpdatePloygons", table.SkyplateUpdatePloygons) &&
           BindExport(*library, "SkyplateReleaseScreen", table.SkyplateReleaseScreen) &&
           BindExport(*library, "SkyplateCalibration", table.SkyplateCalibration) &&
           BindExport(*library, "SkyplateSetAttribute", table.SkyplateSetAttribute) &&
           BindExport(*library, "SkyplateGetAttribute", table.SkyplateGetAttribute) &&
           BindExport(*library, "SkyplateSupportScreen", table.SkyplateSupportScreen);
}

bool BindCameraCore(const std::string& technology, CameraCoreTable& table) {
    // An exact, case-sensitive match; any other technology leaves the table untouched.
    if (technology != kCameraTechnology) return false;
    return BindCameraCoreFile(kCameraCoreFileName, table);
}

std::string CameraConfigurationText() {
    char text[4096];
    // The values are fixed, and the buffer is far larger than the resulting text, so snprintf does
    // not truncate it.
    std::snprintf(text, sizeof text,
                  "cameraNumb=%d\nscreenX=%d\nscreenY=%d\nsizeX=%d\nsizeY=%d\nmaxDistanceBlobsMove=%d\n"
                  "maxBlobCount=%d\ncameraLow1st=%d\ncameraHigh1st=%d\ncameraLow2nd=%d\ncameraHigh2nd=%d\n",
                  2, 32767, 32767, 16, 9, 3316, 7, 36, 939, 51, 947);
    return text;
}

}  // namespace skyplate::service::engine
