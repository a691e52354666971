// The service program's command-line face, run as a real process from a temporary install folder, with a
// systemctl and a builder of the test's own and frames from the frame emulator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ServiceRig.h"
#include "tests/support/Wait.h"

namespace skyplate::service::host {
namespace {

using namespace skyplate::tests;

using Strings = std::vector<std::string>;

const std::string kUnit = "SkyPlateService.service";
// The query that calls.log shows when a verb asks systemctl about the unit file.
const std::string kUnitFileQuery = "systemctl show -p LoadState -p FragmentPath -p UnitFileState " + kUnit;

// What the verbs asked systemctl to change (the queries left out).
Strings Changes(const InstallCopy& install) {
    Strings changes;
    // rfind at position 0 is a prefix test; dropping show and list-dependencies calls lets two
    // runs be compared by what they changed alone.
    for (const std::string& call : install.Calls()) {
        if (call.rfind("systemctl show", 0) != 0 && call.rfind("systemctl list-dependencies", 0) != 0)
            changes.push_back(call);
    }
    return changes;
}

TEST(ServiceVerbs, NoVerbOrAnUnknownOneWithoutTheServiceManagerLogsOnceAndWritesOneEventLogEntry) {
    struct Case {
        Strings arguments;
        int exitCode;
    };
    // The expected codes are the program's exit codes for each argument list, checked as plain
    // numbers.
    const Case cases[] = {
        {{}, 0},
        {{"/install"}, 209},        // verbs are compared with their letter case
        {{"/DeviceCommand"}, 209},  // the verb needs a command number
        {{"Install"}, 209},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.empty() ? "(none)" : test.arguments[0]);
        // A fresh install for each case, so calls.log and events.log start empty.
        InstallCopy install;
        InstallCopy::VerbResult result = install.RunVerb(test.arguments);
        EXPECT_EQ(result.exitCode, test.exitCode);
        // Exactly one line may carry "Exception - "; ASSERT stops the case before exceptions[0] is
        // read when the count is wrong.
        Strings exceptions = LinesWith(result.err, "Exception - ");
        ASSERT_EQ(exceptions.size(), 1u) << result.err;
        EXPECT_NE(exceptions[0].find("Service : Exception - StartServiceCtrlDispatcher Failed code:0x"),
                  std::string::npos);
        // The whole of stderr must be that single line, so nothing else may be logged.
        EXPECT_EQ(Lines(result.err).size(), 1u) << "one whole line";
        EXPECT_EQ(install.EventLog(), Strings{"SkyPlateService: Register Service Main Function Error!"});
    }
}

TEST(ServiceVerbs, InstallWritesTheUnitOnceAndUninstallStopsDependentServicesButNoTarget) {
    InstallCopy install;
    InstallCopy::VerbResult first = install.RunVerb({"/Install"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(LinesWith(first.err, "Install service SkyPlateService success").size(), 1u) << first.err;
    const std::string unit = ReadFile(install.UnitFile());
    // Each line must occur exactly once, so a duplicated key fails as well as a missing one;
    // ExecStart quotes the program path.
    for (const std::string& line :
         Strings{"Type=notify", "ExecStart=\"" + install.Service() + "\"", "WorkingDirectory=" + install.Path(),
                 std::string("User=root"), std::string("Restart=on-failure"), std::string("RestartSec=3"),
                 std::string("StartLimitIntervalSec=0"), std::string("WantedBy=multi-user.target")}) {
        EXPECT_EQ(LinesWith(unit, line).size(), 1u) << line << "\n" << unit;
    }
    // A first install queries the unit, reloads the manager and enables the unit, in this order,
    // and starts nothing.
    EXPECT_EQ(install.Calls(), (Strings{kUnitFileQuery, "systemctl daemon-reload", "systemctl enable " + kUnit}));
    EXPECT_EQ(LinesWith(first.err, "Information - Install service SkyPlateService success").size(), 1u)
        << "a success is no exception";

    // An installed service is left as it is.
    WriteFile(install.UnitFile(), unit + "# edited\n");
    // Both checks together require that the second /Install leaves the edited file as it is and
    // makes no systemctl call at all, not even a query.
    EXPECT_EQ(install.RunVerb({"/Install"}).exitCode, 0);
    EXPECT_EQ(ReadFile(install.UnitFile()), unit + "# edited\n");
    EXPECT_EQ(install.Calls().size(), 3u);

    // Running, with a target that wants it and a service that depends on it.
    WriteFile(install.File("systemctl.state"), "active\n");
    InstallCopy::VerbResult removed =
        install.RunVerb({"/Uninstall"}, {{"FAKE_DEPENDENTS", "  multi-user.target\n  sky-display.service"}});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    // access returning -1 for F_OK means the unit file is gone.
    EXPECT_EQ(access(install.UnitFile().c_str(), F_OK), -1);
    Strings stops;
    for (const std::string& call : install.Calls()) {
        if (call.rfind("systemctl stop", 0) == 0) stops.push_back(call);
    }
    // The dependent service is stopped before the unit itself, and both without blocking.
    EXPECT_EQ(stops, (Strings{"systemctl stop --no-block sky-display.service", "systemctl stop --no-block " + kUnit}));
    EXPECT_EQ(install.Calls().back(), "systemctl daemon-reload");

    // Absent: nothing to do, nothing changed.
    const Strings changesBefore = Changes(install);
    EXPECT_EQ(install.RunVerb({"/Uninstall"}).exitCode, 0);
    EXPECT_EQ(Changes(install), changesBefore);
}

// The Debian package's unit (in the system's unit folder, found by asking systemd) is started, stopped,
// enabled and disabled by the verbs, but never shadowed by a unit of ours nor deleted.
TEST(ServiceVerbs, APackagedUnitIsUsedWhereItIsNeverShadowedNorDeleted) {
    InstallCopy install;
    // The unit is set up as packaged and already enabled before any verb runs.
    WriteFile(install.File("systemctl.packaged"), "enabled\n");
    EXPECT_EQ(install.RunVerb({"/InstallAndStart"}).exitCode, 0);
    EXPECT_EQ(install.RunVerb({"/Stop"}).exitCode, 0);
    EXPECT_EQ(install.RunVerb({"/Start"}).exitCode, 0);
    // With a packaged unit, /InstallAndStart changes nothing but the start: no enable, no reload,
    // no unit file.
    EXPECT_EQ(Changes(install), (Strings{"systemctl start --no-block " + kUnit, "systemctl stop --no-block " + kUnit,
                                         "systemctl start --no-block " + kUnit}));

    InstallCopy::VerbResult removed = install.RunVerb({"/Uninstall"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Changes(install).back(), "systemctl disable " + kUnit);
    EXPECT_EQ(ReadFile(install.File("systemctl.packaged")), "disabled\n");
    EXPECT_EQ(install.RunVerb({"/Uninstall"}).exitCode, 0);
    EXPECT_EQ(Changes(install).back(), "systemctl disable " + kUnit) << "a disabled unit is uninstalled already";

    // A reinstall enables the packaged unit again instead of writing a unit file.
    EXPECT_EQ(install.RunVerb({"/Install"}).exitCode, 0);
    EXPECT_EQ(Changes(install).back(), "systemctl enable " + kUnit);
    EXPECT_EQ(ReadFile(install.File("systemctl.packaged")), "enabled\n");
    EXPECT_FALSE(std::filesystem::exists(install.UnitFile())) << "no unit of ours beside the package's";
}

TEST(ServiceVerbs, InstallAndStartTriesTheStartTwiceASecondApart) {
    InstallCopy failing;
    // With every start failing, the verb is expected to exit 204 after at least 2000 ms, with
    // exactly two start calls in calls.log.
    InstallCopy::VerbResult failed = failing.RunVerb({"/InstallAndStart"}, {{"FAKE_START_RC", "1"}});
    EXPECT_EQ(failed.exitCode, 204);
    EXPECT_GE(failed.milliseconds, 2000u);
    EXPECT_EQ(LinesWith(failed.err, "Information - Install_Start SkyPlateService failed").size(), 1u) << failed.err;
    EXPECT_EQ(LinesWith(ReadFile(failing.File("calls.log")), "systemctl start --no-block " + kUnit).size(), 2u);

    InstallCopy starting;
    InstallCopy::VerbResult started = starting.RunVerb({"/InstallAndStart"});
    EXPECT_EQ(started.exitCode, 0);
    EXPECT_EQ(LinesWith(started.err, "Install_Start service SkyPlateService success").size(), 1u) << started.err;
    // A start that succeeds at once is tried only once.
    EXPECT_EQ(LinesWith(ReadFile(starting.File("calls.log")), "systemctl start").size(), 1u);
}

TEST(ServiceVerbs, StartAndStopAskTheManagerAndStopOnlyAServiceProcess) {
    InstallCopy install;
    EXPECT_EQ(install.RunVerb({"/Start"}).exitCode, 203);  // not installed
    EXPECT_EQ(install.RunVerb({"/Install"}).exitCode, 0);
    // /Stop right after /Install, with no /Start yet, is expected to fail with 204 and one
    // exception line.
    InstallCopy::VerbResult stopped = install.RunVerb({"/Stop"});
    EXPECT_EQ(stopped.exitCode, 204);
    EXPECT_EQ(LinesWith(stopped.err, "Exception - Stop service SkyPlateService failed").size(), 1u);
    EXPECT_EQ(install.RunVerb({"/Start"}).exitCode, 0);
    EXPECT_EQ(install.Calls().back(), "systemctl start --no-block " + kUnit);
    EXPECT_EQ(install.RunVerb({"/Stop"}).exitCode, 0);
    EXPECT_EQ(install.Calls().back(), "systemctl stop --no-block " + kUnit);
    // A failing start through /Start gives 203, not the 204 of /InstallAndStart.
    EXPECT_EQ(install.RunVerb({"/Start"}, {{"FAKE_START_RC", "5"}}).exitCode, 203);
    EXPECT_EQ(install.RunVerb({"/CheckFiles"}).exitCode, 0);
}

TEST(ServiceVerbs, GetVChipExitsWithTheFirstFramesFirmwareVersionOr255WhenThereIsNone) {
    struct Case {
        const char* what;
        Strings frames;  // "--frame" values of the emulator; none: no emulator at all
        bool silent;     // the frames answer nothing
        int exitCode;
    };
    // The expected exit code is the first frame's firmware number, or 255 when no frame answers.
    const Case cases[] = {
        {"no frame", {}, false, 255},
        {"firmware 26", {"firmware=26"}, false, 26},
        {"firmware 19", {"firmware=19"}, false, 19},
        {"the first of two", {"firmware=25", "firmware=30"}, false, 25},
        {"a frame that never answers", {"firmware=26"}, true, 255},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        InstallCopy install;
        // With no frames, no emulator is started at all.
        std::optional<EmulatorProcess> emulator;
        if (!test.frames.empty()) {
            emulator.emplace(install.DeviceFolder(), test.frames, install.Path());
            ASSERT_TRUE(emulator->Ready()) << emulator->Log();
            if (test.silent) {
                // The reply must be exactly "ok", so an unknown command fails the case before the
                // verb runs.
                ASSERT_EQ(emulator->Command("mute on"), "ok");
            }
        }
        const InstallCopy::VerbResult result = install.RunVerb({"/GetVChip"});
        EXPECT_EQ(result.exitCode, test.exitCode) << result.err;
    }
}

TEST(ServiceVerbs, DeviceCommandRunsTheCommandToolOnMessageXmlAndExitsZero) {
    InstallCopy install;
    // A missing Message.xml is logged but still gives exit 0.
    InstallCopy::VerbResult noMessage = install.RunVerb({"/DeviceCommand", "15"});
    EXPECT_EQ(noMessage.exitCode, 0);
    EXPECT_EQ(LinesWith(noMessage.err, "Message.xml not found ON MTCommand").size(), 1u) << noMessage.err;

    // The emulator starts only after the missing-file check, so that check runs with no frame
    // present.
    EmulatorProcess emulator(install.DeviceFolder(), {}, install.Path());
    ASSERT_TRUE(emulator.Ready());
    // Extra words after the command number must not change the outcome.
    for (const Strings& arguments : {Strings{"/DeviceCommand", "15"}, Strings{"/DeviceCommand", "15", "a", "b"}}) {
        // The file is rewritten before each run, so a result from the first run cannot satisfy the
        // second.
        WriteFile(install.File("Data/Message.xml"), "<INFO/>");
        EXPECT_EQ(install.RunVerb(arguments).exitCode, 0);
        const std::string result = ReadFile(install.File("Data/Message.xml"));
        EXPECT_NE(result.find("5A4B100100000001"), std::string::npos) << result;
        EXPECT_NE(result.find("Succeed"), std::string::npos) << result;
    }
}

}  // namespace
}  // namespace skyplate::service::host
