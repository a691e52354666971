#include "SkyPlateService/engine/CoreLibrary.h"

#include "SkyPlateService/engine/LoadedLibraries.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelText.h"

namespace skyplate::service::engine {

const char* const kCoreLibraryFileName = "libTessellor.so";

namespace {

CoreLibraryTable& ProcessTable() {
    static CoreLibraryTable table;
    return table;
}

// Which file the loader took: a path, where the designed line showed the module handle in decimal (a
// failed load is logged where it happens).
void AnnounceLoad(const std::string& fileName, const ZelSource::ZelLibrary* library) {
    if (!library) return;
    ZEL_INFO(L"Core library %ls loaded from %ls", ZelSource::ZelUtf8ToWide(fileName).c_str(),
             ZelSource::ZelUtf8ToWide(library->Path()).c_str());
}

}  // namespace

bool CoreLibraryTable::IsComplete() const {
    return SkyplateScreenSetup && SkyplateUpdateBlobs && SkyplateDataFix && SkyplateScreenCalibration &&
           SkyplateScreenCalibrationEx && SkyPlateDataFill && SkyplateDataFixHP_MCU && SkyplateReloadBackgroudData &&
           SkyplateSaveBackgroudData && SkyplateStartRecordBackgroud && SkyplateStopRecordBackgroud;
}

bool BindCoreLibraryFile(const std::string& fileName, CoreLibraryTable& table) {
    ZelSource::ZelLibrary* library = LoadForGood(fileName);
    AnnounceLoad(fileName, library);
    if (!library) return false;
    // The optional exports first, so that it is there whatever the required ones do.
    BindExport(*library, "SkyplateSetTrackingProfile", table.SkyplateSetTrackingProfile);
    BindExport(*library, "SkyplateSetScanTime", table.SkyplateSetScanTime);
    // In the order of the table; the first missing export ends the binding.
    return BindExport(*library, "SkyplateScreenSetup", table.SkyplateScreenSetup) &&
           BindExport(*library, "SkyplateUpdateBlobs", table.SkyplateUpdateBlobs) &&
           BindExport(*library, "SkyplateDataFix", table.SkyplateDataFix) &&
           BindExport(*library, "SkyplateScreenCalibration", table.SkyplateScreenCalibration) &&
           BindExport(*library, "SkyplateScreenCalibrationEx", table.SkyplateScreenCalibrationEx) &&
           BindExport(*library, "SkyPlateDataFill", table.SkyPlateDataFill) &&
           BindExport(*library, "SkyplateDataFixHP_MCU", table.SkyplateDataFixHP_MCU) &&
           BindExport(*library, "SkyplateReloadBackgroudData", table.SkyplateReloadBackgroudData) &&
           BindExport(*library, "SkyplateSaveBackgroudData", table.SkyplateSaveBackgroudData) &&
           BindExport(*library, "SkyplateStartRecordBackgroud", table.SkyplateStartRecordBackgroud) &&
           BindExport(*library, "SkyplateStopRecordBackgroud", table.SkyplateStopRecordBackgroud);
}

bool BindCoreLibrary() { return BindCoreLibraryFile(kCoreLibraryFileName, ProcessTable()); }

const CoreLibraryTable& CoreLibrary() { return ProcessTable(); }

}  // namespace skyplate::service::engine
