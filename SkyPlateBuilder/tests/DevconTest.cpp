// devcon against a temporary rules folder, a stand-in udevadm and a made-up sysfs: never the real /etc, udev
// or devices.
#include <gtest/gtest.h>

#include "BuilderTestSupport.h"

namespace skyplate::builder {
namespace {

using namespace testing;
using Texts = std::vector<std::string>;

// The id the shipped rules file serves. The remove test expects the rule installed for it to go
// when kUsbId is removed, so that file must serve both ids.
const char* const kHidId = "HID\\ZorvaDAvaza";
// Found through sysfs: the find test expects a match only for a device whose idVendor reads 7a1c
// and whose idProduct reads 1001.
const char* const kUsbId = "USB\\VID_7A1C&PID_1001";

class DevconTest : public ::testing::Test {
protected:
    // The script appends "udevadm <args>" to udev.log and exits with FAKE_UDEVADM_RC, or 0 when
    // that is unset. UdevCalls then returns every call in the order it was made.
    void SetUp() override {
        WriteScript(folder_.File("udevadm"),
                    "printf '%s\\n' \"udevadm $*\" >> " + folder_.File("udev.log") + "; exit ${FAKE_UDEVADM_RC:-0}");
    }
    // Every folder devcon uses is taken from the environment and pointed into the temporary
    // folder. Passing "1" as udevadmRc makes each udevadm call fail.
    RunResult Devcon(const Texts& args, const std::string& udevadmRc = "0") const {
        Texts argv{SKYPLATE_DEVCON_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return skyplate::tests::Run(argv,
                                    {{"SKYPLATE_UDEV_RULES_DIR", RulesFolder()},
                                     {"SKYPLATE_UDEV_PACKAGED_RULES_DIR", PackagedFolder()},
                                     {"SKYPLATE_UDEVADM", folder_.File("udevadm")},
                                     {"SKYPLATE_SYSFS_DIR", folder_.File("sys")},
                                     {"FAKE_UDEVADM_RC", udevadmRc}},
                                    folder_.Path());
    }
    std::string RulesFolder() const { return folder_.File("rules"); }
    std::string PackagedFolder() const { return folder_.File("packaged"); }
    // The path where the tests expect install to put its copy of the shipped rules.
    std::string InstalledRule() const { return folder_.File("rules/ZorvaDAvaza.rules"); }
    Texts UdevCalls() const { return Lines(ReadFile(folder_.File("udev.log"))); }
    // Builds sys/bus/usb/devices/<name> with idVendor and idProduct files, each ending in a
    // newline.
    void AttachUsbDevice(const std::string& name, const std::string& vendor, const std::string& product) const {
        WriteFile(folder_.File("sys/bus/usb/devices/" + name + "/idVendor"), vendor + "\n");
        WriteFile(folder_.File("sys/bus/usb/devices/" + name + "/idProduct"), product + "\n");
    }

    TempFolder folder_;
};

TEST_F(DevconTest, InstallCopiesTheRuleTellsUdevAndFindThenSeesIt) {
    // The tests expect 100 when the id is absent and 101 when it is present.
    EXPECT_EQ(100, Devcon({"find", kHidId}).exitCode);
    EXPECT_EQ(0, Devcon({"install", SKYPLATE_SHIPPED_RULES, kHidId}).exitCode);
    EXPECT_EQ(ReadFile(SKYPLATE_SHIPPED_RULES), ReadFile(InstalledRule()));
    // Reload comes before trigger, so the hidraw devices are triggered under the newly copied
    // rule.
    EXPECT_EQ((Texts{"udevadm control --reload", "udevadm trigger --subsystem-match=hidraw"}), UdevCalls());
    EXPECT_EQ(101, Devcon({"FIND", "hid\\zorvadavaza"}).exitCode) << "ids and verbs in any letter case";
    EXPECT_EQ(0, Devcon({"update", SKYPLATE_SHIPPED_RULES, kHidId}).exitCode);
}

// The copy stays even though udevadm fails. Exit code 1 reports that a restart is needed, not a
// failure.
TEST_F(DevconTest, InstallStillSucceedsWithRestartNeededWhenUdevCannotBeTold) {
    EXPECT_EQ(1, Devcon({"install", SKYPLATE_SHIPPED_RULES, kHidId}, "1").exitCode);
    EXPECT_EQ(ReadFile(SKYPLATE_SHIPPED_RULES), ReadFile(InstalledRule()));
}

TEST_F(DevconTest, InstallRefusesARulesFileThatIsMissingOrDoesNotServeTheId) {
    // The "# hardware-id:" header names the id a rules file serves. This one names another id, so
    // install refuses it.
    WriteFile(folder_.File("Other.rules"), "# hardware-id: HID\\Other\nSUBSYSTEM==\"hidraw\"\n");
    EXPECT_EQ(2, Devcon({"install", folder_.File("Missing.rules"), kHidId}).exitCode);
    EXPECT_EQ(2, Devcon({"install", folder_.File("Other.rules"), kHidId}).exitCode);
    EXPECT_EQ(2, Devcon({"install", folder_.Path(), kHidId}).exitCode) << "a folder is no rules file";
    EXPECT_FALSE(std::filesystem::exists(RulesFolder() + "/Other.rules"));
    // Each refusal happens before any udevadm call.
    EXPECT_TRUE(UdevCalls().empty());
}

TEST_F(DevconTest, RemoveDeletesOnlyTheRulesThatServeTheId) {
    ASSERT_EQ(0, Devcon({"install", SKYPLATE_SHIPPED_RULES, kHidId}).exitCode);
    // This rule serves a different USB id, so removing kUsbId must leave it in place.
    WriteFile(RulesFolder() + "/99-other.rules", "# hardware-id: USB\\VID_1111&PID_2222\n");
    EXPECT_EQ(0, Devcon({"remove", kUsbId}).exitCode);
    EXPECT_FALSE(std::filesystem::exists(InstalledRule()));
    EXPECT_TRUE(std::filesystem::exists(RulesFolder() + "/99-other.rules"));
    EXPECT_EQ(100, Devcon({"find", kHidId}).exitCode);
    // A second remove finds nothing and still exits 0.
    EXPECT_EQ(0, Devcon({"remove", kUsbId}).exitCode) << "nothing left to remove is no failure";
}

// With the Debian package's rule in place devcon works with it: found, never copied beside it (an earlier
// copy, whose group would override the package's, goes), never removed.
TEST_F(DevconTest, APackagedRuleIsFoundKeptAndNeverShadowed) {
    // This leaves an earlier copy in the rules folder before the packaged rule appears.
    ASSERT_EQ(0, Devcon({"install", SKYPLATE_SHIPPED_RULES, kHidId}).exitCode);  // before the package came
    const std::string packaged = PackagedFolder() + "/60-skyplate.rules";
    WriteFile(packaged, "# hardware-id: HID\\ZorvaDAvaza\nSUBSYSTEM==\"hidraw\", GROUP=\"skyplate\"\n");
    EXPECT_EQ(101, Devcon({"find", kHidId}).exitCode);
    // Both verbs exit 0 and report the package's rule. The earlier copy is deleted, and no new
    // copy is made.
    for (const char* verb : {"update", "install"}) {
        RunResult result = Devcon({verb, SKYPLATE_SHIPPED_RULES, kHidId});
        EXPECT_EQ(0, result.exitCode) << verb << result.err;
        EXPECT_NE(std::string::npos, result.out.find("installed by the package")) << verb << result.out;
        EXPECT_FALSE(std::filesystem::exists(InstalledRule())) << verb;
    }
    // Remove succeeds but leaves the packaged rule, so find still reports 101.
    EXPECT_EQ(0, Devcon({"remove", kHidId}).exitCode);
    EXPECT_TRUE(std::filesystem::exists(packaged));
    EXPECT_EQ(101, Devcon({"find", kHidId}).exitCode);
}

TEST_F(DevconTest, FindOfAUsbIdLooksForAnAttachedDevice) {
    EXPECT_EQ(100, Devcon({"find", kUsbId}).exitCode) << "no sysfs at all";
    // Device 1-1 has the right vendor but product 1002, and device 1-2 has another vendor. Neither
    // matches.
    AttachUsbDevice("1-1", "7a1c", "1002");
    AttachUsbDevice("1-2", "1d6b", "0002");
    EXPECT_EQ(100, Devcon({"find", kUsbId}).exitCode);
    AttachUsbDevice("1-3", "7a1c", "1001");
    EXPECT_EQ(101, Devcon({"find", kUsbId}).exitCode);
    // A lower-case id with an extra &rev_ part still matches device 1-3.
    EXPECT_EQ(101, Devcon({"find", "usb\\vid_7a1c&pid_1001&rev_0100"}).exitCode);
}

TEST_F(DevconTest, RescanTriggersUdevAndFailsWhenItCannot) {
    EXPECT_EQ(0, Devcon({"rescan"}).exitCode);
    // Rescan only triggers hidraw and never reloads. When the trigger fails, rescan exits 2.
    EXPECT_EQ(Texts{"udevadm trigger --subsystem-match=hidraw"}, UdevCalls());
    EXPECT_EQ(2, Devcon({"rescan"}, "1").exitCode);
}

TEST_F(DevconTest, AWrongCommandLineGivesThree) {
    // The cases are: no arguments, find without an id, install without an id, rescan with an extra
    // argument, and an unknown verb.
    for (const Texts& args : {Texts{}, Texts{"find"}, Texts{"install", SKYPLATE_SHIPPED_RULES}, Texts{"rescan", "x"},
                              Texts{"enable", kHidId}}) {
        RunResult result = Devcon(args);
        EXPECT_EQ(3, result.exitCode) << args.size();
        // A position of 0 means the error output starts with the usage line.
        EXPECT_EQ(0u, result.err.find("usage: devcon")) << args.size();
    }
    EXPECT_TRUE(UdevCalls().empty());
}

}  // namespace
}  // namespace skyplate::builder
