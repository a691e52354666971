#pragma once
// The core library libTessellor.so, loaded by file name when the device loop starts and bound by export
// name. The service cannot run without it; it is never unloaded.
#include <string>

#include "Tessellor/include/Tessellor.h"

namespace skyplate::service::engine {

extern const char* const kCoreLibraryFileName;  // "libTessellor.so"

// The exports in binding order. Only set-up and the three per-scan steps are called; the others are
// bound all the same, so a library that lacks any of them is refused.
struct CoreLibraryTable {
    int (*SkyplateScreenSetup)(ScreenContext*, const ScreenSetupParams*) = nullptr;
    int (*SkyplateUpdateBlobs)(ScreenContext*) = nullptr;
    int (*SkyplateDataFix)(ScreenContext*) = nullptr;
    int (*SkyplateScreenCalibration)(ScreenContext*, float, float, float, float, float, float, float, float) = nullptr;
    int (*SkyplateScreenCalibrationEx)(ScreenContext*, float, float, float, float, float, float, float, float, float,
                                       float, float, float, float, float, float, float) = nullptr;
    void (*SkyPlateDataFill)(ScreenContext*, const uint8_t*, int) = nullptr;
    void (*SkyplateDataFixHP_MCU)(ScreenContext*) = nullptr;
    void (*SkyplateReloadBackgroudData)(ScreenContext*, const char*) = nullptr;
    void (*SkyplateSaveBackgroudData)(ScreenContext*, const char*) = nullptr;
    void (*SkyplateStartRecordBackgroud)(ScreenContext*) = nullptr;
    void (*SkyplateStopRecordBackgroud)(ScreenContext*, const char*) = nullptr;
    // Optional: a library without tracking profiles runs the classic one and still binds.
    int (*SkyplateSetTrackingProfile)(ScreenContext*, const TrackingProfile*) = nullptr;
    // Optional: a library without it times each scan when its update runs.
    int (*SkyplateSetScanTime)(ScreenContext*, int64_t) = nullptr;

    // Every required export was found.
    bool IsComplete() const;
};

// Loads libTessellor.so with the loader's search and binds the process-wide table. Called once by the device
// loop before any session exists; false when the library or any export is missing (the table then holds
// the exports found before the missing one).
bool BindCoreLibrary();
// The same for a library of any file name into a table of the caller's.
bool BindCoreLibraryFile(const std::string& fileName, CoreLibraryTable& table);

// The process-wide table that the infrared sessions call; read-only once BindCoreLibrary has run.
const CoreLibraryTable& CoreLibrary();

}  // namespace skyplate::service::engine
