// Binding the core library and the camera core by file and export name, with the real libraries of the
// install folder and with purpose-made ones that lack an export.
#include <gtest/gtest.h>

#include <string>

#include "SkyPlateService/engine/CameraCore.h"
#include "SkyPlateService/engine/CoreLibrary.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::engine {
namespace {

// Builds "<ENGINE_TEST_LIBRARY_DIR>/lib<name>.so". For example, "CoreStubComplete" gives
// libCoreStubComplete.so in the test library folder.
std::string StubLibrary(const char* name) { return std::string(ENGINE_TEST_LIBRARY_DIR) + "/lib" + name + ".so"; }

// Binds the process-wide table returned by CoreLibrary(). The installed library is expected to
// provide the tracking profile and scan-time exports as well as the required ones.
TEST(CoreBinding, BindsTheInstalledCoreLibraryByName) {
    tests::LogCapture log;
    ASSERT_TRUE(BindCoreLibrary());
    EXPECT_TRUE(CoreLibrary().IsComplete());
    EXPECT_NE(CoreLibrary().SkyplateSetTrackingProfile, nullptr);
    EXPECT_NE(CoreLibrary().SkyplateSetScanTime, nullptr);
    EXPECT_TRUE(log.Contains("libTessellor.so"));  // the loaded module on the debugger output
}

// Those two exports are optional: when they are missing they stay null and IsComplete still holds.
TEST(CoreBinding, LibraryWithoutTrackingProfilesStillBinds) {
    CoreLibraryTable older;  // the stub has every required export and no profile export
    EXPECT_TRUE(BindCoreLibraryFile(StubLibrary("CoreStubComplete"), older));
    EXPECT_TRUE(older.IsComplete());
    EXPECT_EQ(older.SkyplateSetTrackingProfile, nullptr);
    EXPECT_EQ(older.SkyplateSetScanTime, nullptr);
}

// Binding stops at the first missing export. Exports bound before it keep their pointers, the
// missing one stays null, and the call returns false.
TEST(CoreBinding, LibraryLackingOnlyTheUnusedStopRecordExportIsRefused) {
    CoreLibraryTable complete;
    EXPECT_TRUE(BindCoreLibraryFile(StubLibrary("CoreStubComplete"), complete));
    EXPECT_TRUE(complete.IsComplete());

    CoreLibraryTable lacking;
    EXPECT_FALSE(BindCoreLibraryFile(StubLibrary("CoreStubNoStopRecord"), lacking));
    EXPECT_NE(lacking.SkyplateStartRecordBackgroud, nullptr);  // bound up to the missing one
    EXPECT_EQ(lacking.SkyplateStopRecordBackgroud, nullptr);
    EXPECT_FALSE(lacking.IsComplete());
}

// When the file cannot be loaded, the call fails and logs a line containing "Unable to load".
TEST(CoreBinding, MissingLibraryIsRefused) {
    tests::LogCapture log;
    CoreLibraryTable table;
    EXPECT_FALSE(BindCoreLibraryFile(StubLibrary("NoSuchCore"), table));
    EXPECT_FALSE(table.IsComplete());
    EXPECT_TRUE(log.Contains("Unable to load"));
}

// The technology name must match "camera" exactly, so "Camera" is refused. A refused bind leaves
// the table's pointers null.
TEST(CameraBinding, OnlyTheCameraTechnologyLoadsTheCameraCore) {
    CameraCoreTable camera;
    ASSERT_TRUE(BindCameraCore("camera", camera));
    EXPECT_NE(camera.SkyPlateCreateScreen, nullptr);
    EXPECT_NE(camera.SkyplateSupportScreen, nullptr);

    CameraCoreTable other;
    EXPECT_FALSE(BindCameraCore("infrared", other));
    EXPECT_FALSE(BindCameraCore("Camera", other));
    EXPECT_EQ(other.SkyPlateCreateScreen, nullptr);
}

// A camera core without SkyplateSupportScreen is refused, although SkyplateGetAttribute is still
// bound.
TEST(CameraBinding, CameraCoreLackingAnExportIsRefused) {
    CameraCoreTable table;
    EXPECT_FALSE(BindCameraCoreFile(StubLibrary("CameraStubNoSupportScreen"), table));
    EXPECT_NE(table.SkyplateGetAttribute, nullptr);
    EXPECT_EQ(table.SkyplateSupportScreen, nullptr);
}

// The text must match exactly, and every line ends in '\n', the last one included.
TEST(CameraBinding, ConfigurationTextCarriesTheFixedValues) {
    EXPECT_EQ(CameraConfigurationText(),
              "cameraNumb=2\nscreenX=32767\nscreenY=32767\nsizeX=16\nsizeY=9\nmaxDistanceBlobsMove=3316\n"
              "maxBlobCount=7\ncameraLow1st=36\ncameraHigh1st=939\ncameraLow2nd=51\ncameraHigh2nd=947\n");
}

}  // namespace
}  // namespace skyplate::service::engine
