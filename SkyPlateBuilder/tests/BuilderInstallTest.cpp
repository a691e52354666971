// "/AutoIns", "/AutoUnins" and "/StartService" run as real processes in a temporary install folder, with a
// stand-in devcon and service program that record what they are asked, or with the real devcon on a
// temporary rules folder.
#include <gtest/gtest.h>

#include "BuilderTestSupport.h"

namespace skyplate::builder {
namespace {

using namespace testing;
using Env = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

// The first log line of every run, once LogLines has cut off the timestamp.
const std::string kEntry = "Builder : Information - SkyPlate Builder Entry";

// The bit count the builder puts in its driver log lines, taken from the same choice as the driver
// folder.
std::string Bits() { return DriverArch() == "x64" ? "64" : "32"; }

class BuilderInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked once per test process; the answer is cached by CanIsolateProcesses.
        if (!CanIsolateProcesses())
            GTEST_SKIP() << "needs unshare (root): stopping SkyPlateService must not reach the machine's processes";
    }
    // Used by the single-run tests; the looping tests make a fresh InstallFolder per case, so each
    // case starts with an empty calls.log.
    InstallFolder install_;
};

TEST_F(BuilderInstallTest, AutoInsUpdatesAFoundDriverInstallsAMissingOneThenReinstallsTheService) {
    struct Case {
        const char* find;
        const char* driverVerb;
        Texts driverLines;
    };
    // find answering 101 means the rule is already there, so the builder runs update; 100 means it
    // is not, so install runs and "Driver not found" is logged first.
    const Case cases[] = {
        {"101", "update", {}},
        {"100", "install", {"Builder : Information - Driver not found"}},
    };
    for (const Case& c : cases) {
        InstallFolder install;
        install.AddFakeDevcon();
        install.AddFakeService();
        // During install only the HID id is asked for; FAKE_DRIVER_FIND sets the fake devcon's
        // answer to it.
        RunResult result = install.RunIsolated({"/AutoIns"}, {{"FAKE_DRIVER_FIND", c.find}});
        // 1 is the success code of /AutoIns.
        EXPECT_EQ(1, result.exitCode) << c.find;
        const std::string folder = install.DriverFolder();
        // The rules file path is relative to the install folder, under Driver/x64/ or Driver/x86/.
        EXPECT_EQ((Texts{"devcon find HID\\ZorvaDAvaza",
                         "devcon " + std::string(c.driverVerb) + " " + folder + "ZorvaDAvaza.rules HID\\ZorvaDAvaza",
                         "service /Uninstall", "service /InstallAndStart"}),
                  install.Calls());
        Texts expected{kEntry, "Builder : Information - Running with AutoInstaller",
                       "Builder : Information - Installing " + Bits() + "Bit Driver"};
        expected.insert(expected.end(), c.driverLines.begin(), c.driverLines.end());
        expected.insert(expected.end(), "Builder : Information - Installing the SkyPlateService");
        EXPECT_EQ(expected, LogLines(result.err)) << c.find;
    }
}

TEST_F(BuilderInstallTest, AutoInsStopsAtTheFirstFailingStepWithItsCode) {
    struct Case {
        const char* what;
        bool withDevcon;
        Env env;
        int exitCode;
        size_t calls;  // how many recorded calls before it stopped
        std::string lastLine;
    };
    // Without devcon the find cannot run and is logged like an unknown answer, with exit 0, as is
    // an answer of 7. A failing install passes devcon's code 2 through, and a service that runs
    // and fails passes its 203 through. A service answering 0 still counts as success: exit 1, and
    // the last line is the information line, not an exception.
    const Case cases[] = {
        {"no devcon", false, {}, 0, 0, "Builder : Exception - Device unknown return value"},
        {"find answers 7",
         true,
         {{"FAKE_DRIVER_FIND", "7"}},
         0,
         1,
         "Builder : Exception - Device unknown return value"},
        {"install fails",
         true,
         {{"FAKE_DRIVER_INSTALL", "2"}},
         2,
         2,
         "Builder : Exception - Update or install driver failed"},
        {"service fails",
         true,
         {{"FAKE_SERVICE_RC", "203"}},
         203,
         4,
         "Builder : Exception - Update or install driver failed"},
        {"service says 0", true, {{"FAKE_SERVICE_RC", "0"}}, 1, 4, "Builder : Information - Installing the SkyPlateService"},
    };
    for (const Case& c : cases) {
        InstallFolder install;
        if (c.withDevcon) install.AddFakeDevcon();
        install.AddFakeService();
        RunResult result = install.RunIsolated({"/AutoIns"}, c.env);
        EXPECT_EQ(c.exitCode, result.exitCode) << c.what;
        // The number of recorded calls shows where the sequence stopped: 1 after find, 2 after the
        // driver verb, 4 after both service calls.
        EXPECT_EQ(c.calls, install.Calls().size()) << c.what;
        EXPECT_EQ(c.lastLine, LogLines(result.err).back()) << c.what;
    }
}

// A service program that cannot be started has installed nothing: the install fails instead of passing.
TEST_F(BuilderInstallTest, AutoInsFailsWhenTheServiceProgramIsMissing) {
    // No AddFakeService, so the install folder has no SkyPlateService program.
    install_.AddFakeDevcon();
    RunResult result = install_.RunIsolated({"/AutoIns"}, {});
    // Exit 0 here, whereas a service that runs and fails passes its own code through.
    EXPECT_EQ(0, result.exitCode);
    Texts lines = LogLines(result.err);
    ASSERT_GE(lines.size(), 2u);
    // find(...) == 0 only checks that the line starts with this text; what follows it is not
    // pinned.
    EXPECT_EQ(0u, lines[lines.size() - 2].find("Builder : Exception - SkyPlateService could not be started"));
    EXPECT_EQ("Builder : Exception - Update or install driver failed", lines.back());
}

TEST_F(BuilderInstallTest, AutoUninsWithoutTheDeviceLogsDeviceNotFoundAndExitsWithOne) {
    install_.AddFakeDevcon();
    install_.AddFakeService();
    // The lowercase verb checks that verbs match in any letter case.
    RunResult result = install_.RunIsolated({"/autounins"}, {});
    EXPECT_EQ(1, result.exitCode);
    // Uninstall asks about the USB id, not the HID id; with the default answer 100, neither remove
    // nor rescan runs.
    EXPECT_EQ((Texts{"service /Uninstall", "devcon find USB\\VID_7A1C&PID_1001"}), install_.Calls());
    // The 64-bit uninstall line ends in a space and the 32-bit one does not; both are pinned
    // exactly as the builder prints them.
    EXPECT_EQ((Texts{kEntry, "Builder : Information - Running with AutoUninstaller",
                     "Builder : Information - Uninstalling the SkyPlateService",
                     Bits() == "64" ? "Builder : Information - Uninstalling 64Bit Driver "
                                    : "Builder : Information - Uninstalling 32Bit Driver",
                     "Builder : Exception - Device not found"}),
              LogLines(result.err));
}

TEST_F(BuilderInstallTest, AutoUninsRemovesAnAttachedDeviceAndRescans) {
    install_.AddFakeDevcon();
    install_.AddFakeService();
    // Answering 101 reports the device as attached, which adds the remove and rescan calls.
    RunResult result = install_.RunIsolated({"/AutoUnins"}, {{"FAKE_USB_FIND", "101"}});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ((Texts{"service /Uninstall", "devcon find USB\\VID_7A1C&PID_1001", "devcon remove USB\\VID_7A1C&PID_1001",
                     "devcon rescan"}),
              install_.Calls());
}

TEST_F(BuilderInstallTest, AutoUninsStopsARunningSkyPlateService) {
    install_.AddFakeDevcon();
    install_.AddFakeService();
    // A running service: sleep under the service's name, started in the builder's namespace before it.
    const std::string running = install_.File("running/SkyPlateService");
    // A copy of sleep gives a process whose /proc exe link carries the service's name, which is
    // what the builder looks for.
    CopyProgram("/bin/sleep", running);
    const std::string startRunning =
        "'" + running + "' 60 & while [ \"$(readlink /proc/$!/exe)\" != '" + running + "' ]; do sleep 0.01; done;";
    RunResult result = install_.RunIsolated({"/AutoUnins"}, {}, startRunning);
    EXPECT_EQ(1, result.exitCode);
    Texts lines = LogLines(result.err);
    // Passing means the builder logged no failure to kill the running process.
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "Builder : Exception - Failed to kill SkyPlateService"))
        << result.err;
}

// The real devcon of the driver folder on a temporary rules folder, with a stand-in udevadm and sysfs.
TEST_F(BuilderInstallTest, AutoInsThenAutoUninsWithTheRealDevconInstallAndRemoveTheRule) {
    // Plays the machine: rules folders, udevadm and a sysfs tree, all in a temporary folder.
    TempFolder system;
    CopyProgram(SKYPLATE_DEVCON_PROGRAM, install_.File(install_.DriverFolder() + "devcon"));
    CopyProgram(SKYPLATE_SHIPPED_RULES, install_.File(install_.DriverFolder() + "ZorvaDAvaza.rules"));
    install_.AddFakeService();
    WriteScript(system.File("udevadm"), "printf '%s\\n' \"udevadm $*\" >> " + install_.File("calls.log"));
    // A sysfs entry for 7a1c:1001 makes the USB find succeed at uninstall, so remove and rescan
    // run.
    WriteFile(system.File("sys/bus/usb/devices/1-1/idVendor"), "7a1c\n");
    WriteFile(system.File("sys/bus/usb/devices/1-1/idProduct"), "1001\n");
    // Every system path is redirected. No packaged rule exists, so devcon writes its own copy
    // instead of deferring to the package.
    const Env env{{"SKYPLATE_UDEV_RULES_DIR", system.File("rules")},
                  {"SKYPLATE_UDEV_PACKAGED_RULES_DIR", system.File("packaged")},
                  {"SKYPLATE_UDEVADM", system.File("udevadm")},
                  {"SKYPLATE_SYSFS_DIR", system.File("sys")}};
    const std::string installedRule = system.File("rules/ZorvaDAvaza.rules");

    // First run: no rule is installed, so find reports 100 and devcon install copies the shipped
    // file.
    RunResult first = install_.RunIsolated({"/AutoIns"}, env);
    EXPECT_EQ(1, first.exitCode) << first.err;
    EXPECT_EQ(ReadFile(SKYPLATE_SHIPPED_RULES), ReadFile(installedRule));
    Texts lines = LogLines(first.err);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Builder : Information - Driver not found"));

    // Second run: the installed copy now serves the HID id, so find reports it and update runs
    // instead.
    RunResult second = install_.RunIsolated({"/AutoIns"}, env);
    EXPECT_EQ(1, second.exitCode) << second.err;
    lines = LogLines(second.err);
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "Builder : Information - Driver not found"))
        << "the installed rule is found, so the driver is updated";

    RunResult removal = install_.RunIsolated({"/AutoUnins"}, env);
    EXPECT_EQ(1, removal.exitCode);
    EXPECT_FALSE(std::filesystem::exists(installedRule));
    const std::string reload = "udevadm control --reload";
    const std::string trigger = "udevadm trigger --subsystem-match=hidraw";
    // remove brings one reload and one trigger through TellUdev, and rescan adds the final
    // trigger; uninstall calls only service /Uninstall.
    EXPECT_EQ((Texts{reload, trigger, "service /Uninstall", "service /InstallAndStart",  // install
                     reload, trigger, "service /Uninstall", "service /InstallAndStart",  // update
                     "service /Uninstall", reload, trigger, trigger}),                   // remove, rescan
              install_.Calls());
}

class BuilderStartServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Put ahead in PATH by WithSystemctl, this systemctl logs its arguments and exits with
        // FAKE_SYSTEMCTL_RC, which is 0 when unset.
        WriteScript(tools_.File("systemctl"), "printf '%s\\n' \"systemctl $*\" >> " + install_.File("calls.log") +
                                                  "; exit ${FAKE_SYSTEMCTL_RC:-0}");
    }
    Env WithSystemctl(const std::string& rc) const {
        return {{"PATH", tools_.Path() + ":" + getenv("PATH")}, {"FAKE_SYSTEMCTL_RC", rc}};
    }
    InstallFolder install_;
    TempFolder tools_;
};

TEST_F(BuilderStartServiceTest, AsksTheServiceManagerAfterTheDelayAndExitsWithOne) {
    // Run, not RunIsolated: this verb stops no process, it only calls systemctl.
    RunResult result = install_.Run({"/StartService", "20"}, WithSystemctl("0"));
    EXPECT_EQ(1, result.exitCode);
    // With --no-block, systemctl queues the start and returns without waiting for it.
    EXPECT_EQ(Texts{"systemctl start --no-block SkyPlateService.service"}, install_.Calls());
    // at(1) skips the entry line; the delay is logged in milliseconds.
    EXPECT_EQ("Builder : Information - Starting the SkyPlateService in 20 ms", LogLines(result.err).at(1));
}

TEST_F(BuilderStartServiceTest, ExitsWithZeroWhenTheManagerRefusesOrTheDelayIsNoNumber) {
    // A delay of 0 is accepted; the refusal comes only from systemctl's exit code 5.
    RunResult refused = install_.Run({"/StartService", "0"}, WithSystemctl("5"));
    EXPECT_EQ(0, refused.exitCode);
    EXPECT_EQ("Builder : Exception - StartService failed", LogLines(refused.err).back());

    // Trailing letters, a sign, an empty string and 99999999 are each refused before systemctl is
    // called.
    for (const char* delay : {"5x", "-1", "", "99999999"}) {
        RunResult bad = install_.Run({"/StartService", delay}, WithSystemctl("0"));
        EXPECT_EQ(0, bad.exitCode) << delay;
        EXPECT_EQ(0u, LogLines(bad.err).back().find("Builder : Exception - Invalid delay")) << delay;
    }
    EXPECT_EQ(1u, install_.Calls().size()) << "only the refused request reached systemctl";
}

}  // namespace
}  // namespace skyplate::builder
