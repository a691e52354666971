// The builder's command line and "/SetCfg", run as a real process in a temporary install folder.
#include <gtest/gtest.h>

#include "BuilderTestSupport.h"

namespace skyplate::builder {
namespace {

using namespace testing;

// The file the cases start from: a Configuration root with one Version child, indented by four
// spaces.
const char* const kConfiguration = "<Configuration>\n    <Version>2.0.0.0</Version>\n</Configuration>\n";

TEST(BuilderCommandLineTest, WithoutAVerbItAsksAgainAndExitsWithZero) {
    InstallFolder install;
    // No verb: the prompt goes to stdout and the log holds only the entry line.
    RunResult result = install.Run({});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("Invalid parameters,Please try again \n", result.out);
    EXPECT_EQ(std::vector<std::string>{"Builder : Information - SkyPlate Builder Entry"}, LogLines(result.err));
}

TEST(BuilderCommandLineTest, AnUnknownVerbDoesNothingAndExitsWithZero) {
    InstallFolder install;
    // /Install is no builder verb: nothing on stdout, one exception line in the log, and exit 0.
    RunResult result = install.Run({"/Install"});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.out);
    EXPECT_EQ((std::vector<std::string>{"Builder : Information - SkyPlate Builder Entry",
                                        "Builder : Exception - Unknown verb [/Install]"}),
              LogLines(result.err));
}

TEST(BuilderSetCfgTest, SetsTheValueInAnyLetterCaseOfTheVerbAndExitsWithOne) {
    struct Case {
        std::vector<std::string> args;
        const char* expectedFile;
    };
    // The cases replace an existing value, build nested elements from a colon-separated key
    // (Tuio:Port becomes a Port inside a new Tuio, after Version), and escape &, < and > in the
    // value while other bytes pass unchanged. The verb's letter case differs in each case.
    const Case cases[] = {
        {{"/setcfg", "Version", "2.1.0.0"}, "<Configuration>\n    <Version>2.1.0.0</Version>\n</Configuration>\n"},
        {{"/SETCFG", "Tuio:Port", "3333"},
         "<Configuration>\n    <Version>2.0.0.0</Version>\n    <Tuio>\n        <Port>3333</Port>\n    </Tuio>\n"
         "</Configuration>\n"},
        {{"/SetCfg", "Name", "caf\xc3\xa9 & <tea>"},
         "<Configuration>\n    <Version>2.0.0.0</Version>\n    <Name>caf\xc3\xa9 &amp; &lt;tea&gt;</Name>\n"
         "</Configuration>\n"},
    };
    for (const Case& c : cases) {
        InstallFolder install;
        WriteFile(install.ConfigFile(), kConfiguration);
        RunResult result = install.Run(c.args);
        // 1 is the success code of /SetCfg.
        EXPECT_EQ(1, result.exitCode) << c.args[1];
        EXPECT_EQ(c.expectedFile, ReadFile(install.ConfigFile())) << c.args[1];
        // The second log line records the key and value exactly as given.
        EXPECT_EQ("Builder : Information - Setting cfg " + c.args[1] + " - " + c.args[2], LogLines(result.err).at(1));
    }
}

TEST(BuilderSetCfgTest, RefusesWithZeroAndLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* fileBefore;  // nullptr: no file
    };
    // Counting the root, the file is nested 65 elements deep, and the builder refuses it.
    std::string tooDeep = "<Configuration>";  // 64 more levels below the root
    for (int level = 0; level < 64; ++level) tooDeep += "<a>";
    for (int level = 0; level < 64; ++level) tooDeep += "</a>";
    tooDeep += "</Configuration>";
    // Bad argument counts, a key with a space or an empty component, a file that is broken or
    // empty, an overlong key path and a file nested too deep must each end with exit 0 and leave
    // the file byte for byte as it was.
    const Case cases[] = {
        {"missing file", {"/SetCfg", "Version", "2.1.0.0"}, nullptr},
        {"one argument", {"/SetCfg", "Version"}, kConfiguration},
        {"no argument", {"/SetCfg"}, kConfiguration},
        {"key that is no element name", {"/SetCfg", "Tuio Port", "1"}, kConfiguration},
        {"empty key component", {"/SetCfg", "Tuio::Port", "1"}, kConfiguration},
        {"file that does not parse", {"/SetCfg", "Version", "2.1.0.0"}, "<Configuration><Version>"},
        {"empty file", {"/SetCfg", "Version", "2.1.0.0"}, ""},
        {"key path of 17 components", {"/SetCfg", "a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p", "1"}, kConfiguration},
        {"file nested 65 deep", {"/SetCfg", "Version", "2.1.0.0"}, tooDeep.c_str()},
    };
    for (const Case& c : cases) {
        InstallFolder install;
        if (c.fileBefore) WriteFile(install.ConfigFile(), c.fileBefore);
        RunResult result = install.Run(c.args);
        EXPECT_EQ(0, result.exitCode) << c.what;
        if (c.fileBefore)
            EXPECT_EQ(c.fileBefore, ReadFile(install.ConfigFile())) << c.what;
        else
            EXPECT_FALSE(std::filesystem::exists(install.ConfigFile())) << c.what;
        // The lock folder may stay behind after a run that took the lock; any other entry besides
        // the configuration file fails the check.
        size_t entries = 0;  // besides the lock folder that writers share
        for (const auto& entry : std::filesystem::directory_iterator(install.File("Data")))
            entries += entry.path().filename() != "Configuration.xml.lock.d";
        EXPECT_EQ(c.fileBefore ? 1u : 0u, entries) << c.what << ": no other file left in Data";
        // Without a configuration file, the lock folder must not have been created either.
        if (!c.fileBefore) {
            EXPECT_FALSE(std::filesystem::exists(install.File("Data/Configuration.xml.lock.d"))) << c.what;
        }
    }
}

TEST(BuilderSetCfgTest, WorksFromAnyCurrentDirectory) {
    InstallFolder install;
    WriteFile(install.ConfigFile(), kConfiguration);
    TempFolder elsewhere;
    // sh moves to an unrelated folder and then execs the builder, so the builder can reach
    // Data/Configuration.xml only from its own location; the lock folder also lies outside the
    // install folder.
    RunResult result = skyplate::tests::Run(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" /SetCfg Version 3.0", elsewhere.Path(), install.Builder()},
        {{"SKYPLATE_LOCK_DIR", elsewhere.File("locks")}}, elsewhere.Path());
    EXPECT_EQ(1, result.exitCode);
    // The value is replaced in place and the layout is kept.
    EXPECT_EQ("<Configuration>\n    <Version>3.0</Version>\n</Configuration>\n", ReadFile(install.ConfigFile()));
}

}  // namespace
}  // namespace skyplate::builder
