// The configuration file against writers that do not wait for the service, other users and files that are
// not what they seem, with the service program running as the service: the builder's "/SetCfg" while the
// service runs is still in the file after the stop, another user cannot hold the lock and a held lock is an
// error instead of a lost write, the operator's copies beside the file are kept, and files that
// once crashed the service or were silently replaced (NUL-led, nested 50 000 deep, larger than the read
// limit) are kept aside byte for byte while the service runs on defaults.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "tests/integration/ServiceFixture.h"
#include "tests/support/ProcessUsage.h"

namespace skyplate::integration {
namespace {

namespace fs = std::filesystem;

class SettingsHostile : public ServiceWithFrames {
protected:
    std::string ConfigFile() const { return install_.File("Data/Configuration.xml"); }

    // The real builder in a folder of its own beside the service's, sharing its data folder (the builder
    // works on "Data/" beside itself). The install copy's SkyPlateBuilder is the crash filter's stand-in.
    RunResult SetCfg(const std::string& key, const std::string& value) {
        const std::string folder = install_.File("builder");
        if (!fs::exists(folder)) {
            fs::create_directories(folder);
            fs::copy_file(SKYPLATE_HOSTILE_BUILDER, folder + "/SkyPlateBuilder");
            fs::create_directory_symlink("../Data", folder + "/Data");
        }
        return skyplate::tests::Run({folder + "/SkyPlateBuilder", "/SetCfg", key, value}, BuilderEnvironment(), folder);
    }
    // The builder's install mutex in the test's own folder, not the machine's /run/skyplate.
    skyplate::tests::Environment BuilderEnvironment() const { return {{"SKYPLATE_LOCK_DIR", install_.File("locks")}}; }
};

TEST_F(SettingsHostile, SetCfgWhileTheServiceRunsSurvivesItsStop) {
    WriteFile(ConfigFile(), "<Configuration><Version>2.0.0.0</Version></Configuration>\n");
    ASSERT_NO_FATAL_FAILURE(StartService());
    RunResult set = SetCfg("TuioProfile", "standard");
    ASSERT_EQ(set.exitCode, 1) << set.err;
    StopService();
    const std::string after = ReadFile(ConfigFile());
    EXPECT_NE(after.find("<TuioProfile>standard</TuioProfile>"), std::string::npos) << after;
    EXPECT_NE(after.find("<Version>2.0.0.0</Version>"), std::string::npos) << after;
    EXPECT_EQ(CountLinesWith(service_->Log(), "Configuration file"), 0u) << "nothing to say about a good file";
}

// Another local user cannot take the configuration lock (its folder is the writers' alone), so twenty
// "/SetCfg" at once, beside the running service, each find it free in turn and every key is kept.
TEST_F(SettingsHostile, AnotherUserCannotHoldTheLockAndTwentyParallelSetCfgKeepEveryKey) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to try the lock as another user (setpriv)";
    WriteFile(ConfigFile(), "<Configuration><Version>2.0.0.0</Version></Configuration>\n");
    ASSERT_NO_FATAL_FAILURE(StartService());
    const std::string lockFile = ConfigFile() + ".lock.d/lock";
    ASSERT_TRUE(fs::exists(lockFile)) << "the service took the lock at its start";
    for (const std::string& target : {lockFile, ConfigFile() + ".lock.d"}) {
        RunResult hold = skyplate::tests::Run(
            {"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups", "flock", "--nonblock", target, "true"}, {},
            install_.Path());
        EXPECT_NE(hold.exitCode, 0) << target << " could be locked by another user";
    }

    const std::string folder = install_.File("builder");
    SetCfg("Warm", "up");  // the builder's folder, made once
    std::vector<std::unique_ptr<skyplate::tests::ChildProcess>> setters;
    for (int i = 0; i < 20; ++i)
        setters.push_back(std::make_unique<skyplate::tests::ChildProcess>(
            Strings{folder + "/SkyPlateBuilder", "/SetCfg", "Key" + std::to_string(i), std::to_string(i)},
            BuilderEnvironment(), folder + "/set" + std::to_string(i) + ".out",
            folder + "/set" + std::to_string(i) + ".err"));
    for (auto& setter : setters) EXPECT_EQ(setter->Wait(30000), 1);
    const std::string after = ReadFile(ConfigFile());
    for (int i = 0; i < 20; ++i) {
        const std::string key = "Key" + std::to_string(i);
        EXPECT_NE(after.find("<" + key + ">" + std::to_string(i) + "</" + key + ">"), std::string::npos) << after;
    }
}

// A writer that holds the lock (a hung one, say) makes "/SetCfg" fail with a clear line, not write anyway;
// the operator's copies beside the file, whatever their names, outlive the service's start and stop.
TEST_F(SettingsHostile, AHeldLockIsAClearErrorAndOperatorCopiesAreKept) {
    const std::string original = "<Configuration><Version>2.0.0.0</Version></Configuration>\n";
    WriteFile(ConfigFile(), original);
    const Strings copies = {"Configuration.xml.backup", "Configuration.xml.orig01", "Configuration.xml.OLD123",
                            "Configuration.xml.202612"};
    for (const std::string& name : copies) WriteFile(install_.File("Data/" + name), "copy of " + name);
    ASSERT_NO_FATAL_FAILURE(StartService());
    {
        skyplate::tests::ChildProcess holder({"flock", ConfigFile() + ".lock.d/lock", "sleep", "10"}, {},
                                             install_.File("holder.out"), install_.File("holder.err"));
        usleep(300 * 1000);
        RunResult set = SetCfg("TuioProfile", "standard");
        EXPECT_EQ(set.exitCode, 0);
        EXPECT_NE((set.out + set.err).find("Setting cfg TuioProfile refused: the lock of"), std::string::npos)
            << set.out << set.err;
        EXPECT_EQ(ReadFile(ConfigFile()), original);
    }
    StopService();
    for (const std::string& name : copies)
        EXPECT_EQ(ReadFile(install_.File("Data/" + name)), "copy of " + name) << name;
}

TEST_F(SettingsHostile, FilesThatDoNotParseAreKeptAsideAndTheServiceRunsOnDefaults) {
    std::string deep;
    for (int level = 0; level < 50000; ++level) deep += "<Configuration>";
    std::string huge = "<Configuration><Version>2.1.0.0</Version><Pad>";
    huge += std::string(17 * 1024 * 1024, 'x') + "</Pad></Configuration>\n";
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"NUL-led", std::string(1, '\0') + "<Configuration><Version>2.1.0.0</Version></Configuration>\n",
         "a NUL byte at offset 0"},
        {"nested 50000 deep", deep, "elements nested deeper than 64"},
        {"huge", huge, "larger than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ConfigFile() + ".unparsable");
        WriteFile(ConfigFile(), c.content);
        service_.reset();  // its notification socket goes before the next one takes the same place
        stopped_ = false;
        ASSERT_NO_FATAL_FAILURE(StartService());
        EXPECT_EQ(rpc_->Frames(), Strings{}) << "the RPC channel answers";
        StopService();
        const std::string log = service_->Log();  // every run's lines: this run's come last
        EXPECT_NE(
            log.rfind(std::string("does not parse (") + c.reason + "), kept as Data/Configuration.xml.unparsable"),
            std::string::npos)
            << log;
        EXPECT_TRUE(ReadFile(ConfigFile() + ".unparsable") == c.content) << "kept byte for byte";
        // The service started on an empty file: the root element it writes, and nothing from the file.
        EXPECT_EQ(ReadFile(ConfigFile()), "<Configuration></Configuration>\n");
        EXPECT_EQ(install_.BuilderCalls(), Strings{}) << service_->DescribeEnd();
    }
}

// Valid configurations of 15 MB, of many elements and of one long text: the service takes them and reaches
// RUNNING, leaving the file as it was. The time is printed for the record (it once took 14 s).
TEST_F(SettingsHostile, AValidFifteenMegabyteConfigurationIsTakenPromptly) {
    std::string items;
    for (int i = 0; items.size() < 15u * 1024 * 1024; ++i) items += "    <Item>" + std::to_string(i) + "</Item>\n";
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"many elements", "<Configuration>\n    <Version>2.0.0.0</Version>\n" + items + "</Configuration>\n"},
        {"one long text", "<Configuration>\n    <Version>2.0.0.0</Version>\n    <Pad>" +
                              std::string(15u * 1024 * 1024, 'x') + "</Pad>\n</Configuration>\n"},
    };
    for (const Case& c : cases) {
        WriteFile(ConfigFile(), c.content);
        service_.reset();
        stopped_ = false;
        const Clock::time_point start = Clock::now();
        service_ = std::make_unique<ServiceProcess>(install_);
        // A generous wait: the figure is printed, not judged, and a machine busy with other work is slow.
        ASSERT_TRUE(service_->WaitRunning(60000)) << c.what << service_->DescribeEnd();
        const double runningMs = MillisecondsSince(start);
        // The processor time it took, for a machine that is busy with other work as well.
        std::printf("15 MB configuration of %s: RUNNING after %.0f ms, %.2f s of processor time\n", c.what, runningMs,
                    skyplate::tests::ReadProcessUsage(service_->Pid()).cpuSeconds);
        StopService();
        EXPECT_TRUE(ReadFile(ConfigFile()) == c.content) << c.what << ": the file was changed";
    }
}

}  // namespace
}  // namespace skyplate::integration
