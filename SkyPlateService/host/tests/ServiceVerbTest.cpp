// The service program's command-line face, run as a real process from a temporary install folder, with a
// systemctl and a builder of the test's own and frames from the frame emulator.
#include <gtest/gtest.h>

#include <unistd.h>

#include "SkyPlateService/host/tests/ServiceTestSupport.h"

namespace skyplate::service::host::testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kUnit = "SkyPlateService.service";

TEST(ServiceVerbs, NoVerbOrAnUnknownOneWithoutTheServiceManagerLogsOnceAndWritesOneEventLogEntry) {
    struct Case {
        Strings arguments;
        int exitStatus;
    };
    const Case cases[] = {
        {{}, 0},
        {{"/install"}, 209},        // verbs are compared with their letter case
        {{"/DeviceCommand"}, 209},  // the verb needs a command number
        {{"Install"}, 209},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.empty() ? "(none)" : test.arguments[0]);
        InstallFolder install;
        InstallFolder::VerbResult result = install.RunVerb(test.arguments);
        EXPECT_EQ(result.exitStatus, test.exitStatus);
        Strings exceptions = LinesWith(result.err, "Exception - ");
        ASSERT_EQ(exceptions.size(), 1u) << result.err;
        EXPECT_NE(exceptions[0].find("Service : Exception - StartServiceCtrlDispatcher Failed code:0x"),
                  std::string::npos);
        EXPECT_EQ(Lines(result.err).size(), 1u) << "one whole line";
        EXPECT_EQ(install.EventLog(), Strings{"SkyPlateService: Register Service Main Function Error!"});
    }
}

TEST(ServiceVerbs, InstallWritesTheUnitOnceAndUninstallStopsDependentServicesButNoTarget) {
    InstallFolder install;
    InstallFolder::VerbResult first = install.RunVerb({"/Install"});
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(LinesWith(first.err, "Install service SkyPlateService success").size(), 1u) << first.err;
    const std::string unit = ReadFile(install.UnitFile());
    for (const std::string& line :
         Strings{"Type=notify", "ExecStart=\"" + install.Service() + "\"", "WorkingDirectory=" + install.Path(),
          std::string("User=root"), std::string("Restart=on-failure"), std::string("RestartSec=3"),
          std::string("StartLimitIntervalSec=0"), std::string("WantedBy=multi-user.target")}) {
        EXPECT_EQ(LinesWith(unit, line).size(), 1u) << line << "\n" << unit;
    }
    EXPECT_EQ(install.Calls(), (Strings{"systemctl daemon-reload", "systemctl enable " + kUnit}));

    // An installed service is left as it is.
    WriteFile(install.UnitFile(), unit + "# edited\n");
    EXPECT_EQ(install.RunVerb({"/Install"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(install.UnitFile()), unit + "# edited\n");
    EXPECT_EQ(install.Calls().size(), 2u);

    // Running, with a target that wants it and a service that depends on it.
    WriteFile(install.File("systemctl.state"), "active\n");
    InstallFolder::VerbResult removed =
        install.RunVerb({"/Uninstall"}, {{"FAKE_DEPENDENTS", "  multi-user.target\n  sky-display.service"}});
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    EXPECT_EQ(access(install.UnitFile().c_str(), F_OK), -1);
    Strings stops;
    for (const std::string& call : install.Calls()) {
        if (call.rfind("systemctl stop", 0) == 0) stops.push_back(call);
    }
    EXPECT_EQ(stops, (Strings{"systemctl stop --no-block sky-display.service", "systemctl stop --no-block " + kUnit}));
    EXPECT_EQ(install.Calls().back(), "systemctl daemon-reload");

    // Absent: nothing to do, nothing asked.
    const size_t callsBefore = install.Calls().size();
    EXPECT_EQ(install.RunVerb({"/Uninstall"}).exitStatus, 0);
    EXPECT_EQ(install.Calls().size(), callsBefore);
}

TEST(ServiceVerbs, InstallAndStartTriesTheStartTwiceASecondApart) {
    InstallFolder failing;
    InstallFolder::VerbResult failed = failing.RunVerb({"/InstallAndStart"}, {{"FAKE_START_RC", "1"}});
    EXPECT_EQ(failed.exitStatus, 204);
    EXPECT_GE(failed.milliseconds, 2000u);
    EXPECT_EQ(LinesWith(failed.err, "Information - Install_Start SkyPlateService failed").size(), 1u) << failed.err;
    EXPECT_EQ(LinesWith(ReadFile(failing.File("calls.log")), "systemctl start --no-block " + kUnit).size(), 2u);

    InstallFolder starting;
    InstallFolder::VerbResult started = starting.RunVerb({"/InstallAndStart"});
    EXPECT_EQ(started.exitStatus, 0);
    EXPECT_EQ(LinesWith(started.err, "Install_Start service SkyPlateService success").size(), 1u) << started.err;
    EXPECT_EQ(LinesWith(ReadFile(starting.File("calls.log")), "systemctl start").size(), 1u);
}

TEST(ServiceVerbs, StartAndStopAskTheManagerAndStopOnlyARunningService) {
    InstallFolder install;
    EXPECT_EQ(install.RunVerb({"/Start"}).exitStatus, 203);  // not installed
    EXPECT_EQ(install.RunVerb({"/Install"}).exitStatus, 0);
    InstallFolder::VerbResult stopped = install.RunVerb({"/Stop"});
    EXPECT_EQ(stopped.exitStatus, 204);
    EXPECT_EQ(LinesWith(stopped.err, "Exception - Stop service SkyPlateService failed").size(), 1u);
    EXPECT_EQ(install.RunVerb({"/Start"}).exitStatus, 0);
    EXPECT_EQ(install.Calls().back(), "systemctl start --no-block " + kUnit);
    EXPECT_EQ(install.RunVerb({"/Stop"}).exitStatus, 0);
    EXPECT_EQ(install.Calls().back(), "systemctl stop --no-block " + kUnit);
    EXPECT_EQ(install.RunVerb({"/Start"}, {{"FAKE_START_RC", "5"}}).exitStatus, 203);
    EXPECT_EQ(install.RunVerb({"/CheckFiles"}).exitStatus, 0);
}

TEST(ServiceVerbs, GetVChipExitsWithTheFirstFramesFirmwareVersion) {
    InstallFolder noFrame;
    EXPECT_EQ(noFrame.RunVerb({"/GetVChip"}).exitStatus, 255);

    for (int version : {26, 19}) {
        InstallFolder install;
        Emulator emulator(install.DeviceFolder(), {"firmware=" + std::to_string(version)}, install.Path());
        ASSERT_TRUE(emulator.Ready());
        EXPECT_EQ(install.RunVerb({"/GetVChip"}).exitStatus, version);
    }

    InstallFolder silent;
    Emulator emulator(silent.DeviceFolder(), {}, silent.Path());
    ASSERT_TRUE(emulator.Ready());
    ASSERT_EQ(emulator.Command("mute on"), "ok");
    EXPECT_EQ(silent.RunVerb({"/GetVChip"}).exitStatus, 255);
}

TEST(ServiceVerbs, DeviceCommandRunsTheCommandToolOnMessageXmlAndExitsZero) {
    InstallFolder install;
    InstallFolder::VerbResult noMessage = install.RunVerb({"/DeviceCommand", "15"});
    EXPECT_EQ(noMessage.exitStatus, 0);
    EXPECT_EQ(LinesWith(noMessage.err, "Message.xml not found ON MTCommand").size(), 1u) << noMessage.err;

    Emulator emulator(install.DeviceFolder(), {}, install.Path());
    ASSERT_TRUE(emulator.Ready());
    for (const Strings& arguments : {Strings{"/DeviceCommand", "15"}, Strings{"/DeviceCommand", "15", "a", "b"}}) {
        WriteFile(install.File("Data/Message.xml"), "<INFO/>");
        EXPECT_EQ(install.RunVerb(arguments).exitStatus, 0);
        const std::string result = ReadFile(install.File("Data/Message.xml"));
        EXPECT_NE(result.find("5A4B100100000001"), std::string::npos) << result;
        EXPECT_NE(result.find("Succeed"), std::string::npos) << result;
    }
}

}  // namespace
}  // namespace skyplate::service::host::testing
